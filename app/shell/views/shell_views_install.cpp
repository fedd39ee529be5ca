/*
 * Fills the hooks through which navigation and the shared views reach code they do not include
 * themselves. A dialog hook gets navigation's plain description, turns it into the dialog's own
 * options and builds the page from these and the navigation context. The two converters keep no
 * state, so they can be called without any hook being in place.
 */
#include "app/shell/views/shell_views_install.h"

#include "app/foundation/assets/brand_assets.h"
#include "app/shell/style/app_fonts.h"
#include "app/shell/style/brand_style.h"

#include <QGuiApplication>

namespace velmor::app {

MessageDialogOptions messageDialogOptionsFrom(const ShellMessageDialog& dialog)
{
    MessageDialogOptions options;
    options.title = dialog.title;
    options.message = dialog.message;
    options.moreLines = dialog.moreLines;
    options.buttonLabel = dialog.buttonLabel;
    options.fullWidthButton = dialog.fullWidthButton;
    options.showCloseButton = dialog.showCloseButton;
    // The alignment is reset, not left alone, so that a default in the options cannot stand in for
    // a choice the description did not make.
    if (dialog.centreText)
        options.textAlign = Qt::AlignHCenter;
    else
        options.textAlign.reset();
    if (dialog.extraButton)
        options.extraAction = MessageDialogOptions::ExtraAction{dialog.extraButton->label, dialog.extraButton->answer};
    if (dialog.customContent)
        options.customContent = std::vector<DialogView>{DialogView{*dialog.customContent, {}, false}};
    return options;
}

ConfirmDialogOptions confirmDialogOptionsFrom(const ShellConfirmDialog& dialog)
{
    ConfirmDialogOptions options;
    options.title = dialog.title;
    if (dialog.content)
        options.content.push_back(DialogView::text(*dialog.content, 16.0, true));
    // An empty label keeps the options' own default, whereas the cancel label below is taken over
    // even when empty.
    if (!dialog.confirmLabel.isEmpty())
        options.confirmLabel = dialog.confirmLabel;
    options.cancelLabel = dialog.cancelLabel;
    options.showCancel = dialog.showCancel;
    return options;
}

void installSharedDialogHooks()
{
    // A reference to the shared table: assigning replaces whatever hook was there, so a second
    // call changes nothing further.
    auto& seams = shellSeams();
    seams.messageDialogPage = [](const NavigationContext& dialog, const ShellMessageDialog& options) {
        return messageDialogPage(dialog, messageDialogOptionsFrom(options));
    };
    seams.confirmDialogPage = [](const NavigationContext& dialog, const ShellConfirmDialog& options) {
        return confirmDialogPage(dialog, confirmDialogOptionsFrom(options));
    };
}

void installShellViews()
{
    installSharedDialogHooks();
    sharedViewSeams().resolveBrandAsset = [](QString assetTemplate) {
        return resolveBrandAsset(std::move(assetTemplate));
    };
    // The style is asked on each read, not captured here, so a later change of style is followed.
    setThemeFolderReader([] { return currentBrandStyle().themeFolder(); });
    // The cast gives null for a console application or none at all, and the fonts are then
    // skipped.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        (void)loadAppFonts();
}

} // namespace velmor::app
