#pragma once
// The layer above the root navigator's screens (and below the snack bar): entries that
// their owners insert over whatever screen is current and remove again, such as overlay
// ads and tours. The app's window shows the layer's entries, newest on top; each entry's
// view gets the entry's state as its `viewState`. Shortly after it is inserted (after a
// zero delay on the clock service) an entry is told whether it is on screen: still in the
// layer while a window shows the layer. Each entry's view tells the layer where its close
// control lies in the window and whether a tap there closes it yet, so that whoever drives
// the window from outside (the view probe's reader) can close it as a user does.
#include "app/foundation/time/clock.h"
#include "app/shell/router/navigator.h"

#include <QJsonArray>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class RootOverlay;

// Where an entry's close control lies in the window, and whether a tap there closes the
// entry yet (an ad's display time still running does not).
struct OverlayCloseControl {
    int entryId = 0;
    // What the entry is: "ad" or "tour".
    QString kind;
    QPointF centre;
    bool ready = false;

    bool operator==(const OverlayCloseControl&) const = default;
};

class OverlayEntry {
public:
    OverlayEntry(QUrl view, std::unique_ptr<QObject> state);
    ~OverlayEntry();
    Q_DISABLE_COPY_MOVE(OverlayEntry)

    [[nodiscard]] int id() const { return m_id; }
    [[nodiscard]] const QUrl& view() const { return m_view; }
    [[nodiscard]] QObject* state() const { return m_state.get(); }
    // Sets the state after the entry was made (an owner whose state must know its entry).
    void setState(std::unique_ptr<QObject> state);
    [[nodiscard]] bool inserted() const { return m_overlay != nullptr; }
    // Takes the entry out of its layer; nothing when it is in none.
    void remove();

    // Told once per insertion whether the entry reached the screen.
    std::function<void(bool onScreen)> onScreen;
    // Runs when the entry leaves its layer, before its state goes.
    std::function<void()> onRemoved;

private:
    friend class RootOverlay;

    int m_id;
    QUrl m_view;
    std::optional<OverlayCloseControl> m_close;
    std::unique_ptr<QObject, DeferredDelete> m_state;
    RootOverlay* m_overlay = nullptr;
};

class RootOverlay : public QObject {
    Q_OBJECT
    // The entries, bottom first, each a map {entryId, view, viewState}.
    Q_PROPERTY(QVariantList entries READ entriesForView NOTIFY entriesChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    explicit RootOverlay(QObject* parent = nullptr);
    ~RootOverlay() override;
    Q_DISABLE_COPY_MOVE(RootOverlay)

    // Puts `entry` on top of the layer (out of another layer first).
    void insert(const std::shared_ptr<OverlayEntry>& entry);
    // Takes `entry` out; its state is released once QML is done with the current event.
    void remove(const std::shared_ptr<OverlayEntry>& entry);
    void remove(OverlayEntry* entry);

    [[nodiscard]] const std::vector<std::shared_ptr<OverlayEntry>>& entries() const { return m_entries; }
    [[nodiscard]] QVariantList entriesForView() const;
    // Whether a window shows the layer; the window's view sets it.
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);
    // Told by an entry's view where its close control is (window coordinates) and whether
    // it closes yet; nothing for an entry no longer in the layer.
    Q_INVOKABLE void reportCloseControl(int entryId, const QString& kind, double x, double y, bool ready);
    // The close controls the entries' views told, bottom entry first.
    [[nodiscard]] std::vector<OverlayCloseControl> closeControls() const;
    // The same for the view probe: each {"entry", "kind", "close": {"x", "y"}, "closeReady"}.
    [[nodiscard]] QJsonArray closeControlsForProbe() const;

    // Every entry out, for tests.
    void clear();

signals:
    void entriesChanged();
    void shownChanged();
    // An entry with a close control came, went, or its control moved or became ready.
    void closeControlsChanged();

private:
    std::vector<std::shared_ptr<OverlayEntry>> m_entries;
    std::vector<TimerHandle> m_tellings;
    bool m_shown = false;
};

// The app's one layer over the root navigator.
[[nodiscard]] RootOverlay& rootOverlay();

} // namespace velmor::app
