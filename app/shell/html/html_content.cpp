/*
 * Decides which links are handed on and turns html with its style overrides into the body block.
 * Both setters end in rebuild(), which builds a short text on the calling thread and a longer one
 * on a worker. Until a worker's result is taken over, body() still gives the previous tree.
 */
#include "app/shell/html/html_content.h"

#include "app/shell/html/html_model.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/open_url.h"
#include "app/shell/style/brand_style.h"

#include <QtConcurrent/QtConcurrentRun>

namespace velmor::app {

bool isOpenableContentLink(const QString& link)
{
    if (link.trimmed().isEmpty())
        return false;
    // linkScheme lowers the case, so "JavaScript:x" is caught too; "page.html" has no scheme and
    // passes.
    const QString scheme = linkScheme(link);
    return scheme != QLatin1String("file") && scheme != QLatin1String("javascript") && scheme != QLatin1String("data");
}

bool openContentLink(const QString& link)
{
    if (!isOpenableContentLink(link))
        return false;
    spawn(openUrlLogged(link.trimmed()));
    return true;
}

HtmlContentModel::HtmlContentModel(QObject* parent) : QObject(parent) {}

void HtmlContentModel::setHtml(const QString& html)
{
    if (html == m_html)
        return;
    m_html = html;
    emit htmlChanged();
    rebuild();
}

void HtmlContentModel::setStyleOverrides(const QVariantMap& overrides)
{
    if (overrides == m_overrides)
        return;
    m_overrides = overrides;
    emit styleOverridesChanged();
    rebuild();
}

void HtmlContentModel::rebuild()
{
    HtmlStyleMap map = buildHtmlStyleMap(styleOverridesFromVariant(m_overrides), htmlStyleColorsFor(currentBrandStyle()));
    // Counted for builds in place as well: if build 3 is on the worker when a short text makes
    // build 4, the late result finds 3 != 4 and is dropped.
    const quint64 build = ++m_builds;
    if (m_html.size() <= kHtmlBuiltInPlace) {
        m_body = HtmlBlockRef(buildHtmlBlockTree(m_html, map));
        emit bodyChanged();
        return;
    }
    // A large body is built on a worker; only the latest build is shown.
    QtConcurrent::run([html = m_html, map = std::move(map)] {
        return buildHtmlBlockTree(html, map);
    }).then(this, [this, build](std::shared_ptr<const HtmlBlock> body) {
        // Runs on this object's thread, so m_builds and m_body need no lock.
        if (build != m_builds)
            return;
        m_body = HtmlBlockRef(std::move(body));
        emit bodyChanged();
    });
}

bool HtmlContentModel::openLink(const QString& link) const
{
    return openContentLink(link);
}

} // namespace velmor::app
