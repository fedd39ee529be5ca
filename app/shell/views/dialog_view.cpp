/*
 * Describes dialog content as plain values: the address of a QML file and the properties to set on
 * it. No view is created here. The specific factories go through file(), and toVariant() turns the
 * result into a map that QML can read.
 */
#include "app/shell/views/dialog_view.h"

#include "app/shell/router/shell_seams.h"

namespace velmor::app {

DialogView DialogView::file(const QString& fileName, QVariantMap properties)
{
    return {shellViewUrl(fileName), std::move(properties), false};
}

DialogView DialogView::spinner(double strokeWidth)
{
    DialogView view = file(QStringLiteral("ProgressRing.qml"), {{QStringLiteral("strokeWidth"), strokeWidth}});
    // file() leaves this flag false, so it has to be raised afterwards.
    view.progressIndicator = true;
    return view;
}

DialogView DialogView::icon(char32_t codePoint, double size, const QColor& color)
{
    // The code point travels as a plain int: U+E5CD arrives as 58829.
    return file(QStringLiteral("MaterialIcon.qml"), {{QStringLiteral("codePoint"), static_cast<int>(codePoint)},
                                                     {QStringLiteral("size"), size},
                                                     {QStringLiteral("color"), color}});
}

DialogView DialogView::errorImage()
{
    return file(QStringLiteral("ErrorImage.qml"));
}

DialogView DialogView::noticeIcon()
{
    return file(QStringLiteral("DialogNoticeIcon.qml"));
}

DialogView DialogView::text(const QString& text, double size, bool bold, const QColor& color)
{
    return file(QStringLiteral("DialogText.qml"), {{QStringLiteral("text"), text},
                                                   {QStringLiteral("size"), size},
                                                   {QStringLiteral("bold"), bold},
                                                   {QStringLiteral("color"), color}});
}

QVariantMap DialogView::toVariant() const
{
    // QML looks entries up by these strings, which the compiler does not check, so a renamed key
    // must be changed in its readers too.
    return {{QStringLiteral("source"), source},
            {QStringLiteral("properties"), properties},
            {QStringLiteral("progressIndicator"), progressIndicator}};
}

} // namespace velmor::app
