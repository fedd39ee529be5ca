#pragma once
// The e-mail entry with mail-domain completion: the field's text, the domains offered for
// it, the highlighted one, and what a pointer choice and the Enter key do. Views bind to
// it (EmailCompletionField.qml); the page owns it, reads its text and connects to its
// signals. The candidates are emailDomainSuggestions(), read at every change of the text.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

// How a typed domain (the text from its first "@" on) is matched against a candidate,
// both lower-cased: the candidate contains it, or begins with it. A candidate equal to
// the typed domain is never offered. The two differ only for a candidate that holds a
// second "@".
enum class DomainMatch { Contains, BeginsWith };

// The candidates offered for `text`, in list order; none while the text has no "@".
[[nodiscard]] QStringList matchingEmailDomains(const QString& text, const QStringList& candidates, DomainMatch mode);
// The text before its first "@" (all of it without one) followed by `domain`.
[[nodiscard]] QString completeEmailDomain(const QString& text, const QString& domain);

class EmailCompletionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(EmailCompletionState)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(int highlightedIndex READ highlightedIndex NOTIFY highlightedIndexChanged)
    Q_PROPERTY(bool beginsWith READ beginsWith WRITE setBeginsWith NOTIFY suggestionsChanged)

public:
    explicit EmailCompletionState(QObject* parent = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    // Sets the text without counting it as the user's edit.
    void setText(const QString& text);
    [[nodiscard]] const QStringList& suggestions() const { return m_suggestions; }
    // -1 while nothing is offered.
    [[nodiscard]] int highlightedIndex() const { return m_suggestions.isEmpty() ? -1 : m_highlighted; }
    [[nodiscard]] bool beginsWith() const { return m_mode == DomainMatch::BeginsWith; }
    void setBeginsWith(bool beginsWith);

    // The user typed: the new text.
    Q_INVOKABLE void edit(const QString& text);
    // The arrow keys: the highlight moves one on, wrapping at either end.
    Q_INVOKABLE void highlightNext();
    Q_INVOKABLE void highlightPrevious();
    // A suggestion chosen with the pointer.
    Q_INVOKABLE void choose(int index);
    // The Enter key.
    Q_INVOKABLE void submit();
    // Escape, or the focus leaving the field: the list closes until the text changes.
    Q_INVOKABLE void dismiss();

signals:
    void textChanged();
    void suggestionsChanged();
    void highlightedIndexChanged();
    // Put the focus back on the field with the caret at the end.
    void focusRequested();
    // The page's callbacks: the Enter key took no suggestion; the user edited the text
    // (a page that wants no change callback connects nothing).
    void submitted(const QString& text);
    void edited(const QString& text);

private:
    void updateSuggestions();
    void setHighlighted(int index);

    QString m_text;
    QStringList m_suggestions;
    int m_highlighted = 0;
    DomainMatch m_mode = DomainMatch::Contains;
};

} // namespace velmor::app
