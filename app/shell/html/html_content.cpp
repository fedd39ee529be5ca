#include "app/shell/html/html_content.h"

#include "app/shell/html/html_model.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/open_url.h"
#include "app/shell/style/brand_style.h"

namespace velmor::app {

bool isOpenableContentLink(const QString& link)
{
    if (link.trimmed().isEmpty())
        return false;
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
    const HtmlStyleMap map =
        buildHtmlStyleMap(styleOverridesFromVariant(m_overrides), htmlStyleColorsFor(currentBrandStyle()));
    m_body = HtmlBlockRef(buildHtmlBlocks(m_html, map));
    emit bodyChanged();
}

bool HtmlContentModel::openLink(const QString& link) const
{
    return openContentLink(link);
}

} // namespace velmor::app
