/*
 * Starts a server's accept loop on a new thread and polls until the loop runs or has ended.
 */
#include "standins/service/http_listening.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace velmor::standins {

std::thread listenOnThread(httplib::Server& server)
{
    // Shared with the thread, which writes it after this function has returned.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    while (!server.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return thread;
}

} // namespace velmor::standins
