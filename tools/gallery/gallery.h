#pragma once
// velmor-gallery renders every shared view, dialog and page of the app in both brand
// styles to PNG files, offscreen, so that people can look at them, and, asked, what texts
// each picture shows and on what ground (text_map.h), so that a test can read them.
//
// A page is one line of the table in gallery_pages.cpp: a name (the file name, without the
// style suffix) and what to show. The helpers below cover the usual cases:
//
//     {"message_dialog_error", dialogPage(errorDialog())},
//     {"icon_tile_busy", viewPage("IconTileSheet.qml", {{"busy", true}})},
//     {"store_page", statePage(shellViewUrl("StorePage.qml"), [] { return makeStoreState(); })},
#include "app/shell/router/navigator.h"
#include "app/shell/router/router.h"
#include "app/shell/views/confirm_dialog.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/snack_bar.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::tools {

// The window a page is drawn in: a router whose one page shows a view, and its dialogs.
class GalleryScene {
public:
    GalleryScene() = default;

    void setRouter(app::Router* router) { m_router = router; }
    [[nodiscard]] app::Router* router() const { return m_router; }
    // The context of the page, to show dialogs over it.
    [[nodiscard]] app::NavigationContext context() const;

    // What the page shows; set by a page before the window is built.
    struct View {
        QUrl source;
        QVariantMap properties;
        std::function<std::unique_ptr<QObject>()> state;
    };
    void setView(View view) { m_view = std::move(view); }
    [[nodiscard]] const View& view() const { return m_view; }

private:
    app::Router* m_router = nullptr;
    View m_view;
};

struct GalleryPage {
    QString name;
    // Runs twice: first to choose the page's view (before the window exists), then to act
    // on the shown window (open dialogs). `shown` tells which.
    std::function<void(GalleryScene& scene, bool shown)> show;
};

// A view of the gallery's own sheets (qml/ of the gallery) or of the app, on the page.
[[nodiscard]] std::function<void(GalleryScene&, bool)> viewPage(const QString& galleryFile,
                                                                 QVariantMap properties = {});
[[nodiscard]] std::function<void(GalleryScene&, bool)> statePage(QUrl view,
                                                                  std::function<std::unique_ptr<QObject>()> state,
                                                                  QVariantMap properties = {});
// A shared dialog over an empty page.
[[nodiscard]] std::function<void(GalleryScene&, bool)> dialogPage(app::MessageDialogOptions options);
// A shared dialog whose options are made when the page is shown (in the current style and
// with the texts installed).
[[nodiscard]] std::function<void(GalleryScene&, bool)> dialogPageOf(std::function<app::MessageDialogOptions()> options);
[[nodiscard]] std::function<void(GalleryScene&, bool)> confirmPage(app::ConfirmDialogOptions options);
// The same for options made when the page is shown, once the gallery's texts are in
// (options that hold translated texts).
[[nodiscard]] std::function<void(GalleryScene&, bool)> dialogPage(std::function<app::MessageDialogOptions()> make);
// A snack bar over an empty page, made when the page is shown.
[[nodiscard]] std::function<void(GalleryScene&, bool)> snackBarPage(std::function<app::SnackBarRequest()> make);
[[nodiscard]] std::function<void(GalleryScene&, bool)> progressPage(std::optional<QString> message,
                                                                     std::optional<QString> buttonLabel);

// The table, in gallery_pages.cpp.
[[nodiscard]] const std::vector<GalleryPage>& galleryPages();

[[nodiscard]] QUrl galleryViewUrl(const QString& fileName);

// Gives the app the gallery's folders: saved pictures go to <folder>/downloads.
void setGalleryOutputFolder(const QString& folder);

} // namespace velmor::tools
