/*
 * Posts a quit to the event loop and starts a detached thread that ends the process if the quit is
 * not taken up in time. The two share `taken`, which the posted call sets just before it runs the
 * quit.
 */
#include "platform/quit_guard.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace velmor::platform {

void postQuitOrEnd(std::function<void()> quit, const char* what, const std::atomic<bool>* loopEnded)
{
    auto taken = std::make_shared<std::atomic<bool>>(false);
    QCoreApplication* application = QCoreApplication::instance();
    if (application) {
        QMetaObject::invokeMethod(
            application,
            [taken, quit = std::move(quit)] {
                taken->store(true);
                quit();
            },
            Qt::QueuedConnection);
    }
    // Never joined: the process may end while it waits.
    std::thread([taken, loopEnded, why = std::string(what)] {
        // Each wait gets 400 of the 800 milliseconds. Without an application object nothing sets
        // `taken`, so the process ends after the first.
        const auto waitFor = [](const std::atomic<bool>& flag) {
            const auto deadline = std::chrono::steady_clock::now() + kQuitLimit / 2;
            while (!flag.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return flag.load();
        };
        if (waitFor(*taken) && (!loopEnded || waitFor(*loopEnded)))
            return;
        std::fprintf(stderr, "VelmorVPN: the window's thread is busy; %s ends the process\n", why.c_str());
        std::fflush(nullptr);
        // Skips static destructors and exit handlers, which could block on the busy thread; hence
        // the flush above.
        std::_Exit(0);
    }).detach();
}

} // namespace velmor::platform
