/*
 * Keeps an e-mail text and the domains offered for it in step. Every change of text passes through
 * setText(), which recomputes the list; the pointer and the Enter key put a suggestion into the
 * text the same way. Signals tell the view what changed, and edited() and submitted() separate
 * typing and a final Enter from changes made by code.
 */
#include "app/account/screens/email_completion_state.h"

#include "app/shell/views/shared_views.h"

namespace velmor::app {

QStringList matchingEmailDomains(const QString& text, const QStringList& candidates, DomainMatch mode)
{
    const qsizetype at = text.indexOf(u'@');
    if (at < 0)
        return {};
    // For "ann@EX" the typed part is "@ex", which offers "@example.com". Once the domain is typed
    // in full, that candidate is skipped.
    const QString typed = text.mid(at).toLower();
    QStringList offered;
    for (const QString& candidate : candidates) {
        const QString lower = candidate.toLower();
        if (lower == typed)
            continue;
        if (mode == DomainMatch::Contains ? lower.contains(typed) : lower.startsWith(typed))
            offered.append(candidate);
    }
    return offered;
}

QString completeEmailDomain(const QString& text, const QString& domain)
{
    const qsizetype at = text.indexOf(u'@');
    return (at < 0 ? text : text.left(at)) + domain;
}

EmailCompletionState::EmailCompletionState(QObject* parent)
    : QObject(parent)
{
}

void EmailCompletionState::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
    updateSuggestions();
}

void EmailCompletionState::setBeginsWith(bool beginsWith)
{
    const DomainMatch mode = beginsWith ? DomainMatch::BeginsWith : DomainMatch::Contains;
    if (mode == m_mode)
        return;
    m_mode = mode;
    updateSuggestions();
}

void EmailCompletionState::edit(const QString& text)
{
    // Compared before setText(), which makes both texts equal.
    if (text == m_text)
        return;
    setText(text);
    emit edited(m_text);
}

void EmailCompletionState::highlightNext()
{
    if (!m_suggestions.isEmpty())
        setHighlighted((m_highlighted + 1) % static_cast<int>(m_suggestions.size()));
}

void EmailCompletionState::highlightPrevious()
{
    if (!m_suggestions.isEmpty()) {
        const int count = static_cast<int>(m_suggestions.size());
        // Adding the count keeps the remainder from going negative: from 0 of 3, (0 - 1 + 3) % 3
        // is 2.
        setHighlighted((m_highlighted - 1 + count) % count);
    }
}

void EmailCompletionState::choose(int index)
{
    if (index < 0 || index >= m_suggestions.size())
        return;
    setText(completeEmailDomain(m_text, m_suggestions.at(index)));
    emit focusRequested();
}

void EmailCompletionState::submit()
{
    const QString submittedText = m_text;
    // The list's own submit takes the highlighted suggestion as shown: the domain alone.
    QString text = m_suggestions.isEmpty() ? m_text : m_suggestions.at(highlightedIndex());
    const bool refocus = submittedText.contains(u'@') && text.startsWith(u'@');
    if (refocus)
        text = submittedText.left(submittedText.indexOf(u'@')) + text;
    setText(text);
    if (refocus)
        emit focusRequested();
    // Enter on "ann@ex" with "@example.com" highlighted only completes the text. With no
    // suggestions left, the next Enter changes nothing and submits.
    if (submittedText == m_text)
        emit submitted(m_text);
}

void EmailCompletionState::dismiss()
{
    if (m_suggestions.isEmpty())
        return;
    m_suggestions.clear();
    m_highlighted = 0;
    emit suggestionsChanged();
    emit highlightedIndexChanged();
}

void EmailCompletionState::updateSuggestions()
{
    const QStringList suggestions =
        matchingEmailDomains(m_text, emailDomainSuggestions(), m_mode);
    if (suggestions == m_suggestions)
        return;
    m_suggestions = suggestions;
    // A new list starts at its first entry, while an unchanged one keeps the highlight. The index
    // signal is sent even from 0 to 0, because the visible index is -1 for an empty list.
    m_highlighted = 0;
    emit suggestionsChanged();
    emit highlightedIndexChanged();
}

void EmailCompletionState::setHighlighted(int index)
{
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    emit highlightedIndexChanged();
}

} // namespace velmor::app
