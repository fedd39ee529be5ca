/*
 * Derives the size, border and colours of a button that shrinks into a spinner as its progress
 * rises. The setters store a value and emit the one shared changed signal; the getters work out
 * their results afresh from those fields and the current brand style. Nothing derived is cached,
 * so a change of look needs only that same signal.
 */
#include "app/shell/views/loading_button_state.h"

#include "app/shell/style/brand_style.h"

#include <algorithm>

namespace velmor::app {

namespace {

const QColor kWhite = QColor::fromRgba(0xFFFFFFFFu);
const QColor kBlack = QColor::fromRgba(0xFF000000u);

} // namespace

LoadingButtonState::LoadingButtonState(QObject* parent)
    : QObject(parent)
{
    connect(&brandStyleNotifier(), &BrandStyleNotifier::styleChanged, this, &LoadingButtonState::changed);
}

// Clamping keeps the width between 400 and 50 for progress outside the shrinking phase. At 0.075,
// t is 0.5 and the width 400 - 350 * 0.5 = 225.
double LoadingButtonState::widthAt(double progress)
{
    const double t = std::clamp(progress / kShrinkEnd, 0.0, 1.0);
    return kFullWidth + (kShrunkWidth - kFullWidth) * t;
}

void LoadingButtonState::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit changed();
}

void LoadingButtonState::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    emit changed();
}

void LoadingButtonState::setLabelColorOption(const QColor& color)
{
    if (color == m_labelColor)
        return;
    m_labelColor = color;
    emit changed();
}

void LoadingButtonState::setHasLabelColorOption(bool has)
{
    if (has == m_hasLabelColor)
        return;
    m_hasLabelColor = has;
    emit changed();
}

QColor LoadingButtonState::fill() const
{
    return m_focused ? kWhite : currentBrandStyle().accentColor();
}

QColor LoadingButtonState::borderColor() const
{
    const BrandStyle& style = currentBrandStyle();
    if (m_focused || style.isZorvane())
        return style.accentColor();
    // Zero alpha: the border is invisible.
    return QColor::fromRgba(0x00000000u);
}

double LoadingButtonState::borderWidth() const
{
    if (m_focused)
        return 1.7;
    return currentBrandStyle().isZorvane() ? 1.0 : 0.0;
}

double LoadingButtonState::radius() const
{
    return currentBrandStyle().isBrello() ? 8.0 : -1.0;
}

QColor LoadingButtonState::labelColor() const
{
    if (m_focused)
        return kBlack;
    // A default QColor is invalid, so setting the flag without a colour still gives the look's
    // default.
    if (m_hasLabelColor && m_labelColor.isValid())
        return m_labelColor;
    // The button is filled with the accent.
    return currentBrandStyle().onAccentTextColor();
}

QColor LoadingButtonState::spinnerColor() const
{
    return m_focused ? currentBrandStyle().accentColor() : kWhite;
}

} // namespace velmor::app
