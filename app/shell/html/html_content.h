#pragma once
// The C++ side of `HtmlContentView`: the html, the caller's style overrides and the
// shrink-wrap flag in, the block tree out; and the link taps. Nothing of the HTML is run.
#include "app/shell/html/html_block_ref.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace velmor::app {

// Whether a link may be handed to the system: not the empty text, and never a link with
// the scheme file, javascript or data.
[[nodiscard]] bool isOpenableContentLink(const QString& link);

// Hands a tapped link to openUrlLogged ("launch_url", placeholders filled); links that are
// not openable are dropped. True when it was handed over.
bool openContentLink(const QString& link);

// Html up to this many characters is built at once; a longer text is built on a worker
// thread and its body comes with bodyChanged when it is done.
inline constexpr qsizetype kHtmlBuiltInPlace = 32 * 1024;

class HtmlContentModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged)
    Q_PROPERTY(QVariantMap styleOverrides READ styleOverrides WRITE setStyleOverrides NOTIFY styleOverridesChanged)
    // The body box with its runs, boxes and tables; nothing until there is html or a style.
    Q_PROPERTY(velmor::app::HtmlBlockRef body READ body NOTIFY bodyChanged)
    // Whether the html is built on a worker; a table's cells are then made a few at a time.
    Q_PROPERTY(bool large READ large NOTIFY htmlChanged)

public:
    explicit HtmlContentModel(QObject* parent = nullptr);

    [[nodiscard]] QString html() const { return m_html; }
    void setHtml(const QString& html);
    [[nodiscard]] QVariantMap styleOverrides() const { return m_overrides; }
    void setStyleOverrides(const QVariantMap& overrides);
    [[nodiscard]] HtmlBlockRef body() const { return m_body; }
    [[nodiscard]] bool large() const { return m_html.size() > kHtmlBuiltInPlace; }

    Q_INVOKABLE bool openLink(const QString& link) const;
    // Builds again with the current brand style (the view calls it when the style changes).
    Q_INVOKABLE void rebuild();

signals:
    void htmlChanged();
    void styleOverridesChanged();
    void bodyChanged();

private:
    QString m_html;
    QVariantMap m_overrides;
    HtmlBlockRef m_body;
    quint64 m_builds = 0;
};

} // namespace velmor::app
