// velmor-gallery <folder> [--only <part of a name>] [--shard <i>/<n>] [--text-maps] [--list]
// Renders every gallery page in both brand styles to <folder>/<page>-<style>.png. With
// --shard, only the pages whose place in the list is i modulo n (so that n processes can
// share the work; each page waits for its pictures in real time). With --text-maps, each
// picture also gets its map of texts and its ground (text_map.h), for the contrast check.
#include "tools/gallery/gallery.h"
#include "app/store/screens/store_screens_install.h"
#include "app/content/screens/ads/ad_overlay.h"
#include "tools/gallery/text_map.h"
#include "app/foundation/l10n/locale_model.h"

#include "app/shell/router/app_routes.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/shell_views_install.h"
#include "app/shell/views/snack_bar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

using namespace velmor::app;
using velmor::tools::GalleryPage;
using velmor::tools::GalleryScene;

constexpr const char* kWindowView = "qrc:/Velmor/Shell/Main.qml";

// The gallery shows the English texts of the keys the views ask for.
void installEnglishTexts()
{
    QFile file(QStringLiteral(":/velmor/gallery/en.json"));
    QJsonObject table;
    if (file.open(QIODevice::ReadOnly))
        table = QJsonDocument::fromJson(file.readAll()).object();
    shellSeams().translate = [table](const QString& key, const std::optional<QString>& defaultText) {
        const auto value = table.value(key);
        if (value.isString())
            return value.toString();
        return defaultText ? *defaultText : key;
    };
    shellSeams().translateFirst = [table](const QStringList& keys) {
        for (const QString& key : keys) {
            if (const auto value = table.value(key); value.isString())
                return value.toString();
        }
        return keys.isEmpty() ? QString() : keys.last();
    };
    shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& values) {
        return LocaleModel::fillPlaceholders(text, values);
    };
}

// Lets the event loop run for a while: dialogs open, images load, spinners start.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Whether an animation that ends by itself (a fade, a slide; not a spinner's endless turn)
// still runs anywhere under `object` (the window: overlays are not under its content item).
bool finiteAnimationRuns(const QObject* object)
{
    const auto animations = object->findChildren<QObject*>();
    for (const QObject* child : animations) {
        // A group's own animations run as long as the group does: the group says.
        if (child->inherits("QQuickAbstractAnimation") && !child->parent()->inherits("QQuickAnimationGroup")
            && child->property("running").toBool() && child->property("loops").toInt() > 0)
            return true;
    }
    return false;
}

// The picture is taken once the page's fades and slides have ended: on a busy machine a
// fixed wait caught a step's controls half faded in. An endless animation never holds it;
// a page still moving after ten seconds is drawn as it stands.
void settleAnimations(const QQuickWindow* window)
{
    QElapsedTimer timer;
    timer.start();
    while (finiteAnimationRuns(window) && timer.elapsed() < 10'000)
        settle(20);
}

bool render(const GalleryPage& page, const QString& styleName, const QDir& folder, bool textMaps)
{
    GalleryScene scene;
    page.show(scene, false);

    RouterConfig config;
    RouteDefinition route;
    route.path = QStringLiteral("/");
    route.pageBuilder = [&scene](const NavigationContext&, const RouterState&) {
        RoutePage built;
        built.view = velmor::tools::galleryViewUrl(QStringLiteral("GalleryPage.qml"));
        const auto& view = scene.view();
        built.properties = {{QStringLiteral("content"), view.source},
                            {QStringLiteral("contentProperties"), view.properties}};
        if (view.state)
            built.state = view.state();
        return built;
    };
    config.routes.push_back(std::move(route));
    config.navigatorKey = &rootNavigatorKey();
    config.observers.push_back(modalRouteObserver());
    auto router = std::make_unique<Router>(std::move(config));
    scene.setRouter(router.get());

    auto engine = std::make_unique<QQmlApplicationEngine>();
    // The app's QML modules live in the resources; the sheets import Velmor.App, which
    // imports every room's module, by name.
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->setInitialProperties({{QStringLiteral("router"), QVariant::fromValue(static_cast<QObject*>(router.get()))}});
    engine->load(QUrl(QString::fromLatin1(kWindowView)));
    auto* window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "%s: the window did not load\n", qPrintable(page.name));
        return false;
    }
    // Keyboard focus needs an active window.
    window->requestActivate();
    settle(150);
    page.show(scene, true);
    settle(400);
    settleAnimations(window);

    const QImage image = window->grabWindow();
    const QString base = folder.filePath(page.name + QLatin1Char('-') + styleName);
    const QString path = base + QStringLiteral(".png");
    bool saved = !image.isNull() && image.save(path, "PNG");
    if (!saved)
        std::fprintf(stderr, "%s: could not write %s\n", qPrintable(page.name), qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
    if (saved && textMaps && !velmor::tools::writeTextMap(window, base)) {
        std::fprintf(stderr, "%s: could not write the text map of %s\n", qPrintable(page.name), qPrintable(path));
        saved = false;
    }

    // A snack bar of this page must not show on the next one.
    snackBarQueue().clear();
    engine.reset();
    settle(20);
    router.reset();
    settle(20);
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString folderPath;
    QString only;
    bool list = false;
    bool textMaps = false;
    int shard = 0;
    int shards = 1;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--list")) {
            list = true;
        } else if (arguments[i] == QLatin1String("--text-maps")) {
            textMaps = true;
        } else if (arguments[i] == QLatin1String("--only") && i + 1 < arguments.size()) {
            only = arguments[++i];
        } else if (arguments[i] == QLatin1String("--shard") && i + 1 < arguments.size()) {
            const QStringList parts = arguments[++i].split(QLatin1Char('/'));
            bool shardOk = false;
            bool shardsOk = false;
            if (parts.size() == 2) {
                shard = parts[0].toInt(&shardOk);
                shards = parts[1].toInt(&shardsOk);
            }
            if (!shardOk || !shardsOk || shards < 1 || shard < 0 || shard >= shards) {
                std::fprintf(stderr, "--shard takes <i>/<n> with 0 <= i < n\n");
                return 2;
            }
        } else {
            folderPath = arguments[i];
        }
    }
    const auto& pages = velmor::tools::galleryPages();
    if (list) {
        for (const auto& page : pages)
            std::printf("%s\n", qPrintable(page.name));
        return 0;
    }
    if (folderPath.isEmpty()) {
        std::fprintf(stderr, "usage: velmor-gallery <folder> [--only <part of a name>] [--shard <i>/<n>] [--text-maps] [--list]\n");
        return 2;
    }
    QDir folder(folderPath);
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folderPath));
        return 2;
    }

    installShellViews();
    // The home screen's views of the rooms above it, as the app's start-up hands them in.
    installHomeAdView();
    installHomeCards();
    installEnglishTexts();
    velmor::tools::setGalleryOutputFolder(folder.path());

    int failures = 0;
    const struct {
        const char* name;
        std::unique_ptr<BrandStyle> (*make)();
    } styles[] = {
        {"brello", [] { return std::unique_ptr<BrandStyle>(std::make_unique<BrelloStyle>()); }},
        {"zorvane", [] { return std::unique_ptr<BrandStyle>(std::make_unique<ZorvaneStyle>()); }},
    };
    for (const auto& style : styles) {
        setCurrentBrandStyle(style.make());
        for (std::size_t index = 0; index < pages.size(); ++index) {
            const auto& page = pages[index];
            if (static_cast<int>(index % static_cast<std::size_t>(shards)) != shard)
                continue;
            if (!only.isEmpty() && !page.name.contains(only))
                continue;
            if (!render(page, QString::fromLatin1(style.name), folder, textMaps))
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
