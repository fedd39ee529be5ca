#include "velmor/engine/engine.h"

#include <atomic>
#include <map>
#include <memory>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtDebug>

namespace velmor::engine {

namespace {

// Holds one reply. The first answer is delivered, later ones are dropped; a reply that
// is let go without any answer is delivered as empty so that no caller waits forever.
class ReplyOnce {
public:
    ReplyOnce(QObject* home, std::string channel, BinaryReply reply)
        : m_home(home), m_channel(std::move(channel)), m_reply(std::move(reply))
    {
    }
    ~ReplyOnce()
    {
        if (!m_done.exchange(true)) {
            qWarning("engine: a handler on channel %s let go of its reply without answering",
                     m_channel.c_str());
            deliver(QByteArray());
        }
    }
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;

    void answer(const QByteArray& bytes)
    {
        if (m_done.exchange(true)) {
#ifndef NDEBUG
            qWarning("engine: second reply on channel %s dropped", m_channel.c_str());
#endif
            return;
        }
        deliver(bytes);
    }

private:
    void deliver(const QByteArray& bytes)
    {
        if (!m_reply)
            return;
        // Once the application object is being destroyed no caller runs again, and the
        // replies let go by its clean-up (held by events it discards) must not resume them:
        // their code would post events while the clean-up holds the event queue's lock.
        if (QCoreApplication::closingDown())
            return;
        if (m_home && QThread::currentThread() == m_home->thread()) {
            m_reply(bytes);
            return;
        }
        if (!m_home)
            return;  // the engine is gone: nobody is left to hear the answer
        QMetaObject::invokeMethod(
            m_home.data(), [reply = std::move(m_reply), bytes]() { reply(bytes); }, Qt::QueuedConnection);
    }

    QPointer<QObject> m_home;
    std::string m_channel;
    BinaryReply m_reply;
    std::atomic<bool> m_done{false};
};

} // namespace

class Engine::Link {
public:
    class Side final : public BinaryMessenger {
    public:
        Side(Link& link, int index) : m_link(link), m_index(index) {}

        void send(const std::string& channel, const QByteArray& message, BinaryReply reply) override
        {
            m_link.deliver(1 - m_index, channel, message, std::move(reply));
        }
        void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override
        {
            auto& handlers = m_link.m_handlers[m_index];
            if (handler)
                handlers[channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
            else
                handlers.erase(channel);
        }

    private:
        Link& m_link;
        int m_index;
    };

    explicit Link(QObject* home) : m_home(home), m_app(*this, 0), m_host(*this, 1) {}

    // Always posted, so a handler never runs inside its sender's call, and a message sent
    // from another thread is handled on the main thread.
    void deliver(int target, const std::string& channel, const QByteArray& message, BinaryReply reply)
    {
        // Nothing is handled once the application object is being destroyed (see ReplyOnce).
        if (QCoreApplication::closingDown())
            return;
        auto once = std::make_shared<ReplyOnce>(m_home, channel, std::move(reply));
        QMetaObject::invokeMethod(
            m_home,
            [this, target, channel, message, once]() {
                auto& handlers = m_handlers[target];
                auto it = handlers.find(channel);
                if (it == handlers.end()) {
                    once->answer(QByteArray());
                    return;
                }
                // Keep the handler alive even if it replaces itself while running.
                std::shared_ptr<BinaryMessageHandler> handler = it->second;
                (*handler)(message, [once](const QByteArray& bytes) { once->answer(bytes); });
            },
            Qt::QueuedConnection);
    }

    QObject* m_home;
    Side m_app;
    Side m_host;
    std::map<std::string, std::shared_ptr<BinaryMessageHandler>> m_handlers[2];
};

Engine::Engine(QObject* parent)
    : QObject(parent), m_link(std::make_unique<Link>(this)),
      m_registry(std::make_unique<PluginRegistry>(m_link->m_host))
{
}

Engine::~Engine() = default;

BinaryMessenger& Engine::appMessenger() { return m_link->m_app; }
BinaryMessenger& Engine::hostMessenger() { return m_link->m_host; }
PluginRegistry& Engine::registry() { return *m_registry; }

} // namespace velmor::engine
