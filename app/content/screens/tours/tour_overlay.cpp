/*
 * Turns a tour description into a list of steps and runs the walk through them for the QML
 * overlay. TourOverlayState builds its steps in the constructor, then moves an index and a focused
 * control in answer to buttons and keys, announcing changes by signal. The free functions hold the
 * decisions that need no state: where a key leads and which label the next button carries. Both
 * ways out, skip() and finish(), go through endOverlay(), which latches m_ended; after that
 * next(), previous(), skip() and keyPressed() do nothing.
 */
#include "app/content/screens/tours/tour_overlay.h"

#include "app/foundation/l10n/locale_model.h"

#include <QVariantMap>

namespace velmor::app {
namespace {

// An edge without a value is left out of the map instead of being written as 0, so an unset edge
// stays distinct from one pinned at zero. With top 0 and right 24 set, the map holds just those
// two, plus "align" when asked for.
QVariantMap positionMap(const StepPosition& position, bool withAlign)
{
    QVariantMap map;
    const auto put = [&map](const char* key, const std::optional<double>& edge) {
        if (edge)
            map.insert(QString::fromLatin1(key), *edge);
    };
    put("top", position.top);
    put("bottom", position.bottom);
    put("left", position.left);
    put("right", position.right);
    if (withAlign)
        map.insert(QStringLiteral("align"), position.align);
    return map;
}

// Only the skip control carries an align value; content and controls are placed by their edges
// alone. The shade goes through fromRgba because the plain QColor constructor would drop the alpha
// of the packed colour.
QVariantMap stepMap(const TourStep& step)
{
    return {
        {QStringLiteral("media"), step.media},
        {QStringLiteral("fit"), step.fit},
        {QStringLiteral("shadeColor"), QColor::fromRgba(step.shadeColor)},
        {QStringLiteral("content"), positionMap(step.content, false)},
        {QStringLiteral("contentPadding"), kTourContentPadding},
        {QStringLiteral("skip"), positionMap(step.skip, true)},
        {QStringLiteral("controls"), positionMap(step.controls, false)},
        {QStringLiteral("controlsPadding"), kTourControlsPadding},
        {QStringLiteral("text"), step.text},
    };
}

// Reverses focusedControl(), so the three names must stay the same in both. An unknown name gives
// nullopt, on which keyPressed() and setFocusedControl() change nothing.
std::optional<TourControl> controlNamed(const QString& name)
{
    if (name == QLatin1String("skip"))
        return TourControl::Skip;
    if (name == QLatin1String("next"))
        return TourControl::Next;
    if (name == QLatin1String("previous"))
        return TourControl::Previous;
    return std::nullopt;
}

// A hidden target yields no focus and an unconsumed key, so the key travels on to the screen. With
// consumedWhenShown false the focus moves and the key still travels on.
TourKeyOutcome focusIfShown(TourControl target, bool shown, bool consumedWhenShown = true)
{
    TourKeyOutcome outcome;
    if (shown)
        outcome.focus = target;
    outcome.consumed = shown && consumedWhenShown;
    return outcome;
}

} // namespace

// Up and down both cross between the skip control and the button row, while left and right move
// within that row. Leaving skip leads to next, not to previous, even when previous is shown. A
// pair without a rule, such as right on next, gives the empty outcome: no focus, no skip, not
// consumed.
TourKeyOutcome tourKeyOutcome(TourControl control, int key, TourControlsShown shown)
{
    const bool upOrDown = key == Qt::Key_Up || key == Qt::Key_Down;
    // Tested before the switch, so these keys skip the tour from whichever control has the focus.
    if (key == Qt::Key_Back || key == Qt::Key_Escape)
        return TourKeyOutcome{std::nullopt, true, true};
    switch (control) {
    case TourControl::Skip:
        if (upOrDown)
            return focusIfShown(TourControl::Next, shown.next);
        break;
    case TourControl::Previous:
        if (key == Qt::Key_Right)
            return focusIfShown(TourControl::Next, shown.next);
        if (upOrDown)
            return focusIfShown(TourControl::Skip, shown.skip);
        break;
    case TourControl::Next:
        // The screen's own handling sees the left arrow too.
        if (key == Qt::Key_Left)
            return focusIfShown(TourControl::Previous, shown.previous, false);
        if (upOrDown)
            return focusIfShown(TourControl::Skip, shown.skip);
        break;
    }
    return {};
}

QString tourNextLabel(int index, int count, const std::optional<QString>& nextPage, const QString& nextStepLabel,
                      const std::function<QString(const QString& key)>& translate)
{
    // With a count of 3, indexes 0 and 1 return here and index 2 is the last step. A count of 0
    // also falls through as a last step.
    if (index < count - 1)
        return translate(QStringLiteral("tours_next"));
    if (!nextPage)
        return translate(QStringLiteral("tours_close"));
    if (!nextStepLabel.isEmpty())
        return nextStepLabel;
    return translate(QStringLiteral("tours_next"));
}

TourOverlayState::TourOverlayState(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    // A description without images leaves no steps: currentStep() then gives an empty map and the
    // first next() finishes the tour.
    const QStringList medias = descriptionMedias(m_options.description).value_or(QStringList{});
    for (int i = 0; i < medias.size(); ++i)
        m_steps.push_back(buildTourStep(m_options.description, medias[i], i, m_options.tablet));
    m_shadeColor = tourShadeColor(m_options.description);
    m_shadeOpacity = tourShadeOpacity(m_options.description);
}

QVariantList TourOverlayState::steps() const
{
    QVariantList list;
    for (const TourStep& step : m_steps)
        list.push_back(stepMap(step));
    return list;
}

QVariantMap TourOverlayState::currentStep() const
{
    // Index 0 is already out of range when there are no steps, so the check is needed even before
    // any move.
    if (m_index < 0 || m_index >= stepCount())
        return {};
    return stepMap(m_steps[static_cast<std::size_t>(m_index)]);
}

QString TourOverlayState::translate(const QString& key) const
{
    if (m_options.translate)
        return m_options.translate(key);
    // With neither a supplied translator nor a language model, the key itself becomes the label.
    const LocaleModel* locale = appLocaleModel();
    return locale ? locale->translate(key) : key;
}

QString TourOverlayState::previousLabel() const
{
    return translate(QStringLiteral("tours_prev"));
}

QString TourOverlayState::nextLabel() const
{
    return tourNextLabel(m_index, stepCount(), m_options.nextPage, m_options.nextStepLabel,
                         [this](const QString& key) { return translate(key); });
}

QString TourOverlayState::focusedControl() const
{
    switch (m_focus) {
    case TourControl::Skip:
        return QStringLiteral("skip");
    case TourControl::Previous:
        return QStringLiteral("previous");
    case TourControl::Next:
        break;
    }
    return QStringLiteral("next");
}

void TourOverlayState::next()
{
    if (m_ended)
        return;
    // The index stays on the last step when the tour finishes: with 3 steps, 2 >= 2 ends it and no
    // stepChanged goes out.
    if (m_index >= stepCount() - 1) {
        finish();
        return;
    }
    ++m_index;
    emit stepChanged();
}

void TourOverlayState::previous()
{
    if (m_ended || m_index <= 0)
        return;
    --m_index;
    // The previous button leaves with the first step: its focus goes to the next button.
    if (m_index == 0 && m_focus == TourControl::Previous) {
        // Set before stepChanged is emitted, so a listener that then hides the previous button
        // already reads the new focus.
        m_focus = TourControl::Next;
        emit focusedControlChanged();
    }
    emit stepChanged();
}

void TourOverlayState::skip()
{
    if (m_ended)
        return;
    // Without a callback a skip ends the overlay. A callback that answers false leaves the tour
    // open on the same step, and it can be skipped again later.
    const bool ends = m_options.onSkipped ? m_options.onSkipped() : true;
    if (ends)
        endOverlay();
}

bool TourOverlayState::keyPressed(const QString& control, int key)
{
    const std::optional<TourControl> from = controlNamed(control);
    if (!from || m_ended)
        return false;
    // Skip and next count as shown on every step; only previous depends on the index. On the first
    // step, left on the next button therefore moves nothing.
    const TourKeyOutcome outcome = tourKeyOutcome(*from, key, TourControlsShown{true, true, showPrevious()});
    if (outcome.focus && *outcome.focus != m_focus) {
        m_focus = *outcome.focus;
        emit focusedControlChanged();
    }
    if (outcome.skip)
        skip();
    return outcome.consumed;
}

void TourOverlayState::setFocusedControl(const QString& control)
{
    const std::optional<TourControl> focus = controlNamed(control);
    if (!focus || *focus == m_focus)
        return;
    // Keeps the focus off a button that is not on the first step, the same rule previous() applies
    // when it steps back to index 0.
    if (*focus == TourControl::Previous && !showPrevious())
        return;
    m_focus = *focus;
    emit focusedControlChanged();
}

void TourOverlayState::finish()
{
    // The overlay ends first, so onFinished, which may open another page, runs with the tour
    // already closed.
    endOverlay();
    if (m_options.onFinished)
        m_options.onFinished();
}

void TourOverlayState::endOverlay()
{
    if (m_ended)
        return;
    // Latched before the signal and the callback, so a listener that calls next() or skip() in
    // response returns at once and the end callback runs a single time.
    m_ended = true;
    emit endedChanged();
    if (m_options.end)
        m_options.end();
}

} // namespace velmor::app
