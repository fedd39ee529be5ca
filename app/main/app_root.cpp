/*
 * Ties the app's rooms together in two steps. installAppHooks sets the hooks that need no root,
 * then the AppRoot constructor makes the models one after another, publishes each through an
 * app-wide raw pointer, hooks it up and builds the router once they all exist. The hooks set here
 * over the language model and the node catalogue outlive a root, so they hold a QPointer and fall
 * back to a plain answer when the model is gone. Platform links enter through startLinkIntake: the
 * launching link is kept as pending, later ones go to onAppLinkReceived. The destructor takes the
 * models down in the reverse order.
 */
#include "app/main/app_root.h"

#include "app/account/screens/account_pages_install.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/main/connection_hooks.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/model/region_choice.h"
#include "app/connection/screens/nodes_page_state.h"
#include "app/main/content_hooks.h"
#include "app/content/screens/ads/ad_overlay.h"
#include "app/content/screens/notices/home_notice_hooks.h"
#include "app/content/screens/help/help_screens_install.h"
#include "app/content/screens/settings/settings_pages.h"
#include "app/content/screens/staff/about_page.h"
#include "app/content/screens/tours/tour_show.h"
#include "app/content/screens/topsites/top_sites_page.h"
#include "app/content/screens/routing/routing_mode_page.h"
#include "app/content/screens/web/web_page_state.h"
#include "app/shell/desktop/app_context.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/main/background_tasks.h"
#include "app/shell/desktop/desktop_seams.h"
#include "app/main/tray_listener.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/l10n/toolkit_translations.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/storage_failures.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/host_hooks/host_hooks.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/recovery/recovery_seams.h"
#include "app/recovery/update_popup.h"
#include "app/shell/screens/menu_seams.h"
#include "app/shell/views/texts_notifier.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/router.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/views/shell_views_install.h"
#include "app/shell/views/snack_bar.h"
#include "app/startup/app_links.h"
#include "app/startup/init_page_state.h"
#include "app/startup/startup_hooks.h"
#include "app/main/store_hooks.h"
#include "app/store/model/access_model.h"
#include "app/store/model/store_model.h"
#include "app/store/records/store_records_install.h"
#include "velmor/engine/plugins/app_links.h"

#include <QUrl>

namespace velmor::app {

namespace {

// Long enough to read a sentence of two lines.
constexpr std::chrono::milliseconds kStorageNoticeDuration{6000};

// The account model's services, with the tunnel it switches off and signs guests with.
UserModel::Dependencies userModelDependencies()
{
    UserModel::Dependencies dependencies = UserModel::fromServiceLocator();
    // Both the root's account model and the one of a background run are built from these, so a
    // change here reaches both.
    dependencies.connection = serviceLocator().get<ConnectionController>();
    return dependencies;
}

// One resolver serves the shell's and the desktop's hook. The pattern is taken by value because
// the coroutine may still need it after the caller's text is gone.
QCoro::Task<QString> brandAssetPath(QString pattern)
{
    auto resolving = appIconAssetPath(std::move(pattern));
    QString path = co_await std::move(resolving);
    co_return path;
}

// The language model behind the shell's and the desktop's translation hooks.
void connectShellToLocale(QPointer<LocaleModel> model)
{
    ShellSeams& shell = shellSeams();
    shell.translate = [model](const QString& key, const std::optional<QString>& defaultText) {
        // With the model gone the default text is shown, and without a default the key itself, so
        // the caller gets some text to draw.
        if (!model)
            return defaultText.value_or(key);
        TranslateOptions options;
        options.defaultText = defaultText;
        return model->translate(key, options);
    };
    shell.translateFirst = [model](const QStringList& keys) {
        // The last key is the fallback, as in the desktop's version below; an empty list gives an
        // empty text.
        return model ? model->translateFirst(keys) : (keys.isEmpty() ? QString() : keys.last());
    };
    shell.fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
        return LocaleModel::fillPlaceholders(text, args);
    };
    shell.appIconAssetPath = brandAssetPath;
    // The value as the configuration holds it (a text, or null), as the shell's readers
    // take its text form; decoding it as JSON would lose every plain text.
    shell.remoteConfigValue = [](const QString& key) -> std::optional<Json> {
        const Json& values = RemoteConfig::values();
        const auto it = values.find(toUtf8String(key));
        // A key that is absent gives no value, while a key that holds null gives a JSON null;
        // readers can tell the two apart.
        if (it == values.end())
            return std::nullopt;
        return *it;
    };

    DesktopSeams& desktop = desktopSeams();
    desktop.translate = [model](const QString& key, const PlaceholderValues& args,
                                const std::optional<QString>& defaultText) {
        if (!model)
            return defaultText.value_or(key);
        TranslateOptions options;
        options.defaultText = defaultText;
        // Unlike the shell's hook, the desktop's passes the placeholder values along, so the text
        // comes back already filled.
        options.args = args;
        return model->translate(key, options);
    };
    desktop.translateFirst = [model](const QStringList& keys, const PlaceholderValues& args) {
        if (!model)
            return keys.isEmpty() ? QString() : keys.last();
        TranslateOptions options;
        options.args = args;
        return model->translateFirst(keys, options);
    };
    desktop.appName = [model] { return model ? model->appName() : QString(); };
    desktop.appIconAssetPath = brandAssetPath;
    // Both lists are read at each call, so a host found or saved later counts without setting the
    // hook again. The match is on the exact host text.
    desktop.isKnownHost = [](const QString& host) {
        return ApiHosts::workingHosts().contains(host) || ApiHosts::savedHosts().contains(host);
    };
}

void connectDesktopToNodes(QPointer<NodeCatalog> catalog)
{
    desktopSeams().selectedRegion = [catalog]() -> std::optional<QString> {
        // A missing catalogue and a catalogue with nothing chosen look the same to the desktop: no
        // region.
        if (!catalog || !catalog->hasSelection())
            return std::nullopt;
        return catalog->selectedRegion();
    };
    desktopSeams().regionName = [catalog](const QString& region) {
        // Without a catalogue the region's code stands in for its name.
        return catalog ? catalog->regionName(region) : region;
    };
}

QCoro::Task<void> waitForStoredSession(QPointer<UserModel> model)
{
    // A model that is already gone counts as loaded, so the caller's wait ends at once.
    if (!model)
        co_return;
    auto loading = model->storedSessionLoaded();
    co_await std::move(loading);
}

// A background run has no app root: it makes the models it needs itself.
void connectBackgroundRuns()
{
    BackgroundSeams& background = backgroundSeams();
    background.loadSavedHostLists = [] { return ApiHosts::loadSavedHostLists(); };
    background.savedHosts = [] { return ApiHosts::savedHosts(); };
    // The void pointer still destroys a LocaleModel properly, because a shared_ptr keeps the
    // deleter it was made with. The caller need not know the type, only hold the pointer for as
    // long as the model is wanted.
    background.createLocaleModel = []() -> std::shared_ptr<void> { return std::make_shared<LocaleModel>(); };
    background.createUserModel = [] {
        auto model = std::make_shared<UserModel>(userModelDependencies());
        // The two functions watch the model through a QPointer and do not own it; only
        // account.model keeps it alive. Once the last copy of the account is dropped, hasRole
        // answers false and loadStoredSession has nothing to wait for.
        QPointer<UserModel> pointer(model.get());
        HeadlessAccount account;
        account.loadStoredSession = [pointer] { return waitForStoredSession(pointer); };
        account.hasRole = [pointer](const QString& role) { return pointer && pointer->hasRole(role); };
        account.model = model;
        return account;
    };
}

// The shell's snack bar is the transient message of the rooms built before it.
void connectSnackBar()
{
    // The snack bar needs no place in the view tree, so the context is ignored, and its result is
    // dropped.
    desktopSeams().showTransientMessage = [](const NavigationContext&, const QString& text,
                                             std::chrono::milliseconds duration) { (void)showSnackBar(text, duration); };
    localeSeams().showSnackBar = [](const QString& text, std::chrono::milliseconds duration) {
        (void)showSnackBar(text, duration);
    };
    // A store that cannot write (a full disk) is said once; the app goes on with what it holds.
    // l10n-keys: storage_write_failed
    setStorageFailureNotice([] {
        // Looked up when the notice is shown, not when it is set: no translator is installed until
        // the root exists, and a failure before that shows the bare key.
        const auto& translate = shellSeams().translate;
        const QString key = QStringLiteral("storage_write_failed");
        (void)showSnackBar(translate ? translate(key, std::nullopt) : key, kStorageNoticeDuration);
    });
}

// A language change renews the desktop's window title and tray menu.
void connectDesktopToLocale()
{
    LocaleSeams& locale = localeSeams();
    // The name is read at once from the model that changed; the update itself is spawned, so the
    // language change does not wait for the desktop.
    locale.updateWindowTitle = [](LocaleModel& model) { spawn(updateWindowTitle(model.appName())); };
    locale.updateTrayMenu = [](LocaleModel&) { spawn(updateTrayMenu()); };
}

void onAppLink(QPointer<AppRoot> root, const QString& link)
{
    // The subscription may still deliver a link after the root is gone; such a link is dropped.
    if (root)
        spawn(onAppLinkReceived(QUrl(link)));
}

} // namespace

void installAppHooks()
{
    // Route extras may hold store records: their kinds come before anything reads one.
    installStoreRecords();
    installShellViews();
    installHostHooks();
    installMenuHooks();
    installRecoveryHooks();
    installStartupHooks();
    installInitPage();
    installContentHooks();
    registerBackgroundEntryPoints();
    installWebPages();
    installAdHooks();
    installTourHooks();
    installHomeNoticeHooks();
    installUpdateHooks();
    installRoutingPages();
    installSettingsPages();
    installStaffScreens();
    installHelpScreens();
    installTopSitesPages();
    connectSnackBar();
    connectDesktopToLocale();
    connectBackgroundRuns();
    // The reader asks AppContext on each call and holds no copy, so an id that is set later is
    // seen too. It is in place before the brand style is refreshed.
    setBrandAppIdReader([] { return AppContext::appId(); });
    refreshBrandStyle();
    // A context can exist whose view has already left the tree, so having one is not enough: it
    // must also be mounted.
    configSeams().hasViewContext = [] {
        const std::optional<NavigationContext> context = rootNavigatorKey().currentContext();
        return context && context->mounted();
    };
}

// The order matters: each model is made, then published, then given to the install functions that
// take it by reference, and the router comes after all of them because its pages read them.
// Services are looked up in the locator, so they have to be registered before a root is made.
AppRoot::AppRoot(engine::plugins::AppLinks* links, QObject* parent)
    : QObject(parent)
    , m_links(links)
{
    ServiceLocator& locator = serviceLocator();

    LocaleModel::Options localeOptions;
    // Puts off the built-in tables of the other languages; afterFirstFrame makes up for it, so
    // whoever shows the window has to call that.
    localeOptions.otherTablesLater = true;
    m_locale = std::make_unique<LocaleModel>(std::move(localeOptions));
    setAppLocaleModel(m_locale.get());
    // The pointer turns into a QPointer here, which is what lets these hooks survive the model.
    connectShellToLocale(m_locale.get());
    if (const auto api = locator.get<ApiClient>()) {
        connectLocale(*api);
        connectRemoteConfig(*api);
    }
    // Relays one signal to the other, so a language change also announces a new title.
    connect(m_locale.get(), &LocaleModel::changed, this, &AppRoot::shellChanged);
    // The toolkit's dialogs (the file dialog of "save as") speak the chosen language too.
    m_toolkitTexts = std::make_unique<ToolkitTranslations>();
    // Applied once by hand, since the signal connected below reports only later changes.
    m_toolkitTexts->apply(locale());
    connect(m_locale.get(), &LocaleModel::changed, this, [this] { m_toolkitTexts->apply(locale()); });
    // Every live view reads its texts again in the new language.
    connect(m_locale.get(), &LocaleModel::changed, &shellTextsNotifier(), &ShellTextsNotifier::textsChanged);
    // The tray was set up before the brand's assets could be resolved: give it (and the
    // window) the brand's icon now.
    spawn(updateTrayIcon());
    // The tunnel's speed limits and TLS mode fall back to the configuration's values.
    if (const auto controller = locator.get<ConnectionController>())
        controller->setRemoteValueReader([](const QString& key) { return RemoteConfig::value(key); });

    m_user = std::make_unique<UserModel>(userModelDependencies());
    setAppUserModel(m_user.get());
    installAccountHooks(*m_user);
    installAccountPageHooks();
    installHomePageHooks();

    m_nodes = std::make_unique<NodeCatalog>(NodeCatalog::fromServiceLocator());
    setAppNodeCatalog(m_nodes.get());
    installNodeHooks(*m_nodes);
    installNodeChoiceHooks(*m_nodes);
    installConnectionScreens();
    connectDesktopToNodes(m_nodes.get());
    // The controller comes from the locator and is not owned by the root, unlike the models around
    // it.
    installConnectionHooks(locator.get<ConnectionController>());

    m_store = std::make_unique<StoreModel>(StoreModel::fromServiceLocator());
    setAppStoreModel(m_store.get());
    m_accesses = std::make_unique<AccessModel>(AccessModel::fromServiceLocator());
    setAppAccessModel(m_accesses.get());
    installStoreModelHooks(*m_store, *m_accesses);
    installStoreHooks(*m_accesses);

    m_router = createAppRouter();

    // The intake gets a guarded pointer because it can still be waiting for the launching link
    // when the root is destroyed.
    spawn(startLinkIntake(QPointer<AppRoot>(this), links));
    // Each root starts with this flag cleared. The write is not awaited, so a reader right after
    // the constructor may still find the stored value of the previous run.
    if (const auto preferences = locator.get<Preferences>())
        spawn(preferences->setBool(QStringLiteral("lastInterstitialAdOpened"), false));
}

// Each app-wide pointer is cleared before its model is destroyed, so nothing that runs during the
// teardown can fetch a dying model. A new model belongs here in the reverse of its place in the
// constructor.
AppRoot::~AppRoot()
{
    // 0 means that no subscription was made, as when there is no links service. The service is
    // used here, so it must outlive the root.
    if (m_links && m_linkSubscription != 0)
        m_links->cancel(m_linkSubscription);
    // The router's pages read the models; they go first.
    m_router.reset();
    setAppAccessModel(nullptr);
    m_accesses.reset();
    setAppStoreModel(nullptr);
    m_store.reset();
    setAppNodeCatalog(nullptr);
    m_nodes.reset();
    setAppUserModel(nullptr);
    m_user.reset();
    setAppLocaleModel(nullptr);
    m_locale.reset();
}

QCoro::Task<void> AppRoot::startLinkIntake(QPointer<AppRoot> self, engine::plugins::AppLinks* links)
{
    if (!self || !links)
        co_return;
    // Subscribed before the launching link is asked for, so a link that arrives during that wait
    // is not missed. The id is stored for the destructor to cancel.
    self->m_linkSubscription = links->subscribe([self](const QString& link) { onAppLink(self, link); });
    auto asking = links->initialLink();
    const std::optional<QString> initial = co_await std::move(asking);
    // An empty launching link is none: the start link stays "/".
    if (self && initial && !initial->isEmpty())
        setPendingAppLink(QUrl(*initial));
}

QString AppRoot::title() const
{
    return m_locale ? m_locale->appName() : QString();
}

// The split is at the first "_": "en" has none and "_hans" has an empty language, so both give
// English, while "pt_BR" goes on to QLocale as "pt_BR".
QLocale AppRoot::localeOf(const QString& languageCode)
{
    const qsizetype split = languageCode.indexOf(QLatin1Char('_'));
    if (split <= 0)
        return QLocale(QLocale::English);
    const QString language = languageCode.left(split);
    const QString country = languageCode.mid(split + 1);
    // "hans" names a script and not a country, so this locale is put together from its parts
    // instead of being parsed from the text.
    if (language == QLatin1String("zh") && country == QLatin1String("hans"))
        return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    return QLocale(language + QLatin1Char('_') + country);
}

void AppRoot::afterFirstFrame()
{
    if (m_locale)
        m_locale->loadOtherBuiltInTables();
}

QLocale AppRoot::locale() const
{
    // Without a model the code is empty, which localeOf turns into English.
    return localeOf(m_locale ? m_locale->language() : QString());
}

} // namespace velmor::app
