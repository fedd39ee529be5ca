/*
 * Keeps the state of a search field and opens its text on submit. The setters signal only when a
 * value differs, so a two-way binding settles instead of looping. submit() gives copies of the
 * opener and the text to a detached task and does not wait for the outcome. Hint, corner and
 * border are worked out at each read.
 */
#include "app/content/search/web_search_box.h"

#include "app/content/model/web/web_address.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/texts_notifier.h"
#include "app/shell/style/brand_style.h"

#include <QStringList>

namespace velmor::app {
namespace {

// Both parameters are taken by value because the coroutine may outlive the box, and later edits of
// the field must not change what is being opened.
QCoro::Task<void> openQuietly(std::function<QCoro::Task<bool>(QString)> open, QString text)
{
    auto opening = open ? open(std::move(text)) : openAddress(std::move(text));
    const bool opened = co_await std::move(opening);
    (void)opened;
}

} // namespace

QString webSearchHint()
{
    return shellSeams().translateFirst({QStringLiteral("web_search_label"), QStringLiteral("search_label")});
}

WebSearchBoxState::WebSearchBoxState(std::function<QCoro::Task<bool>(QString text)> open, QObject* parent)
    : QObject(parent),
      m_open(std::move(open))
{
    connect(&shellTextsNotifier(), &ShellTextsNotifier::textsChanged, this, &WebSearchBoxState::hintChanged);
}

void WebSearchBoxState::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void WebSearchBoxState::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    emit focusedChanged();
}

QString WebSearchBoxState::hint() const
{
    return webSearchHint();
}

bool WebSearchBoxState::brello() const
{
    return currentBrandStyle().isBrello();
}

double WebSearchBoxState::cornerRadius() const
{
    return brello() ? 8.0 : 30.0;
}

QColor WebSearchBoxState::borderColor() const
{
    const BrandStyle& style = currentBrandStyle();
    return m_focused && !style.isBrello() ? style.accentColor() : QColor(Qt::black);
}

void WebSearchBoxState::submit()
{
    spawn(openQuietly(m_open, m_text));
}

} // namespace velmor::app
