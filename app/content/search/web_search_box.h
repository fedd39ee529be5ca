#pragma once
// The web search box: one field whose text opens in the system browser (openAddress: an
// address as it is, a host with "https://", words as a search). The host view hands the
// box its state; the text stays after opening.
#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

namespace velmor::app {

class WebSearchBoxState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY hintChanged)
    Q_PROPERTY(bool brello READ brello CONSTANT)
    // 8 in the light look, 30 otherwise.
    Q_PROPERTY(double cornerRadius READ cornerRadius CONSTANT)
    // Black; in the dark look the accent while the field has the focus.
    Q_PROPERTY(QColor borderColor READ borderColor NOTIFY focusedChanged)

public:
    // `open` hands the text on; empty: openAddress.
    explicit WebSearchBoxState(std::function<QCoro::Task<bool>(QString text)> open = {}, QObject* parent = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] QString hint() const;
    [[nodiscard]] bool brello() const;
    [[nodiscard]] double cornerRadius() const;
    [[nodiscard]] QColor borderColor() const;

    // Submitting the field or pressing its button: opens the field's text.
    Q_INVOKABLE void submit();

signals:
    void textChanged();
    void focusedChanged();
    void hintChanged();

private:
    std::function<QCoro::Task<bool>(QString text)> m_open;
    QString m_text;
    bool m_focused = false;
};

// The hint of the address and search fields: "web_search_label", else "search_label".
[[nodiscard]] QString webSearchHint();

} // namespace velmor::app
