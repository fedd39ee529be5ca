/*
 * Keeps an ordered list of shared entries and hands it to QML as maps, where the back of the list
 * is the newest entry. Each entry points back to the layer that holds it, and insert, remove and
 * the layer's destructor keep that pointer in step with the list. All removals, including clear
 * and an entry's own remove, end in the raw-pointer overload, which tells listeners before the
 * entry's state is dropped.
 */
#include "app/content/screens/ads/root_overlay.h"

#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>

namespace velmor::app {
namespace {

int nextEntryId()
{
    // Ids start at 1, so the default entryId of 0 in a close control matches no entry. The counter
    // is a plain int without locking.
    static int next = 0;
    return ++next;
}

} // namespace

OverlayEntry::OverlayEntry(QUrl view, std::unique_ptr<QObject> state)
    : m_id(nextEntryId())
    , m_view(std::move(view))
    , m_state(state.release())
{
}

OverlayEntry::~OverlayEntry() = default;

void OverlayEntry::setState(std::unique_ptr<QObject> state)
{
    m_state.reset(state.release());
}

void OverlayEntry::remove()
{
    if (m_overlay)
        m_overlay->remove(this);
}

RootOverlay::RootOverlay(QObject* parent) : QObject(parent) {}

RootOverlay::~RootOverlay()
{
    // Other owners may hold entries longer than the layer lives; without this reset their remove()
    // would call through a dangling pointer.
    for (const auto& entry : m_entries)
        entry->m_overlay = nullptr;
}

void RootOverlay::insert(const std::shared_ptr<OverlayEntry>& entry)
{
    if (!entry)
        return;
    // Leaving first keeps an entry in one layer at most and in its list once, which remove relies
    // on because it erases a single match.
    entry->remove();
    entry->m_overlay = this;
    m_entries.push_back(entry);
    emit entriesChanged();
    std::weak_ptr<OverlayEntry> weak = entry;
    m_tellings.push_back(clock().singleShot(
        std::chrono::milliseconds(0),
        [this, weak] {
            // The weak pointer lets an entry die before the telling runs. One that is alive but
            // has already left this layer is told false.
            const std::shared_ptr<OverlayEntry> told = weak.lock();
            if (told && told->onScreen)
                told->onScreen(told->m_overlay == this && m_shown);
        },
        this));
    // Keeps only the tellings still waiting.
    std::erase_if(m_tellings, [](const TimerHandle& handle) { return !handle.isActive(); });
}

void RootOverlay::remove(const std::shared_ptr<OverlayEntry>& entry)
{
    remove(entry.get());
}

void RootOverlay::remove(OverlayEntry* entry)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [entry](const std::shared_ptr<OverlayEntry>& held) { return held.get() == entry; });
    if (it == m_entries.end())
        return;
    // The entry may be the last owner of itself: keep it while it is told.
    const std::shared_ptr<OverlayEntry> leaving = *it;
    m_entries.erase(it);
    // Cleared before any signal or callback runs, so a handler that calls remove() on this entry
    // again does nothing.
    leaving->m_overlay = nullptr;
    const bool hadClose = leaving->m_close.has_value();
    leaving->m_close.reset();
    emit entriesChanged();
    if (hadClose)
        emit closeControlsChanged();
    if (leaving->onRemoved)
        leaving->onRemoved();
    // Dropped last, so onRemoved can still use the state.
    leaving->setState(nullptr);
}

QVariantList RootOverlay::entriesForView() const
{
    QVariantList list;
    for (const auto& entry : m_entries) {
        list.push_back(QVariantMap{{QStringLiteral("entryId"), entry->id()},
                                   {QStringLiteral("view"), entry->view()},
                                   {QStringLiteral("viewState"), QVariant::fromValue(entry->state())}});
    }
    return list;
}

void RootOverlay::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

void RootOverlay::reportCloseControl(int entryId, const QString& kind, double x, double y, bool ready)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [entryId](const std::shared_ptr<OverlayEntry>& held) { return held->id() == entryId; });
    if (it == m_entries.end())
        return;
    const OverlayCloseControl control{entryId, kind, QPointF(x, y), ready};
    if ((*it)->m_close == control)
        return;
    (*it)->m_close = control;
    emit closeControlsChanged();
}

std::vector<OverlayCloseControl> RootOverlay::closeControls() const
{
    std::vector<OverlayCloseControl> controls;
    for (const auto& entry : m_entries) {
        if (entry->m_close)
            controls.push_back(*entry->m_close);
    }
    return controls;
}

QJsonArray RootOverlay::closeControlsForProbe() const
{
    QJsonArray overlays;
    for (const OverlayCloseControl& control : closeControls()) {
        overlays.append(QJsonObject{
            {QStringLiteral("entry"), control.entryId},
            {QStringLiteral("kind"), control.kind},
            {QStringLiteral("close"), QJsonObject{{QStringLiteral("x"), control.centre.x()}, {QStringLiteral("y"), control.centre.y()}}},
            {QStringLiteral("closeReady"), control.ready}});
    }
    return overlays;
}

void RootOverlay::clear()
{
    // Emptiness is tested again on each pass because an onRemoved callback may take out further
    // entries.
    while (!m_entries.empty())
        remove(m_entries.back());
    m_tellings.clear();
}

RootOverlay& rootOverlay()
{
    static RootOverlay* overlay = new RootOverlay();
    return *overlay;
}

} // namespace velmor::app
