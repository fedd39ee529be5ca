#pragma once
// The state of LoadingButton: its width follows the owner's animation (400 units at the
// start, down to 50 over the first 15 % of the run, linearly, then 50), the label gives way
// to a spinner at 75 units or less, and its colours follow the keyboard focus and the look.
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

class LoadingButtonState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The owner's animation value, 0 to 1.
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    // The caller's label colour, used when hasLabelColorOption; else the look's default.
    Q_PROPERTY(QColor labelColorOption READ labelColorOption WRITE setLabelColorOption NOTIFY changed)
    Q_PROPERTY(bool hasLabelColorOption READ hasLabelColorOption WRITE setHasLabelColorOption NOTIFY changed)
    Q_PROPERTY(double width READ width NOTIFY changed)
    Q_PROPERTY(bool showsSpinner READ showsSpinner NOTIFY changed)
    Q_PROPERTY(QColor fill READ fill NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY changed)
    Q_PROPERTY(double borderWidth READ borderWidth NOTIFY changed)
    // -1: a stadium.
    Q_PROPERTY(double radius READ radius NOTIFY changed)
    Q_PROPERTY(QColor labelColor READ labelColor NOTIFY changed)
    Q_PROPERTY(QColor spinnerColor READ spinnerColor NOTIFY changed)

public:
    static constexpr double kFullWidth = 400.0;
    static constexpr double kShrunkWidth = 50.0;
    static constexpr double kShrinkEnd = 0.15;
    static constexpr double kSpinnerWidth = 75.0;
    static constexpr double kHeight = 50.0;

    explicit LoadingButtonState(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LoadingButtonState)

    // The width at an animation value.
    [[nodiscard]] static double widthAt(double progress);

    [[nodiscard]] double progress() const { return m_progress; }
    void setProgress(double progress);
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] QColor labelColorOption() const { return m_labelColor; }
    void setLabelColorOption(const QColor& color);
    [[nodiscard]] bool hasLabelColorOption() const { return m_hasLabelColor; }
    void setHasLabelColorOption(bool has);

    [[nodiscard]] double width() const { return widthAt(m_progress); }
    [[nodiscard]] bool showsSpinner() const { return width() <= kSpinnerWidth; }
    [[nodiscard]] QColor fill() const;
    [[nodiscard]] QColor borderColor() const;
    [[nodiscard]] double borderWidth() const;
    [[nodiscard]] double radius() const;
    [[nodiscard]] QColor labelColor() const;
    [[nodiscard]] QColor spinnerColor() const;

signals:
    void changed();

private:
    double m_progress = 0.0;
    bool m_focused = false;
    QColor m_labelColor;
    bool m_hasLabelColor = false;
};

} // namespace velmor::app
