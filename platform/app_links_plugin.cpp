/*
 * Collects links from the command line and from later deliveries and passes them to subscribers.
 * The constructor keeps the first link argument for initialLink(), which does not use it up.
 * deliver() applies the same isAppLink() test, then calls the listeners or, with none registered,
 * queues the link until subscribe() drains the queue.
 */
#include "platform/app_links_plugin.h"

#include <QUrl>

#include <vector>

namespace velmor::platform {

AppLinksPlugin::AppLinksPlugin(const QStringList& arguments)
    : m_initial(linkArgument(arguments))
{
}

QCoro::Task<std::optional<QString>> AppLinksPlugin::initialLink()
{
    const std::optional<QString> link = m_initial;
    co_return link;
}

int AppLinksPlugin::subscribe(Listener listener)
{
    const int id = m_nextId++;
    const Listener& added = m_listeners.emplace(id, std::move(listener)).first->second;
    // Emptied before the listener runs, so a subscribe() from inside it does not hand out the same
    // links again.
    const std::vector<QString> held = std::move(m_held);
    m_held.clear();
    // Called through a copy, since a cancel() during the loop could erase the map entry that
    // `added` refers to.
    const Listener first = added;
    for (const QString& link : held)
        first(link);
    return id;
}

void AppLinksPlugin::cancel(int subscription)
{
    m_listeners.erase(subscription);
}

void AppLinksPlugin::deliver(const QString& link)
{
    if (!isAppLink(link))
        return;
    // When the queue is full the newest link is dropped and the earlier ones stay.
    if (m_listeners.empty()) {
        if (m_held.size() < kMostHeld)
            m_held.push_back(link);
        return;
    }
    // A listener may cancel itself (or others) while it runs.
    std::vector<Listener> listeners;
    for (const auto& [id, listener] : m_listeners)
        listeners.push_back(listener);
    for (const Listener& listener : listeners)
        listener(link);
}

bool AppLinksPlugin::isAppLink(const QString& text)
{
    if (text.startsWith(QLatin1Char('-')))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.isLocalFile();
}

std::optional<QString> AppLinksPlugin::linkArgument(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (isAppLink(argument))
            return argument;
    }
    return std::nullopt;
}

} // namespace velmor::platform
