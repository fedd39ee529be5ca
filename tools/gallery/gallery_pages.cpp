// Every page of the gallery, one line each: add a line to show a new view or page.
#include "tools/gallery/gallery.h"

#include "app/account/pages/devices_page_state.h"
#include "app/account/pages/login_page_state.h"
#include "app/account/pages/recover_username_page_state.h"
#include "app/account/user_model.h"
#include "app/connection/node_catalog.h"
#include "app/connection/screens/location_card_state.h"
#include "app/connection/screens/nodes_page_state.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/menus/account_menu_page.h"
#include "app/shell/menus/app_menu_page.h"
#include "app/shell/router/app_routes.h"
#include "app/startup/init_page_state.h"
#include "app/shell/views/dialog_view.h"

#include <memory>

namespace velmor::tools {

using namespace velmor::app;

namespace {

MessageDialogOptions titled(const QString& title, const QString& message)
{
    MessageDialogOptions options;
    options.title = title;
    options.message = message;
    return options;
}

MessageDialogOptions withCloseButton(MessageDialogOptions options)
{
    options.showCloseButton = true;
    return options;
}

MessageDialogOptions severalLines()
{
    MessageDialogOptions options = titled(QStringLiteral("Notices"), QStringLiteral("The service is under maintenance tonight."));
    options.moreLines = {QStringLiteral("New nodes in <b>Singapore</b> and Tokyo.</b>"),
                         QStringLiteral("Invite friends to earn points.")};
    options.textAlign.reset();
    return options;
}

MessageDialogOptions htmlLine()
{
    MessageDialogOptions options = titled(QStringLiteral("Privacy"), QStringLiteral("We keep no logs of your traffic."));
    options.moreLines = {QStringLiteral("<p>Read the <a href=\"https://help.example/privacy\">privacy policy</a> and "
                                        "<span class=\"text-danger\">delete your account</span> at any time.</p>")};
    return options;
}

MessageDialogOptions errorDialog()
{
    MessageDialogOptions options = titled(QStringLiteral("Connection failed"),
                                          QStringLiteral("Could not reach the service. Please check your network. (7400)"));
    options.topImage = DialogView::errorImage();
    return options;
}

MessageDialogOptions noticeDialog()
{
    MessageDialogOptions options =
        titled(QStringLiteral("New version"), QStringLiteral("A new version is ready to install."));
    options.topImage = DialogView::noticeIcon();
    options.fullWidthButton = true;
    options.buttonLabel = QStringLiteral("Update");
    options.notShowAgainValue = false;
    options.notShowAgainLabel = QStringLiteral("Don't show this again");
    options.onNotShowAgainChanged = [](bool) {};
    return options;
}

MessageDialogOptions twoActions()
{
    MessageDialogOptions options = withCloseButton(
        titled(QStringLiteral("Account required"), QStringLiteral("Sign up or sign in to use this feature.")));
    options.buttonLabel = QStringLiteral("Sign up");
    options.fullWidthButton = true;
    options.extraAction = MessageDialogOptions::ExtraAction{QStringLiteral("I already have an account"),
                                                            RouteValue(QStringLiteral("login"))};
    return options;
}

MessageDialogOptions customContent()
{
    MessageDialogOptions options = withCloseButton(titled(QStringLiteral("Not shown"), QStringLiteral("Not shown")));
    options.customContent = std::vector<DialogView>{
        DialogView::icon(0xE159, 60, QColor::fromRgba(0xFF4CAF50u)),
        DialogView::text(QStringLiteral("Custom content replaces the whole body of the dialog."), 18, true),
    };
    return options;
}

MessageDialogOptions longDialog()
{
    MessageDialogOptions options = titled(QStringLiteral("Terms"), QStringLiteral("Please read the terms below."));
    for (int i = 1; i <= 14; ++i)
        options.moreLines.append(QStringLiteral("Paragraph %1 of the terms of service, long enough to wrap onto a "
                                                "second line of the dialog.")
                                     .arg(i));
    return options;
}

MessageDialogOptions noButton()
{
    MessageDialogOptions options = titled(QStringLiteral("Please wait"), QStringLiteral("No button: close it from outside."));
    options.noButton = true;
    return options;
}

ConfirmDialogOptions confirmDelete()
{
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Delete account");
    options.content = {DialogView::text(QStringLiteral("Your account and its plans will be removed for good."), 16, true)};
    options.confirmLabel = QStringLiteral("Delete");
    options.confirmColor = QColor::fromRgba(0xFFF44336u);
    options.showCancel = true;
    return options;
}

ConfirmDialogOptions confirmSingle()
{
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Privacy policy");
    options.showCancel = false;
    return options;
}

std::unique_ptr<QObject> appMenuState()
{
    return std::make_unique<AppMenuPageState>(NavigationContext());
}

std::unique_ptr<QObject> accountMenuState()
{
    return std::make_unique<AccountMenuPageState>(NavigationContext());
}

// The app bar with both host buttons: a current host that is not one of the known ones.
std::unique_ptr<QObject> accountMenuOnUnknownHost()
{
    ApiHosts::setCurrent(QStringLiteral("https://test-hub.example"));
    ApiHosts::updateTestHubFlag();
    return accountMenuState();
}

std::unique_ptr<QObject> notFoundState()
{
    return std::make_unique<NotFoundPageState>(NavigationContext());
}

// The init page half-way through the start-up, with its percentage on the bar.
std::unique_ptr<QObject> initPageHalfWay()
{
    auto state = std::make_unique<InitPageState>(NavigationContext(), InitPageDependencies{}, /*autoStart=*/false);
    for (int step = 0; step < 3; ++step)
        state->advanceProgress();
    return state;
}

QCoro::Task<void> nothing()
{
    co_return;
}

QCoro::Task<void> neverDone()
{
    co_await delay(std::chrono::hours(24));
}

// The login page, empty or with a password handed over as restored.
std::unique_ptr<QObject> loginState(bool restored)
{
    LoginPageState::Dependencies dependencies;
    dependencies.reloadConfig = [] { return nothing(); };
    dependencies.reloadNodes = [] {};
    LoginRouteArgs args;
    args.prev = QStringLiteral("login");
    if (restored) {
        args.name = QStringLiteral("ann@example.com");
        args.password = QStringLiteral("restored-pass");
    }
    return std::make_unique<LoginPageState>(NavigationContext(), std::move(args), std::move(dependencies));
}

std::vector<Json> galleryDevices()
{
    return {Json{{"id", 1}, {"device", "gallery-device"}, {"device_name", "Desk"}, {"device_model", "Mac14,2"},
                 {"platform", "macos"}, {"device_os_version", "14.4"}, {"last_used", "2024-05-01 10:00:00"}},
            Json{{"id", 2}, {"device", "phone"}, {"device_name", "Phone"}, {"device_model", "iPhone15,2"},
                 {"platform", "ios"}, {"device_os_version", "17.4"}, {"last_used", "1999-12-31 10:00:00"}},
            Json{{"id", 3}, {"device", "tablet"}}};
}

// The devices page: with this device's row, a row whose unbind runs (account mode) or
// the list of a sign-in at its device limit.
std::unique_ptr<QObject> devicesState(bool loginMode)
{
    DevicesRouteArgs args;
    args.tokens = galleryDevices();
    if (loginMode)
        args.login = [](std::optional<QString>) { return neverDone(); };
    DevicesPageState::Dependencies dependencies;
    dependencies.deviceId = [] { return QStringLiteral("gallery-device"); };
    auto state = std::make_unique<DevicesPageState>(NavigationContext(), std::move(args), std::move(dependencies));
    if (!loginMode)
        state->unbind(1);
    return state;
}

enum class Lookup { List, Empty, Loading };

std::unique_ptr<QObject> recoverUsernameState(Lookup lookup)
{
    RecoverUsernamePageState::Dependencies dependencies;
    dependencies.isTablet = [] { return false; };
    dependencies.lookup = [lookup](std::function<void(const QStringList&)> onSuccess,
                                   std::function<void(std::exception_ptr)>) {
        if (lookup == Lookup::Loading)
            return neverDone();
        onSuccess(lookup == Lookup::List ? QStringList{QStringLiteral("ann_01"), QStringLiteral("bob.smith"),
                                                       QStringLiteral("c\u2022\u2022\u2022\u2022e")}
                                         : QStringList{});
        return nothing();
    };
    return std::make_unique<RecoverUsernamePageState>(NavigationContext(), RecoverUsernameRouteArgs{},
                                                      std::move(dependencies));
}

// A signed-in administrator for the pages that show what only admins see.
User galleryAdmin()
{
    User admin;
    admin.uid = QStringLiteral("1001");
    admin.name = QStringLiteral("ann");
    admin.token = QStringLiteral("gallery");
    admin.roles = QStringList{QStringLiteral("admin")};
    return admin;
}

// Region masking as the configuration turns it on or off; every page that shows regions
// says which, so no page inherits it from the one before.
void setRegionMasking(bool on)
{
    const Json config{{"config", {{"node_region_masking", on ? R"({"*": true})" : R"({"*": false})"}}}};
    if (auto notifying = RemoteConfig::apply(config, QStringLiteral("en")))
        spawn(std::move(*notifying));
}

// The gallery's node list: free, regular and vip regions, some grouped, one node disabled.
Json galleryNodeItems()
{
    Json items = Json::array();
    const auto add = [&items](const char* id, const char* type, const char* region, const char* name, bool disabled) {
        items.push_back(Json{{"id", id},         {"type", type}, {"name", name}, {"host", std::string(id) + ".nodes.test"},
                             {"ip", "10.0.0.1"}, {"port", "443"}, {"region", region}, {"provider", "bluepeak"},
                             {"isp", "rhein,nord"}, {"disable", disabled ? "true" : "false"}, {"status", "online"}});
    };
    add("1", "free", "jp_tokyo", "FREE JP 01", false);
    add("2", "free", "jp_osaka", "FREE JP 02", false);
    add("3", "free", "us", "FREE US 01", false);
    add("4", "free", "us", "FREE US 02", true);
    add("5", "regular", "hk", "VIP HK 01", false);
    add("6", "regular", "sg", "VIP SG 01", false);
    add("7", "vip", "de_berlin", "SVIP DE 01", false);
    add("8", "free_signup", "kr", "NEW KR 01", false);
    return items;
}

QCoro::Task<ReplyEnvelope> galleryNodeReply(QString path, RequestOptions /*options*/)
{
    if (path.contains(QStringLiteral("node/get")) || path.contains(QStringLiteral("nodev2")))
        co_return Json{{"data", {{"status", "ok"}, {"node_list", galleryNodeItems()}}}};
    if (path.endsWith(QStringLiteral("miscellaneous")))
        co_return Json{{"data", {{"jp_osaka", {{"weight", "1"}}}, {"jp_tokyo", {{"weight", "2"}}}, {"us", {{"weight", "3"}}}}}};
    co_return Json{{"data", {{"jp", "Japan"}, {"jp_tokyo", "Tokyo"}, {"us", "United States"}, {"hk", "Hong Kong"}}}};
}

// Every node answers at once: the admin's rows show test results.
QCoro::Task<bool> galleryNodeTest(Node node, std::function<void(const Node&)> onSuccess)
{
    node.totalMs = 80 + node.id.value_or(QString()).toInt() * 7;
    node.delayMs = 0;
    onSuccess(node);
    co_return true;
}

QCoro::Task<void> loadGalleryNodes(QPointer<NodeCatalog> catalog, bool tested)
{
    auto loading = catalog->loadNodes(NodeCatalog::LoadNodesOptions{true});
    co_await std::move(loading);
    if (!catalog || !tested)
        co_return;
    // The region's tests answer at once and leave their results on the nodes; the selection
    // opens the region's tiles.
    const NodeList us = *catalog->nodes().find(QStringLiteral("free"))->find(QStringLiteral("us"));
    spawn(catalog->chooseRegion(QStringLiteral("free"), QStringLiteral("us"), us, NavigationContext(), true));
    catalog->setSelection(NodeSelection{QStringLiteral("free"), QStringLiteral("us"), us.front()});
    catalog->notifyListeners();
}

QCoro::Task<void> noConfigReload()
{
    co_return;
}

enum class NodesShows { Tab, Admin, Masked };

// The nodes page on `tab` over a catalogue of its own (the page owns it and the account).
std::unique_ptr<QObject> nodesPageState(int tab, NodesShows shows)
{
    setRegionMasking(shows == NodesShows::Masked);
    NodeCatalog::Dependencies nodes;
    nodes.apiClient = std::make_shared<ApiClient>();
    nodes.request = galleryNodeReply;
    nodes.userModel = [] { return nullptr; };
    nodes.restoreAtCreation = false;
    nodes.choiceSpeedTest = galleryNodeTest;
    auto catalog = std::make_unique<NodeCatalog>(std::move(nodes));
    UserModel::Dependencies account;
    account.loadStoredSession = false;
    auto user = std::make_unique<UserModel>(std::move(account));
    if (shows == NodesShows::Admin)
        user->setSession(galleryAdmin());
    spawn(loadGalleryNodes(catalog.get(), shows == NodesShows::Admin));

    NodesPageState::Dependencies dependencies;
    dependencies.catalog = catalog.get();
    dependencies.userModel = user.get();
    dependencies.locale = appLocaleModel();
    dependencies.apiClient = std::make_shared<ApiClient>();
    dependencies.reloadConfig = noConfigReload;
    dependencies.countryCode = [] { return QStringLiteral("de"); };
    NodesRouteArgs args;
    args.initialTab = tab;
    auto state = std::make_unique<NodesPageState>(NavigationContext(), args, std::move(dependencies));
    state->own(std::move(user));
    state->own(std::move(catalog));
    return state;
}

QUrl connectionView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/App/connection/qml/") + QString::fromLatin1(file));
}

enum class CardShows { NothingSelected, Choosing, Free, Regular, Vip, AdminDisabled };

// A location card over a catalogue of its own (the card owns it, and the account model).
std::unique_ptr<QObject> locationCardState(CardShows shows)
{
    setRegionMasking(false);
    NodeCatalog::Dependencies nodes;
    nodes.userModel = [] { return nullptr; };
    nodes.restoreAtCreation = false;
    auto catalog = std::make_unique<NodeCatalog>(std::move(nodes));
    UserModel::Dependencies account;
    account.loadStoredSession = false;
    auto user = std::make_unique<UserModel>(std::move(account));

    const auto select = [&catalog](const char* type, const char* region) {
        Node node;
        node.type = QString::fromLatin1(type);
        node.id = QStringLiteral("1001");
        node.name = QStringLiteral("HK 01");
        node.provider = QStringLiteral("bluepeak");
        node.ispList = QStringList{QStringLiteral("rhein"), QStringLiteral("nord")};
        node.disabled = true;
        catalog->setSelection(NodeSelection{QString::fromLatin1(type), QString::fromLatin1(region), node});
    };
    switch (shows) {
    case CardShows::NothingSelected:
        break;
    case CardShows::Choosing:
        catalog->setChoosing(true);
        break;
    case CardShows::Free:
        select("free", "hk");
        break;
    case CardShows::Regular:
        select("regular", "jp_tokyo");
        break;
    case CardShows::Vip:
        select("vip", "us_west");
        break;
    case CardShows::AdminDisabled:
        user->setSession(galleryAdmin());
        select("free", "hk");
        break;
    }
    LocationCardState::Dependencies dependencies;
    dependencies.catalog = catalog.get();
    dependencies.userModel = user.get();
    dependencies.locale = appLocaleModel();
    dependencies.enabledAccessCount = [] { return std::optional<int>(0); };
    auto state = std::make_unique<LocationCardState>(NavigationContext(), std::move(dependencies));
    state->own(std::move(user));
    state->own(std::move(catalog));
    return state;
}

QUrl accountView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/App/account/qml/") + QString::fromLatin1(file));
}

} // namespace

const std::vector<GalleryPage>& galleryPages()
{
    static const std::vector<GalleryPage> pages = {
        {QStringLiteral("message_dialog_plain"), dialogPage(MessageDialogOptions{})},
        {QStringLiteral("message_dialog_title_message"),
         dialogPage(withCloseButton(titled(QStringLiteral("Done"), QStringLiteral("Your settings were saved."))))},
        {QStringLiteral("message_dialog_lines"), dialogPage(severalLines())},
        {QStringLiteral("message_dialog_html_line"), dialogPage(htmlLine())},
        {QStringLiteral("message_dialog_error"), dialogPage(errorDialog())},
        {QStringLiteral("message_dialog_notice"), dialogPage(noticeDialog())},
        {QStringLiteral("message_dialog_two_actions"), dialogPage(twoActions())},
        {QStringLiteral("message_dialog_custom"), dialogPage(customContent())},
        {QStringLiteral("message_dialog_scrolling"), dialogPage(longDialog())},
        {QStringLiteral("message_dialog_no_button"), dialogPage(noButton())},
        {QStringLiteral("confirm_dialog"), confirmPage(confirmDelete())},
        {QStringLiteral("confirm_dialog_single"), confirmPage(confirmSingle())},
        {QStringLiteral("progress_dialog"), progressPage(QStringLiteral("Testing nodes..."), std::nullopt)},
        {QStringLiteral("progress_dialog_button"), progressPage(QStringLiteral("Testing nodes..."), QStringLiteral("Stop"))},
        {QStringLiteral("views_buttons"), viewPage(QStringLiteral("ButtonsSheet.qml"))},
        {QStringLiteral("views_tiles_icons"), viewPage(QStringLiteral("TilesSheet.qml"))},
        {QStringLiteral("views_menu"), viewPage(QStringLiteral("MenuSheet.qml"))},
        {QStringLiteral("views_inputs"), viewPage(QStringLiteral("InputsSheet.qml"))},
        {QStringLiteral("views_scroll"), viewPage(QStringLiteral("ScrollSheet.qml"))},
        {QStringLiteral("html_content_view"), viewPage(QStringLiteral("HtmlContentSheet.qml"))},
        {QStringLiteral("email_completion_field"), viewPage(QStringLiteral("EmailCompletionSheet.qml"))},
        {QStringLiteral("app_menu_page"), statePage(shellViewUrl(QStringLiteral("AppMenuPage.qml")), appMenuState)},
        {QStringLiteral("account_menu_page"), statePage(shellViewUrl(QStringLiteral("AccountMenuPage.qml")), accountMenuState)},
        {QStringLiteral("screen_app_bar_host_buttons"),
         statePage(shellViewUrl(QStringLiteral("AccountMenuPage.qml")), accountMenuOnUnknownHost)},
        {QStringLiteral("not_found_page"), statePage(shellViewUrl(QStringLiteral("NotFoundPage.qml")), notFoundState)},
        {QStringLiteral("login_page"), statePage(accountView("LoginPage.qml"), [] { return loginState(false); })},
        {QStringLiteral("login_page_restored"), statePage(accountView("LoginPage.qml"), [] { return loginState(true); })},
        {QStringLiteral("devices_page"), statePage(accountView("DevicesPage.qml"), [] { return devicesState(false); })},
        {QStringLiteral("devices_page_login_limit"),
         statePage(accountView("DevicesPage.qml"), [] { return devicesState(true); })},
        {QStringLiteral("recover_username_page"),
         statePage(accountView("RecoverUsernamePage.qml"), [] { return recoverUsernameState(Lookup::List); })},
        {QStringLiteral("recover_username_page_empty"),
         statePage(accountView("RecoverUsernamePage.qml"), [] { return recoverUsernameState(Lookup::Empty); })},
        {QStringLiteral("recover_username_page_loading"),
         statePage(accountView("RecoverUsernamePage.qml"), [] { return recoverUsernameState(Lookup::Loading); })},
        {QStringLiteral("location_card_not_selected"),
         statePage(galleryViewUrl(QStringLiteral("LocationCardSheet.qml")), [] { return locationCardState(CardShows::NothingSelected); })},
        {QStringLiteral("location_card_choosing"),
         statePage(galleryViewUrl(QStringLiteral("LocationCardSheet.qml")), [] { return locationCardState(CardShows::Choosing); })},
        {QStringLiteral("location_card_free"),
         statePage(galleryViewUrl(QStringLiteral("LocationCardSheet.qml")), [] { return locationCardState(CardShows::Free); })},
        {QStringLiteral("location_card_regular"),
         statePage(galleryViewUrl(QStringLiteral("LocationCardSheet.qml")), [] { return locationCardState(CardShows::Regular); })},
        {QStringLiteral("location_card_vip"),
         statePage(galleryViewUrl(QStringLiteral("LocationCardSheet.qml")), [] { return locationCardState(CardShows::Vip); })},
        {QStringLiteral("location_card_admin_disabled"),
         statePage(galleryViewUrl(QStringLiteral("LocationCardSheet.qml")), [] { return locationCardState(CardShows::AdminDisabled); })},
        {QStringLiteral("nodes_page_free"),
         statePage(connectionView("NodesPage.qml"), [] { return nodesPageState(0, NodesShows::Tab); })},
        {QStringLiteral("nodes_page_regular"),
         statePage(connectionView("NodesPage.qml"), [] { return nodesPageState(1, NodesShows::Tab); })},
        {QStringLiteral("nodes_page_vip"),
         statePage(connectionView("NodesPage.qml"), [] { return nodesPageState(2, NodesShows::Tab); })},
        {QStringLiteral("nodes_page_admin_nodes"),
         statePage(connectionView("NodesPage.qml"), [] { return nodesPageState(0, NodesShows::Admin); })},
        {QStringLiteral("nodes_page_admin_signup_tab"),
         statePage(connectionView("NodesPage.qml"), [] { return nodesPageState(3, NodesShows::Admin); })},
        {QStringLiteral("nodes_page_masked"),
         statePage(connectionView("NodesPage.qml"), [] { return nodesPageState(0, NodesShows::Masked); })},
        {QStringLiteral("init_page"), statePage(QUrl(QStringLiteral("qrc:/Velmor/App/startup/qml/InitPage.qml")), initPageHalfWay)},
    };
    return pages;
}

} // namespace velmor::tools
