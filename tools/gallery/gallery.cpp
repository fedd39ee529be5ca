/*
 * Builds the callbacks behind the gallery's table: each page helper returns a function that keeps
 * its arguments by value and later runs with the scene and `shown`. The view helpers act on the
 * first run and store a source, properties and a state factory in the scene. The dialog, snack bar
 * and progress helpers act on the second run, and the dialogs take their context from the scene
 * then. The two runs share nothing but the GalleryScene, so a router has to be set there before a
 * dialog can open over its page.
 */
#include "tools/gallery/gallery.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/views/progress_dialog.h"

namespace velmor::tools {

using namespace velmor::app;

NavigationContext GalleryScene::context() const
{
    // Without a router, or while the router has no current page, the result is an empty context
    // and not a null dereference, so a call made too early is harmless here.
    if (!m_router)
        return {};
    const auto page = m_router->currentPage();
    return page ? NavigationContext(page->navigator(), page) : NavigationContext();
}

QUrl galleryViewUrl(const QString& fileName)
{
    return QUrl(QStringLiteral("qrc:/Velmor/Gallery/qml/") + fileName);
}

std::function<void(GalleryScene&, bool)> viewPage(const QString& galleryFile, QVariantMap properties)
{
    return [galleryFile, properties](GalleryScene& scene, bool shown) {
        if (!shown)
            scene.setView({galleryViewUrl(galleryFile), properties, {}});
    };
}

std::function<void(GalleryScene&, bool)> statePage(QUrl view, std::function<std::unique_ptr<QObject>()> state,
                                                    QVariantMap properties)
{
    return [view, state, properties](GalleryScene& scene, bool shown) {
        if (!shown)
            scene.setView({view, properties, state});
    };
}

std::function<void(GalleryScene&, bool)> dialogPage(MessageDialogOptions options)
{
    return [options](GalleryScene& scene, bool shown) {
        if (shown)
            spawn(showMessageDialog(scene.context(), options));
    };
}

std::function<void(GalleryScene&, bool)> dialogPageOf(std::function<MessageDialogOptions()> options)
{
    return [options](GalleryScene& scene, bool shown) {
        if (shown)
            spawn(showMessageDialog(scene.context(), options()));
    };
}

std::function<void(GalleryScene&, bool)> confirmPage(ConfirmDialogOptions options)
{
    return [options](GalleryScene& scene, bool shown) {
        if (shown)
            spawn(showConfirmDialog(scene.context(), options));
    };
}

std::function<void(GalleryScene&, bool)> dialogPage(std::function<MessageDialogOptions()> make)
{
    return [make](GalleryScene& scene, bool shown) {
        if (shown)
            spawn(showMessageDialog(scene.context(), make()));
    };
}

std::function<void(GalleryScene&, bool)> snackBarPage(std::function<SnackBarRequest()> make)
{
    // The scene goes unused: the request goes to the shared snack bar queue, not to the page's
    // navigator.
    return [make](GalleryScene&, bool shown) {
        if (shown)
            (void)snackBarQueue().show(make());
    };
}

std::function<void(GalleryScene&, bool)> progressPage(std::optional<QString> message,
                                                       std::optional<QString> buttonLabel)
{
    return [message, buttonLabel](GalleryScene& scene, bool shown) {
        if (!shown)
            return;
        ProgressDialog progress;
        spawn(progress.show(scene.context(), message, buttonLabel));
    };
}

} // namespace velmor::tools
