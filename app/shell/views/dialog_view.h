#pragma once
// A view that a caller hands to a shared dialog (a top picture, custom content, an extra
// button): a QML file of the app's views and the properties it is made with. The dialog
// also gives every such view `dialogState`, the dialog's state, so that a button inside
// can close the dialog with an answer (dialogState.closeWith(value)).
#include <QColor>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace velmor::app {

struct DialogView {
    QUrl source;
    QVariantMap properties;
    // A circular progress indicator: a message dialog with it on top is in spinner mode.
    bool progressIndicator = false;

    // A file of the shell's views ("MaterialIcon.qml") with its properties.
    [[nodiscard]] static DialogView file(const QString& fileName, QVariantMap properties = {});
    // An indeterminate spinning ring with a stroke of the given width.
    [[nodiscard]] static DialogView spinner(double strokeWidth = 4.0);
    // A Material icon by its toolkit code point.
    [[nodiscard]] static DialogView icon(char32_t codePoint, double size, const QColor& color);
    // The current brand style's error picture.
    [[nodiscard]] static DialogView errorImage();
    // The information mark of notice and warning dialogs (dialogNoticeIcon).
    [[nodiscard]] static DialogView noticeIcon();
    // A text block.
    [[nodiscard]] static DialogView text(const QString& text, double size = 16.0, bool bold = false,
                                         const QColor& color = QColor::fromRgba(0xFF000000u));

    [[nodiscard]] QVariantMap toVariant() const;
};

} // namespace velmor::app
