#pragma once
// A screen's tour as a coach-mark overlay over the current screen: a shade, one step per
// tour image (the image, a skip control and a row of previous / next buttons placed by the
// tour's extra configuration) and the keyboard moves between the three controls. The state
// is the overlay's controller: next (past the last step the overlay ends and the finish
// callback runs), previous, and skip (the skip callback; its answer true ends the overlay).
#include "app/content/model/tours/tour_records.h"
#include "app/foundation/text/json.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace velmor::app {

inline constexpr const char* kTourOverlayView = "qrc:/Velmor/ContentScreens/tours/qml/TourOverlayView.qml";

// The skip control's icon: the toolkit's "close" of the outlined set.
inline constexpr int kTourSkipIcon = 61274;
inline constexpr int kTourFocusMs = 600;
inline constexpr int kTourUnfocusMs = 600;
inline constexpr int kTourPulseMs = 500;

enum class TourControl { Skip, Next, Previous };

// What a key pressed on a control does: the control to focus, whether the tour is skipped,
// and whether the key stops there (otherwise it goes on to the screen's own handling).
struct TourKeyOutcome {
    std::optional<TourControl> focus;
    bool skip = false;
    bool consumed = false;

    friend bool operator==(const TourKeyOutcome&, const TourKeyOutcome&) = default;
};

// The controls on screen when the key is pressed.
struct TourControlsShown {
    bool skip = true;
    bool next = true;
    bool previous = false;
};

// Qt key codes; "Go Back" is the Back key, and Escape on the desktop.
[[nodiscard]] TourKeyOutcome tourKeyOutcome(TourControl control, int key, TourControlsShown shown);

// The next button's label of step `index` of `count`: "tours_next", and on the last step
// "tours_close" without a next page, the next-step label (untranslated) with a next page and
// a non-empty label, else "tours_next".
[[nodiscard]] QString tourNextLabel(int index, int count, const std::optional<QString>& nextPage,
                                    const QString& nextStepLabel,
                                    const std::function<QString(const QString& key)>& translate);

class TourOverlayState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList steps READ steps CONSTANT)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY stepChanged)
    Q_PROPERTY(QVariantMap currentStep READ currentStep NOTIFY stepChanged)
    Q_PROPERTY(QColor shadeColor READ shadeColor CONSTANT)
    Q_PROPERTY(double shadeOpacity READ shadeOpacity CONSTANT)
    Q_PROPERTY(bool showPrevious READ showPrevious NOTIFY stepChanged)
    Q_PROPERTY(QString previousLabel READ previousLabel NOTIFY stepChanged)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY stepChanged)
    // "skip", "next" or "previous": the control the keyboard focus belongs on.
    Q_PROPERTY(QString focusedControl READ focusedControl NOTIFY focusedControlChanged)
    Q_PROPERTY(bool ended READ ended NOTIFY endedChanged)
    Q_PROPERTY(int skipIcon READ skipIcon CONSTANT)
    Q_PROPERTY(int focusDuration READ focusDuration CONSTANT)
    Q_PROPERTY(int unfocusDuration READ unfocusDuration CONSTANT)
    Q_PROPERTY(int pulseDuration READ pulseDuration CONSTANT)

public:
    struct Options {
        Json description = Json::object();
        std::optional<QString> nextPage;
        QString nextStepLabel;
        // Every image "contain" on a tablet.
        bool tablet = false;
        // Empty: the app's language model.
        std::function<QString(const QString& key)> translate;
        // Past the last step, after the overlay ended.
        std::function<void()> onFinished;
        // A skip; true ends the overlay.
        std::function<bool()> onSkipped;
        // Takes the overlay off the screen.
        std::function<void()> end;
    };

    explicit TourOverlayState(Options options, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TourOverlayState)

    [[nodiscard]] const std::vector<TourStep>& tourSteps() const { return m_steps; }
    [[nodiscard]] QVariantList steps() const;
    [[nodiscard]] int stepCount() const { return static_cast<int>(m_steps.size()); }
    [[nodiscard]] int currentIndex() const { return m_index; }
    [[nodiscard]] QVariantMap currentStep() const;
    [[nodiscard]] QColor shadeColor() const { return QColor::fromRgba(m_shadeColor); }
    [[nodiscard]] quint32 shadeArgb() const { return m_shadeColor; }
    [[nodiscard]] double shadeOpacity() const { return m_shadeOpacity; }
    [[nodiscard]] bool showPrevious() const { return m_index > 0; }
    [[nodiscard]] QString previousLabel() const;
    [[nodiscard]] QString nextLabel() const;
    [[nodiscard]] QString focusedControl() const;
    [[nodiscard]] bool ended() const { return m_ended; }
    [[nodiscard]] int skipIcon() const { return kTourSkipIcon; }
    [[nodiscard]] int focusDuration() const { return kTourFocusMs; }
    [[nodiscard]] int unfocusDuration() const { return kTourUnfocusMs; }
    [[nodiscard]] int pulseDuration() const { return kTourPulseMs; }

    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    // Asks the overlay to skip: the skip callback, and the end when it answers true.
    Q_INVOKABLE void skip();
    // A key pressed on a control ("skip", "next", "previous"); true when it is consumed.
    Q_INVOKABLE bool keyPressed(const QString& control, int key);
    // A control took the focus (a click, or the view's first focus).
    Q_INVOKABLE void setFocusedControl(const QString& control);

signals:
    void stepChanged();
    void focusedControlChanged();
    void endedChanged();

private:
    [[nodiscard]] QString translate(const QString& key) const;
    void finish();
    void endOverlay();

    Options m_options;
    std::vector<TourStep> m_steps;
    quint32 m_shadeColor = kTourShadeColor;
    double m_shadeOpacity = kTourShadeOpacity;
    int m_index = 0;
    TourControl m_focus = TourControl::Next;
    bool m_ended = false;
};

} // namespace velmor::app
