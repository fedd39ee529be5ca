// Preloaded into a program under test (LD_PRELOAD): reports on standard error when a Qt
// Quick window is first mapped and when it first presents a frame, each as one line
// "velmor-cold-start <event> <CLOCK_MONOTONIC nanoseconds>", so the program itself stays
// unchanged. The driver compares these times with the moment it started the process. With
// the first frame it also names the renderer that drew it ("velmor-cold-start renderer
// software" or "... opengl"), so the driver can tell that it compares like with like.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void report(const char* event)
{
    std::fprintf(stderr, "velmor-cold-start %s %lld\n", event, monotonicNs());
    std::fflush(stderr);
}

const char* rendererName(QQuickWindow* window)
{
    QSGRendererInterface* renderer = window ? window->rendererInterface() : nullptr;
    if (!renderer)
        return "unknown";
    switch (renderer->graphicsApi()) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGLRhi:
        return "opengl";
    default:
        return "other";
    }
}

class FrameWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_framed || !watched->isWindowType())
            return false;
        if (event->type() == QEvent::Expose && !m_exposed) {
            auto* window = qobject_cast<QQuickWindow*>(watched);
            if (window && window->isExposed()) {
                m_exposed = true;
                report("mapped");
            }
        }
        if (event->type() == QEvent::Show) {
            auto* window = qobject_cast<QQuickWindow*>(watched);
            if (window && !m_watched.contains(window)) {
                m_watched.append(window);
                // Emitted on the render thread, right after the frame went to the screen.
                connect(
                    window, &QQuickWindow::frameSwapped, this,
                    [this, window] {
                        if (!m_framed.exchange(true)) {
                            report("frame");
                            std::fprintf(stderr, "velmor-cold-start renderer %s\n", rendererName(window));
                            std::fflush(stderr);
                        }
                    },
                    Qt::DirectConnection);
            }
        }
        return false;
    }

private:
    QList<QPointer<QQuickWindow>> m_watched;
    bool m_exposed = false;
    std::atomic<bool> m_framed{false};
};

void installFrameWatch()
{
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new FrameWatch(application));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFrameWatch)
