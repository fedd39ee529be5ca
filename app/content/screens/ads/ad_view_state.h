#pragma once
// One ad of a placement on screen: inline inside a screen (the host gives the ad and hears
// when it has ended) or as an overlay over the current screen (in an entry of the root
// overlay). The state keeps the ad store's counters in step with what is shown: the
// placement's open and rotation counts go up once when the ad starts, and the open count
// is given back exactly once, by whichever comes first of the display's end (inline), the
// audience check (inline), the language check (inline), a change of ad, or the view's end.
//
// It runs the display countdown (the ad cannot be closed while seconds are left; an inline
// ad ends when it runs out), the auto-dismiss countdown of overlay ads, the close control's
// text, the tap on the ad (its link, after the first 300 ms) and the analytics events
// "ad_display", "ad_click_custom" and "ad_dismiss".
#include "app/content/model/ads/ad_records.h"
#include "app/content/screens/ads/root_overlay.h"
#include "app/shell/views/screen_state.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace velmor::app {

enum class AdPresentation { Fullscreen, Dialog, Float };

class AdViewState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool overlay READ overlay CONSTANT)
    Q_PROPERTY(QString placement READ placement NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "fullscreen", "dialog" or "float" for an overlay ad; "inline" otherwise.
    Q_PROPERTY(QString presentation READ presentationName NOTIFY changed)
    // "image", "text" or "none".
    Q_PROPERTY(QString mediaKind READ mediaKind NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(bool coverImage READ coverImage NOTIFY changed)
    Q_PROPERTY(bool fitImage READ fitImage NOTIFY changed)
    Q_PROPERTY(bool showText READ showText NOTIFY changed)
    Q_PROPERTY(QString bodyHtml READ bodyHtml NOTIFY changed)
    Q_PROPERTY(QVariantMap textStyle READ textStyle CONSTANT)
    Q_PROPERTY(double textMinHeight READ textMinHeight CONSTANT)
    Q_PROPERTY(bool hasLink READ hasLink NOTIFY changed)
    Q_PROPERTY(QString adLabel READ adLabel NOTIFY changed)
    Q_PROPERTY(int displaySecondsLeft READ displaySecondsLeft NOTIFY changed)
    Q_PROPERTY(int autoDismissSecondsLeft READ autoDismissSecondsLeft NOTIFY changed)
    Q_PROPERTY(QString closeText READ closeText NOTIFY changed)
    Q_PROPERTY(bool closeIcon READ closeIcon NOTIFY changed)
    Q_PROPERTY(bool closed READ closed NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kTapGuard{300};

    // An inline view for QML hosts: it shows the ad given by showAd and emits done() when it
    // has ended.
    explicit AdViewState(QObject* parent = nullptr);
    // An overlay view in `entry` (none: inline), or an inline view calling `done`.
    AdViewState(PlacementAd ad, std::weak_ptr<OverlayEntry> entry, std::function<void()> done);
    ~AdViewState() override;
    Q_DISABLE_COPY_MOVE(AdViewState)

    // The ad to show: the first starts the view, a later one is a new ad in a living view
    // (the same ad is kept while it counts down, and always in an overlay).
    void setAd(PlacementAd ad);
    // For QML hosts: the ad as the host holds it (a record's JSON text; the store's shared
    // record when it holds that record). An empty or unreadable text changes nothing.
    Q_INVOKABLE void showAd(const QString& placement, const QString& adJson);

    Q_INVOKABLE void onAdTap();
    // The close control (overlay ads only): ignored while display seconds are left.
    Q_INVOKABLE void dismiss();
    // The image could not be shown: the text shows instead.
    Q_INVOKABLE void imageFailed();

    [[nodiscard]] bool overlay() const { return m_overlay; }
    [[nodiscard]] QString placement() const { return m_ad.placement; }
    [[nodiscard]] const AdRecordPtr& record() const { return m_ad.record; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] AdPresentation presentation() const { return m_presentation; }
    [[nodiscard]] QString presentationName() const;
    [[nodiscard]] QString mediaKind() const { return m_mediaKind; }
    [[nodiscard]] QString imageUrl() const;
    [[nodiscard]] bool coverImage() const { return m_cover; }
    [[nodiscard]] bool fitImage() const { return m_fit; }
    [[nodiscard]] bool showText() const;
    [[nodiscard]] QString bodyHtml() const;
    [[nodiscard]] QVariantMap textStyle() const;
    [[nodiscard]] double textMinHeight() const { return m_overlay ? 45.0 : 0.0; }
    [[nodiscard]] bool hasLink() const;
    [[nodiscard]] QString adLabel() const;
    [[nodiscard]] int displaySecondsLeft() const { return static_cast<int>(m_displayLeft); }
    [[nodiscard]] int autoDismissSecondsLeft() const { return static_cast<int>(m_dismissLeft); }
    [[nodiscard]] QString closeText() const;
    [[nodiscard]] bool closeIcon() const { return m_displayLeft <= 0; }
    [[nodiscard]] bool closed() const { return m_closed; }
    [[nodiscard]] bool displayCountdownRunning() const { return m_displayTimer.isActive(); }

    // Overlay ads on screen now, app-wide.
    [[nodiscard]] static int openOverlayAdCount();

signals:
    void changed();
    // An inline view of a QML host has ended.
    void done();

protected:
    void onDispose() override;

private:
    void start();
    void buildMedia();
    void startDisplayCountdown();
    void displayTick();
    void autoDismissTick();
    void logDisplay();
    void checkAudience();
    void checkLanguage();
    // Gives the placement's open count back once.
    void closeAndRelease();
    // Takes the overlay entry out (which ends the view).
    void closeOverlay();
    void logEvent(const QString& name, Json parameters) const;
    [[nodiscard]] Json eventValues() const;
    [[nodiscard]] QString countText(const char* key, qint64 value) const;

    PlacementAd m_ad;
    std::weak_ptr<OverlayEntry> m_entry;
    std::function<void()> m_done;
    bool m_overlay = false;
    bool m_started = false;
    bool m_ended = false;
    bool m_closed = false;
    QString m_language;
    AdPresentation m_presentation = AdPresentation::Dialog;
    QString m_mediaKind = QStringLiteral("none");
    bool m_cover = false;
    bool m_fit = false;
    bool m_imageFailed = false;
    qint64 m_displayLeft = 0;
    qint64 m_dismissLeft = 0;
    TimerHandle m_displayTimer;
    TimerHandle m_dismissTimer;
    QStringList m_loggedTitles;
    std::chrono::milliseconds m_createdAt;
};

} // namespace velmor::app
