// Every page of the gallery, one line each: add a line to show a new view or page.
#include "tools/gallery/gallery.h"

#include <QDir>

#include "app/account/screens/code_request_page_state.h"
#include "app/account/screens/account_deletion_flow.h"
#include "app/account/screens/account_manage_page_state.h"
#include "app/account/screens/account_page_state.h"
#include "app/account/screens/email_edit_section.h"
#include "app/account/screens/password_reset_section.h"
#include "app/account/screens/phone_edit_section.h"
#include "app/account/screens/completion_page_state.h"
#include "app/account/screens/devices_page_state.h"
#include "app/content/model/notifications/notification_service.h"
#include "app/foundation/config/remote_config.h"
#include "app/account/screens/login_page_state.h"
#include "app/account/screens/plan_expired_dialog.h"
#include "app/account/screens/recover_username_page_state.h"
#include "app/content/screens/ads/ad_view_state.h"
#include "app/content/screens/ads/root_overlay.h"
#include "app/content/screens/notices/home_popup.h"
#include "app/content/screens/notices/notice_popup.h"
#include "app/content/model/update/update_check.h"
#include "app/recovery/update_popup.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/node_catalog.h"
#include "app/connection/screens/location_card_state.h"
#include "app/connection/screens/nodes_page_state.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/content/screens/web/web_page_state.h"
#include "app/content/search/web_search_box.h"
#include "app/content/screens/messages/in_app_message_page.h"
#include "app/content/screens/routing/routing_mode_page.h"
#include "app/content/screens/settings/settings_pages.h"
#include "app/content/screens/staff/about_page.h"
#include "app/content/screens/staff/diagnostics_page.h"
#include "app/content/screens/topsites/top_sites_page.h"
#include "app/connection/model/country_selection.h"
#include "app/foundation/text/iso8601.h"
#include "app/account/screens/remaining_time_view_state.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/connection/screens/home_dialogs.h"
#include "app/connection/screens/home_page_state.h"
#include "app/connection/screens/home_seams.h"
#include "app/foundation/storage/preferences.h"
#include "velmor/engine/engine.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/screens/account_menu_page.h"
#include "app/shell/screens/app_menu_page.h"
#include "app/shell/router/app_routes.h"
#include "app/startup/init_page_state.h"
#include "app/shell/views/dialog_view.h"
#include "app/store/screens/payment_pending_page_state.h"
#include "app/store/screens/payment_status_page_state.h"
#include "app/store/screens/store_page_state.h"
#include "app/store/screens/coupon_entry_state.h"
#include "app/store/screens/payment_method_sheet.h"
#include "app/store/screens/plan_card.h"
#include "app/store/model/access_model.h"
#include "app/store/model/plan_lists.h"
#include "app/store/screens/my_plans_page_state.h"
#include "app/store/screens/plan_upgrade_page_state.h"
#include "app/store/screens/iap_store_view_state.h"
#include "standins/store/standin_store.h"
#include "app/store/screens/agent_page_state.h"
#include "app/store/screens/gift_code_page_state.h"
#include "app/store/screens/refer_page_state.h"
#include "app/store/screens/share_poster_page_state.h"
#include "app/store/screens/share_history_page_state.h"
#include "app/store/screens/share_page_state.h"
#include "app/store/screens/coupon_center_page_state.h"
#include "app/store/model/rewards_calls.h"
#include "app/store/screens/plan_upgrade_views.h"
#include "app/store/screens/subscription_card_state.h"
#include "app/store/screens/check_in_card_state.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/shell/desktop/app_context.h"
#include "app/content/screens/tours/tour_overlay.h"
#include "app/content/screens/bookmarks/bookmarks_section.h"
#include "app/content/screens/bookmarks/top_sites_header.h"
#include "app/content/model/help/faq.h"
#include "app/content/screens/help/backup_domain.h"
#include "app/content/screens/help/faq_page.h"
#include "app/content/screens/help/help_menu_pages.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/html/cached_image.h"
#include "velmor/engine/plugins/image_cache.h"
#include "app/store/screens/poster_view_state.h"
#include "app/shell/views/image_capture.h"
#include "app/shell/views/share_actions.h"
#include "app/foundation/services/service_environment.h"
#include "velmor/engine/plugins/directories.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QFile>
#include <QQmlPropertyMap>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <map>
#include <memory>

namespace velmor::tools {

using namespace velmor::app;

namespace {

// Base of the sample message dialogs below: it sets title and message and leaves the other options
// at their defaults, so a sample states just what makes it differ. The texts are literals, which
// is why samples built on it can be made while the table is being built.
MessageDialogOptions titled(const QString& title, const QString& message)
{
    MessageDialogOptions options;
    options.title = title;
    options.message = message;
    return options;
}

// Takes the options by value and hands the changed copy back, so it can wrap another builder in
// one expression, as twoActions does with titled(), without touching an object of the caller.
MessageDialogOptions withCloseButton(MessageDialogOptions options)
{
    options.showCloseButton = true;
    return options;
}

MessageDialogOptions severalLines()
{
    // The first line of the body is the message, and the two entries of moreLines follow it, which
    // makes three lines. The markup is in the second one, so plain and marked-up lines stand
    // together in one picture.
    MessageDialogOptions options = titled(QStringLiteral("Notices"), QStringLiteral("The service is under maintenance tonight."));
    options.moreLines = {QStringLiteral("New nodes in <b>Singapore</b> and Tokyo.</b>"),
                         QStringLiteral("Invite friends to earn points.")};
    // textAlign is optional. Clearing it drops whatever alignment the options start with, so the
    // dialog is drawn here without an explicit one.
    options.textAlign.reset();
    return options;
}

MessageDialogOptions htmlLine()
{
    // The message is plain text, while the extra line is a whole HTML paragraph with a link and a
    // span that carries a class. severalLines covers inline bold; this sample covers block markup,
    // links and classes.
    MessageDialogOptions options = titled(QStringLiteral("Privacy"), QStringLiteral("We keep no logs of your traffic."));
    options.moreLines = {QStringLiteral("<p>Read the <a href=\"https://help.example/privacy\">privacy policy</a> and "
                                        "<span class=\"text-danger\">delete your account</span> at any time.</p>")};
    return options;
}

MessageDialogOptions errorDialog()
{
    // The number in brackets is part of the literal message. No error code is passed separately,
    // so changing the options' handling of codes would not change this picture.
    MessageDialogOptions options = titled(QStringLiteral("Connection failed"),
                                          QStringLiteral("Could not reach the service. Please check your network. (7400)"));
    // The table calls errorDialog() while it is being built, so the picture is asked for at that
    // moment, once, and not on the page's shown run.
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
    // The check box starts unticked and its handler drops the change, because a sample has no
    // setting to store. homePopup shows the ticked case.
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
    // The extra action pairs a label with a RouteValue, here the name of the login route, and not
    // with a callback. The picture shows the label; nothing in the gallery follows the value.
    options.extraAction = MessageDialogOptions::ExtraAction{QStringLiteral("I already have an account"),
                                                            RouteValue(QStringLiteral("login"))};
    return options;
}

// Button labels too long for one line, in a translation that runs long.
MessageDialogOptions longButtonLabels()
{
    // Title and message are those of twoActions, so a comparison of the two pictures shows what
    // the long labels do to the buttons. The close mark is left out here.
    MessageDialogOptions options = titled(QStringLiteral("Account required"),
                                          QStringLiteral("Sign up or sign in to use this feature."));
    options.buttonLabel = QStringLiteral("Create a new account with your e-mail address and start right away");
    options.fullWidthButton = true;
    // The second label is longer still than the main button's, so that both the full-width button
    // and the action below it have to cope with text that does not fit one line.
    options.extraAction = MessageDialogOptions::ExtraAction{
        QStringLiteral("I already have an account and would rather sign in with it on this device"),
        RouteValue(QStringLiteral("login"))};
    return options;
}

MessageDialogOptions customContent()
{
    // Title and message both read "Not shown" on purpose: if either appears in the picture, the
    // custom content has failed to replace the dialog's body.
    MessageDialogOptions options = withCloseButton(titled(QStringLiteral("Not shown"), QStringLiteral("Not shown")));
    // Engaging customContent is what switches the body. It holds two views in the order they are
    // drawn, an icon and a bold text; the colour is given as ARGB, so the leading FF makes it
    // opaque.
    options.customContent = std::vector<DialogView>{
        DialogView::icon(0xE159, 60, QColor::fromRgba(0xFF4CAF50u)),
        DialogView::text(QStringLiteral("Custom content replaces the whole body of the dialog."), 18, true),
    };
    return options;
}

MessageDialogOptions longDialog()
{
    // Needs more text than the dialog has room for, so that the picture shows the scrolling body.
    // The loop adds paragraphs 1 to 14, numbered in the text, so a reader can tell from the
    // picture how far down the visible part reaches.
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
    // Removes the dialog's button altogether, which differs from leaving buttonLabel unset as
    // titled() does. No close mark is added either, so this is the barest form of the dialog.
    options.noButton = true;
    return options;
}

// The home popup with its check box ticked and a link that cannot be opened.
MessageDialogOptions homePopup()
{
    // The table passes homePopup itself and not its result, which selects the dialogPage overload
    // that builds the options on the shown run. The last argument receives changes of the check
    // box and drops them.
    return homePopupDialogOptions(QStringLiteral("<p>Maintenance tonight from <b>01:00</b> to 03:00 UTC. "
                                                 "Connections may drop for a few minutes.</p>"),
                                  /*linkOpens=*/false, /*notShowAgain=*/true, [](bool) {});
}

// The shop popup with a link that opens: the redirect button and the close mark.
MessageDialogOptions shopPopup()
{
    // Like homePopup, this is handed to the table as a function and runs when the page is shown.
    // The sale text is a literal, so it reads the same whatever texts are installed.
    return noticeDialogOptions(QStringLiteral("notice_store_title"),
                               QStringLiteral("Spring sale: 30% off every yearly plan until Sunday."), /*linkOpens=*/true);
}

ConfirmDialogOptions confirmDelete()
{
    // The full form of the confirm dialog: content, a coloured confirm button and a cancel button.
    // confirmLongLabels starts from this result, so a change here shows in both pictures.
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Delete account");
    // Assigns a list with one DialogView, replacing whatever the options held. The arguments after
    // the text match those of customContent: a size, then bold.
    options.content = {DialogView::text(QStringLiteral("Your account and its plans will be removed for good."), 16, true)};
    options.confirmLabel = QStringLiteral("Delete");
    options.confirmColor = QColor::fromRgba(0xFFF44336u);
    options.showCancel = true;
    return options;
}

ConfirmDialogOptions confirmLongLabels()
{
    // Starts from confirmDelete so that title, content and colour stay equal and the labels are
    // the one difference. It relies on showCancel being true there; without it the long cancel
    // label would have no button to appear on.
    ConfirmDialogOptions options = confirmDelete();
    options.confirmLabel = QStringLiteral("Delete the account and every plan it holds for good");
    options.cancelLabel = QStringLiteral("Keep the account and go back to the settings page");
    return options;
}

ConfirmDialogOptions confirmSingle()
{
    // The opposite case to confirmDelete: no content, no own labels and no cancel button, so what
    // is left of the dialog is its title and the default confirm button.
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Privacy policy");
    options.showCancel = false;
    return options;
}

std::unique_ptr<QObject> appMenuState()
{
    // The state is built with an empty NavigationContext, one without navigator or page. That is
    // enough to draw the menu; the gallery does not follow its entries. The other page states
    // below are made the same way.
    return std::make_unique<AppMenuPageState>(NavigationContext());
}

std::unique_ptr<QObject> accountMenuState()
{
    return std::make_unique<AccountMenuPageState>(NavigationContext());
}

// The app bar with both host buttons: a current host that is not one of the known ones.
std::unique_ptr<QObject> accountMenuOnUnknownHost()
{
    // updateTestHubFlag() takes no argument, so it has to come after setCurrent() to see the new
    // host. Both change static state of ApiHosts, which outlasts this page: a page shown later
    // finds this host unless, like diagnosticsPanelState, it sets one itself.
    ApiHosts::setCurrent(QStringLiteral("https://test-hub.example"));
    ApiHosts::updateTestHubFlag();
    // Reuses the account menu's state unchanged. The difference in the picture comes from the host
    // set above, not from the state object, so the host must be set before the state is made.
    return accountMenuState();
}

std::unique_ptr<QObject> notFoundState()
{
    return std::make_unique<NotFoundPageState>(NavigationContext());
}

// The init page half-way through the start-up, with its percentage on the bar.
std::unique_ptr<QObject> initPageHalfWay()
{
    // autoStart is false, so the start-up does not run by itself and cannot move the bar while the
    // picture is taken. The empty dependencies fit that: the page is moved on by hand below.
    auto state = std::make_unique<InitPageState>(NavigationContext(), InitPageDependencies{}, /*autoStart=*/false);
    // Three steps are taken through the same method that moves the bar in a start-up, so the
    // percentage shown is the one the page computes for three steps, not a figure written here.
    for (int step = 0; step < 3; ++step)
        state->advanceProgress();
    return state;
}

// For dependencies that must return a task but have nothing to do. The co_return is needed
// although the body is empty: it is what makes this function a coroutine with a task to return.
QCoro::Task<void> nothing()
{
    co_return;
}

// Waits 24 hours, far longer than a picture takes, so a caller that awaits it stays in its busy
// state. recoverUsernameState uses this to show a running lookup.
QCoro::Task<void> neverDone()
{
    co_await delay(std::chrono::hours(24));
}

// The login page, empty or with a password handed over as restored.
std::unique_ptr<QObject> loginState(bool restored)
{
    // Both reloads are replaced by functions that do nothing, so the page can be built and drawn
    // without a request for the configuration or the nodes.
    LoginPageState::Dependencies dependencies;
    dependencies.reloadConfig = [] { return nothing(); };
    dependencies.reloadNodes = [] {};
    LoginRouteArgs args;
    args.prev = QStringLiteral("login");
    // A restored sign-in differs from an empty page just in these two arguments. The page gets
    // them as a route would hand them over, so its own code fills the fields.
    if (restored) {
        args.name = QStringLiteral("ann@example.com");
        args.password = QStringLiteral("restored-pass");
    }
    // Arguments and dependencies are moved into the state, which keeps them; the local variables
    // must not be read after this line.
    return std::make_unique<LoginPageState>(NavigationContext(), std::move(args), std::move(dependencies));
}

std::vector<Json> galleryDevices()
{
    // This device runs a system whose version names it: it shows by that name alone.
    return {Json{{"id", 1}, {"device", "gallery-device"}, {"device_name", "Desk"}, {"device_model", "x86_64"},
                 {"platform", "macos"}, {"device_os_version", "Debian GNU/Linux 12"}, {"last_used", "2024-05-01 10:00:00"}},
            Json{{"id", 4}, {"device", "laptop"}, {"device_name", "Laptop"}, {"device_model", "Mac14,2"},
                 {"platform", "macos"}, {"device_os_version", "14.4"}, {"last_used", "2024-04-01 10:00:00"}},
            Json{{"id", 2}, {"device", "phone"}, {"device_name", "Phone"}, {"device_model", "iPhone15,2"},
                 {"platform", "ios"}, {"device_os_version", "17.4"}, {"last_used", "1999-12-31 10:00:00"}},
            Json{{"id", 3}, {"device", "tablet"}}};
}

// The devices page: with this device's row, a row whose unbind runs (account mode) or
// the list of a sign-in at its device limit.
std::unique_ptr<QObject> devicesState(bool loginMode)
{
    // Both modes get the same four rows, so the two pictures differ by what the page makes of its
    // mode and not by the data.
    DevicesRouteArgs args;
    args.tokens = galleryDevices();
    // Setting args.login is what puts the page in sign-in mode; left unset, the page manages the
    // account's devices. The task it returns does not finish within a run, so a sign-in started
    // here would stay pending.
    if (loginMode)
        args.login = [](std::optional<QString>) { return neverDone(); };
    DevicesPageState::Dependencies dependencies;
    // Must equal the "device" value of the first row in galleryDevices(), since that match is how
    // a row can be told to be this device.
    dependencies.deviceId = [] { return QStringLiteral("gallery-device"); };
    auto state = std::make_unique<DevicesPageState>(NavigationContext(), std::move(args), std::move(dependencies));
    // The 1 is the id of the first row, the one for this device. The call comes after construction
    // because it acts on the state's own rows, and it leaves that row with its unbind under way.
    if (!loginMode)
        state->unbind(1);
    return state;
}

// How the lookup of recoverUsernameState ends: with three names, with none, or not at all while
// the picture is taken.
enum class Lookup { List, Empty, Loading };

std::unique_ptr<QObject> recoverUsernameState(Lookup lookup)
{
    RecoverUsernamePageState::Dependencies dependencies;
    dependencies.isTablet = [] { return false; };
    // The lookup answers through a callback and also returns a task, and the page sees both. The
    // error callback has no name because no scene fails. `lookup` is captured by value, so the
    // function stays valid after recoverUsernameState has returned.
    dependencies.lookup = [lookup](std::function<void(const QStringList&)> onSuccess,
                                   std::function<void(std::exception_ptr)>) {
        // Returns before onSuccess is called. An empty list would count as an answer, so the
        // loading scene must neither call back nor finish its task.
        if (lookup == Lookup::Loading)
            return neverDone();
        // onSuccess runs before the task is returned, so the names are in as soon as the page
        // makes the call. The third name carries bullet characters in its middle, the form of a
        // masked name; Empty passes a list without entries.
        onSuccess(lookup == Lookup::List ? QStringList{QStringLiteral("ann_01"), QStringLiteral("bob.smith"),
                                                       QStringLiteral("c\u2022\u2022\u2022\u2022e")}
                                         : QStringList{});
        return nothing();
    };
    return std::make_unique<RecoverUsernamePageState>(NavigationContext(), RecoverUsernameRouteArgs{},
                                                      std::move(dependencies));
}

// The permission dialog with the English table's texts.
MessageDialogOptions notificationPermission(const QString& settingsLink)
{
    // Passes its own translation function, so the dialog can be built while the table is, before
    // the gallery's texts are installed. settingsLink goes through unchanged: the table gives it
    // once empty and once filled, which makes the two pictures.
    return notificationPermissionDialogOptions(settingsLink, [](const QString& key) {
        // The table is static, so it is filled on the first call of this lambda and shared by both
        // permission pages.
        static const QHash<QString, QString> english = {
            {QStringLiteral("notification_permission_dialog_title"), QStringLiteral("Allow notifications")},
            {QStringLiteral("notification_permission_dialog_text"),
             QStringLiteral("Turn on notifications to hear about your plan and important notices.")},
            {QStringLiteral("cancel"), QStringLiteral("Cancel")},
            {QStringLiteral("ios_settings"), QStringLiteral("Open settings")},
        };
        // A key missing from the table comes back as itself, so a text that the dialog asks for
        // and this table lacks is easy to spot in the picture by its underscores.
        return english.value(key, key);
    });
}

// A signed-in administrator for the pages that show what only admins see.
User galleryAdmin()
{
    // The role list is what makes this account an administrator; uid, name and token make it a
    // signed-in one. The nodes page, the location card and the about page share it, so a change
    // here shows in all three.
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
    // The value is JSON text inside the JSON configuration, hence the raw strings and not a nested
    // object. Its one key is "*", set to true or false.
    const Json config{{"config", {{"node_region_masking", on ? R"({"*": true})" : R"({"*": false})"}}}};
    // apply() may return nothing. If it returns a task, that is moved out and spawned, so this
    // function does not wait for it. The configuration is shared state, which is why page states
    // call this before they build anything.
    if (auto notifying = RemoteConfig::apply(config, QStringLiteral("en")))
        spawn(std::move(*notifying));
}

// The gallery's node list: free, regular and vip regions, some grouped, one node disabled.
Json galleryNodeItems()
{
    Json items = Json::array();
    // Adds one node in the shape the service sends: numbers and flags are strings, so `disabled`
    // becomes "true" or "false" and the port is text. Host and address are made up and the same
    // provider is used throughout, as the pictures depend on type, region and name.
    const auto add = [&items](const char* id, const char* type, const char* region, const char* name, bool disabled) {
        items.push_back(Json{{"id", id},         {"type", type}, {"name", name}, {"host", std::string(id) + ".nodes.test"},
                             {"ip", "10.0.0.1"}, {"port", "443"}, {"region", region}, {"provider", "bluepeak"},
                             {"isp", "rhein,nord"}, {"disable", disabled ? "true" : "false"}, {"status", "online"}});
    };
    // The two Japanese regions share the "jp" prefix and stand for a grouped country, while "us"
    // is a region of its own with two nodes. Node 4 is the disabled one and sits in "us", the
    // region that loadGalleryNodes opens for the administrator.
    add("1", "free", "jp_tokyo", "FREE JP 01", false);
    add("2", "free", "jp_osaka", "FREE JP 02", false);
    add("3", "free", "us", "FREE US 01", false);
    add("4", "free", "us", "FREE US 02", true);
    // Two regular regions, one vip region and one for sign-ups, so the four tabs that the table
    // opens by number each have something to list.
    add("5", "regular", "hk", "VIP HK 01", false);
    add("6", "regular", "sg", "VIP SG 01", false);
    add("7", "vip", "de_berlin", "SVIP DE 01", false);
    add("8", "free_signup", "kr", "NEW KR 01", false);
    return items;
}

// Answers the catalogue's requests from memory, told apart by the path. The request options are
// ignored, so the same path gives the same answer whatever is asked with it.
QCoro::Task<ReplyEnvelope> galleryNodeReply(QString path, RequestOptions /*options*/)
{
    // Two spellings of the node request lead to the same list, so the page shows the same nodes
    // whichever one the catalogue uses.
    if (path.contains(QStringLiteral("node/get")) || path.contains(QStringLiteral("nodev2")))
        co_return Json{{"data", {{"status", "ok"}, {"node_list", galleryNodeItems()}}}};
    // Gives three of the regions a weight, again as text: Osaka 1, Tokyo 2, "us" 3. The weights
    // differ, so an order that follows them can be recognised in the picture.
    if (path.endsWith(QStringLiteral("miscellaneous")))
        co_return Json{{"data", {{"jp_osaka", {{"weight", "1"}}}, {"jp_tokyo", {{"weight", "2"}}}, {"us", {{"weight", "3"}}}}}};
    // Whatever is neither of the two requests above gets the region names. Singapore, Berlin and
    // Korea are left out, so the list also holds regions without a name in this reply.
    co_return Json{{"data", {{"jp", "Japan"}, {"jp_tokyo", "Tokyo"}, {"us", "United States"}, {"hk", "Hong Kong"}}}};
}

// Every node answers at once: the admin's rows show test results.
QCoro::Task<bool> galleryNodeTest(Node node, std::function<void(const Node&)> onSuccess)
{
    // The result is worked out from the id, so it is the same in each run and differs from row to
    // row: node 3 gets 80 + 3 * 7 = 101 and node 4 gets 108. An id that is missing or not a number
    // counts as 0 and gives 80.
    node.totalMs = 80 + node.id.value_or(QString()).toInt() * 7;
    node.delayMs = 0;
    // The callback gets the node with its figures before the task ends with true. `node` is the
    // coroutine's own copy, so the catalogue's list changes through the callback's receiver and
    // not here.
    onSuccess(node);
    co_return true;
}

// Loads the catalogue and, for the administrator's pages, runs the region test on top. The
// catalogue comes as a QPointer because nodesPageState spawns this without waiting, and the page
// that owns the catalogue may be gone when the load ends.
QCoro::Task<void> loadGalleryNodes(QPointer<NodeCatalog> catalog, bool tested)
{
    // The task is kept in a variable and then moved into the co_await, so that the temporary
    // options end with this statement and not in the middle of the wait.
    auto loading = catalog->loadNodes(NodeCatalog::LoadNodesOptions{true});
    co_await std::move(loading);
    // The QPointer is checked again after the wait, since the catalogue can be destroyed during
    // it. Pages without test results stop here as well, with the nodes loaded and nothing chosen.
    if (!catalog || !tested)
        co_return;
    // The region's tests answer at once and leave their results on the nodes; the selection
    // opens the region's tiles.
    const NodeList us = *catalog->nodes().find(QStringLiteral("free"))->find(QStringLiteral("us"));
    // Reads the "us" list as a copy first, because the test results change the catalogue's nodes
    // while the choice runs. The lookup above it expects "free" and "us" to exist, so those two
    // names must stay in galleryNodeItems().
    spawn(catalog->chooseRegion(QStringLiteral("free"), QStringLiteral("us"), us, NavigationContext(), true));
    // us.front() is taken from the copy made before the tests, so the selection names the region's
    // first node but carries no test figures of its own.
    catalog->setSelection(NodeSelection{QStringLiteral("free"), QStringLiteral("us"), us.front()});
    // Tells the page to read the catalogue again. It follows the selection, so that the listeners
    // see the chosen region and the results together.
    catalog->notifyListeners();
}

// A plain function, where other states wrap nothing() in a lambda, because it is assigned directly
// to reloadConfig in nodesPageState.
QCoro::Task<void> noConfigReload()
{
    co_return;
}

// Which reader the nodes page is drawn for: an ordinary one, an administrator with test results,
// or one with region masking on. The tab is a separate argument, so the first two can be combined
// with different tabs.
enum class NodesShows { Tab, Admin, Masked };

// The nodes page on `tab` over a catalogue of its own (the page owns it and the account).
std::unique_ptr<QObject> nodesPageState(int tab, NodesShows shows)
{
    // Must come first: it sets shared configuration, and the catalogue and page made below are to
    // find it in place. Passing false for the other kinds undoes what a masked page left behind.
    setRegionMasking(shows == NodesShows::Masked);
    NodeCatalog::Dependencies nodes;
    // The catalogue gets an API client but also a request function of its own, and that function
    // is what answers. No user model is given and nothing is restored at creation, so the page
    // starts from the gallery's list alone.
    nodes.apiClient = std::make_shared<ApiClient>();
    nodes.request = galleryNodeReply;
    nodes.userModel = [] { return nullptr; };
    nodes.restoreAtCreation = false;
    // Used when a region is chosen. It replaces the real speed test, so the figures in the
    // administrator's rows come from galleryNodeTest.
    nodes.choiceSpeedTest = galleryNodeTest;
    auto catalog = std::make_unique<NodeCatalog>(std::move(nodes));
    UserModel::Dependencies account;
    // With this off the account model starts signed out and reads no session left on the machine,
    // so the picture does not depend on who runs the gallery. The models built elsewhere in this
    // document's table do the same.
    account.loadStoredSession = false;
    auto user = std::make_unique<UserModel>(std::move(account));
    if (shows == NodesShows::Admin)
        user->setSession(galleryAdmin());
    // Starts the load before the page exists. The page is built over the same catalogue a few
    // lines below, so it finds the nodes already there or hears of them when the load ends.
    spawn(loadGalleryNodes(catalog.get(), shows == NodesShows::Admin));

    // The page gets raw pointers to the catalogue and the account. Both are still held by the
    // local unique_ptrs at this point and go over to the page at the end, which keeps the pointers
    // valid for the page's life.
    NodesPageState::Dependencies dependencies;
    dependencies.catalog = catalog.get();
    dependencies.userModel = user.get();
    dependencies.locale = appLocaleModel();
    dependencies.apiClient = std::make_shared<ApiClient>();
    dependencies.reloadConfig = noConfigReload;
    dependencies.countryCode = [] { return QStringLiteral("de"); };
    NodesRouteArgs args;
    // The numbers follow the page's tabs: the table uses 0 for free, 1 for regular, 2 for vip and
    // 3 for the sign-up nodes, which it opens as administrator.
    args.initialTab = tab;
    auto state = std::make_unique<NodesPageState>(NavigationContext(), args, std::move(dependencies));
    // Hands both objects over once the page is built. own() has to come after the constructor, and
    // it moves the unique_ptrs while the raw pointers in the page's dependencies go on pointing at
    // the same objects.
    state->own(std::move(user));
    state->own(std::move(catalog));
    return state;
}

// Prefix of the connection screens' QML resources; the file name is appended as it is, so a
// misspelt name shows up as a view that fails to load, not as an error here.
QUrl connectionView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/Connection/qml/") + QString::fromLatin1(file));
}

// Four starting points of one page. They differ in the configuration, the route's type and name,
// and the method chosen, and codeRequestState maps each scene to those.
enum class CodeScene { Email, Phone, UsernameSuggestions, PassSet };

// The code request page with every method offered; the phone scene starts on the phone
// entry, the username scene has loaded its suggestions.
std::unique_ptr<QObject> codeRequestState(CodeScene scene)
{
    // The configuration is written out in full for each scene and not changed in place, so no
    // scene depends on the one before. Lists are single strings with "|" between the entries.
    Json config{{"phone_register_status", "on"}, {"username_register_status", "on"},
                {"username_suggestion_status", "on"}, {"phone_countries", "CN|HK|GB|US|SG"},
                {"default_iso_code", "CN"}};
    // For the phone scene the configuration itself makes phone the default method. It has to be in
    // the map before setConfigMap() below, as the page is built from the configuration set there.
    if (scene == CodeScene::Phone)
        config["default_register_method"] = "phone";
    // Replaces the shared configuration before the page state is made. The map stays in place
    // afterwards, so a later page that depends on one of these keys has to set its own, as
    // completionState does.
    RemoteConfig::setConfigMap(Json{{"config", config}}, QStringLiteral("en"));
    CodeRequestPageState::Dependencies dependencies;
    dependencies.reloadConfig = [] { return nothing(); };
    dependencies.copyText = [](const NavigationContext&, const QString&) {};
    // Hands over the three names at once and then returns a finished task, so the suggestions are
    // there as soon as the page asks. The error callback stays unnamed and unused.
    dependencies.suggestions = [](std::function<void(const QStringList&)> onSuccess, std::function<void(std::exception_ptr)>) {
        onSuccess({QStringLiteral("swift_otter_21"), QStringLiteral("blue_harbor_7"), QStringLiteral("quiet_pine_88")});
        return nothing();
    };
    CodeRouteArgs args;
    // The type decides between signing up and setting a password on the same page; the other
    // arguments are shared. Three of the four scenes are sign-ups.
    args.type = scene == CodeScene::PassSet ? QStringLiteral("pass_set") : QStringLiteral("register");
    args.prev = QStringLiteral("login");
    // The two scenes that start on an e-mail address get one filled in. The phone and username
    // scenes leave the name unset, so their entries start empty.
    if (scene == CodeScene::Email || scene == CodeScene::PassSet)
        args.name = QStringLiteral("ann@example.com");
    auto state = std::make_unique<CodeRequestPageState>(NavigationContext(), std::move(args), std::move(dependencies));
    // Done after construction through the page's own method, so the switch also does what a tap
    // would do, including the request for suggestions answered above.
    if (scene == CodeScene::UsernameSuggestions)
        state->switchMethod(QStringLiteral("username"));
    return state;
}

// The four pictures of the completion page. The three sign-up scenes differ by the kind of
// account; PassSet shares the e-mail arguments and differs by the route's type.
enum class CompletionScene { EmailCountdown, Phone, UsernameImage, PassSet };

// Returns an empty object and not a null value, so code that looks up keys in the install
// parameters finds an object without entries.
QCoro::Task<Json> noInstallParams()
{
    co_return Json::object();
}

// The completion page: a sign-up by e-mail with the resend countdown running, by phone, by
// username (the image code's place), and a password set.
std::unique_ptr<QObject> completionState(CompletionScene scene)
{
    // The same phone and username switches as for the code request page, without the suggestions.
    // Set again here because either page can be the first to be shown.
    RemoteConfig::setConfigMap(Json{{"config", {{"phone_register_status", "on"}, {"username_register_status", "on"},
                                                 {"phone_countries", "CN|HK|GB|US|SG"}}}},
                               QStringLiteral("en"));
    // What the page would do around a finished sign-up, such as reloading, copying and looking up
    // an address, is replaced by functions without effect. readInstallParams returns a task and
    // installParams a plain value, and both report that there are none.
    CompletionPageState::Dependencies dependencies;
    dependencies.reloadConfig = [] { return nothing(); };
    dependencies.readInstallParams = [] { return noInstallParams(); };
    dependencies.installParams = [] { return Json::object(); };
    dependencies.lookUpPublicIp = [] {};
    dependencies.reloadNodes = [] {};
    dependencies.clearNodeSelection = [] {};
    dependencies.copyText = [](const NavigationContext&, const QString&) {};
    CompletionRouteArgs args;
    args.type = scene == CompletionScene::PassSet ? QStringLiteral("pass_set") : QStringLiteral("register");
    args.prev = QStringLiteral("register");
    // The account type and the field that goes with it have to match: e-mail fills `name`, phone
    // fills `phone`, username fills `username`. E-mail sign-up and the set password share one
    // branch because they need the same pair.
    switch (scene) {
    case CompletionScene::EmailCountdown:
    case CompletionScene::PassSet:
        args.name = QStringLiteral("ann@example.com");
        args.accType = QStringLiteral("email");
        break;
    case CompletionScene::Phone:
        args.accType = QStringLiteral("phone");
        // The phone number is given three times over: in full with its prefix, the prefix alone,
        // and the country code. The parts must agree, as +86 and CN do here.
        args.phone = PhoneNumber{QStringLiteral("+8613900000011"), QStringLiteral("+86"), QStringLiteral("CN")};
        break;
    case CompletionScene::UsernameImage:
        args.accType = QStringLiteral("username");
        args.username = QStringLiteral("swift_otter_21");
        break;
    }
    auto state = std::make_unique<CompletionPageState>(NavigationContext(), std::move(args), std::move(dependencies));
    // Starts the resend countdown by hand, as though a code had just been sent. PassSet has the
    // same address but no running countdown, so the two pictures show both states of the resend
    // control.
    if (scene == CompletionScene::EmailCountdown)
        state->startCountdown();
    return state;
}

// The page after its first second: the image code replaces the progress indicator.
std::function<void(GalleryScene&, bool)> afterTheFirstSecond(std::function<void(GalleryScene&, bool)> show)
{
    // Wraps another page's callback and passes both runs on to it unchanged, so the view is still
    // chosen on the first run. Waiting makes sense on the second run alone, when the window
    // exists.
    return [show](GalleryScene& scene, bool shown) {
        show(scene, shown);
        if (!shown)
            return;
        // 1100 ms leaves a margin of 100 ms over the second the page waits. The loop processes
        // events in slices of up to 20 ms and does not sleep, because the page's timer and its
        // repainting need the event loop to run.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
}

// The account page of a signed-in user of the given type; the page owns its account model.
std::unique_ptr<QObject> accountPageState(const QString& type, bool deletionOffered)
{
    UserModel::Dependencies models;
    models.loadStoredSession = false;
    auto model = std::make_unique<UserModel>(std::move(models));
    User user;
    // The status "ok" goes into the raw data as well as the typed fields below. The session is set
    // after all of it is filled in, so the model takes over a complete user in one step.
    user.data["status"] = "ok";
    user.token = QStringLiteral("gallery-token");
    user.uid = QStringLiteral("5001");
    // The regular account is named by a phone number and the others by an e-mail address, so the
    // pictures of the three account types also cover both forms of name.
    user.name = type == QLatin1String("regular") ? QStringLiteral("8613800138000") : QStringLiteral("ann@example.com");
    user.type = type;
    model->setSession(user);
    AccountPageState::Dependencies dependencies;
    dependencies.userModel = model.get();
    // Captures the flag by value, because the function lives in the page longer than this call.
    // The table asks for free with and without deletion, for regular with it and for vip without
    // it.
    dependencies.deletionOffered = [deletionOffered] { return deletionOffered; };
    dependencies.showTour = [](QString) {};
    auto state = std::make_unique<AccountPageState>(NavigationContext(), std::move(dependencies));
    // Ownership moves from the unique_ptr to Qt's parent link, so the model is deleted with the
    // page. This has to wait until the state exists, and release() is needed so that the model is
    // not deleted twice.
    model.release()->setParent(state.get());
    return state;
}

// Gives the same "ok" to whatever is asked. The account management page needs it to get past
// sending a code; path and options are not looked at.
QCoro::Task<ReplyEnvelope> acceptedReply(QString, RequestOptions)
{
    co_return Json{{"data", {{"status", "ok"}}}};
}

// Which section of the management page is open. CodeStep is the e-mail section one step further:
// it takes the path of EmailOpen, with matching addresses, and then sends the code.
enum class ManageView { Closed, EmailOpen, PhoneOpen, PasswordOpen, CodeStep };

// The account management page of a signed-in user; the service accepts every request.
std::unique_ptr<QObject> accountManageState(ManageView shown)
{
    UserModel::Dependencies models;
    models.loadStoredSession = false;
    // The requests of the sections go through this account model, so replacing its request
    // function is enough to have each of them accepted.
    models.request = acceptedReply;
    auto model = std::make_unique<UserModel>(std::move(models));
    User user;
    user.data["status"] = "ok";
    user.token = QStringLiteral("gallery-token");
    user.uid = QStringLiteral("5001");
    user.name = QStringLiteral("ann_01");
    user.email = QStringLiteral("ann@example.com");
    user.type = QStringLiteral("free");
    model->setSession(user);
    AccountManagePageState::Dependencies dependencies;
    // The sections get the model through the page's dependencies while this function still owns
    // it; the parent link at the end takes over. Nothing may return between the two without the
    // model being deleted.
    dependencies.sections.userModel = model.get();
    auto state = std::make_unique<AccountManagePageState>(NavigationContext(), std::move(dependencies));
    EmailEditSection* email = state->email();
    // The code step is reached through the open section, so both scenes open it and fill in the
    // same fields. The section is opened before the fields are edited, in the order a person would
    // do it.
    if (shown == ManageView::EmailOpen || shown == ManageView::CodeStep) {
        email->toggleEditing();
        email->newEmail()->edit(QStringLiteral("ann.new@example.com"));
        // Open alone, the repeated address shows its error; the code step had them match.
        email->repeatEmail()->edit(shown == ManageView::CodeStep ? QStringLiteral("ann.new@example.com")
                                                                 : QStringLiteral("ann.new@example"));
        email->setPassword(QStringLiteral("secret-pass"));
    }
    // Sending comes last, when new address, repeated address and password are in place. The
    // accepting reply set on the model lets the section move on to the code entry.
    if (shown == ManageView::CodeStep)
        email->sendCode();
    if (shown == ManageView::PhoneOpen) {
        state->phone()->toggleEditing();
        // The second argument equals the length of the number: "13800138000" has 11 characters. If
        // the number is changed, this figure has to change with it.
        state->phone()->phone()->edit(QStringLiteral("13800138000"), 11);
    }
    // Only a password is typed here and the section is left open without being sent, so the
    // picture shows the filled form and no outcome.
    if (shown == ManageView::PasswordOpen) {
        state->passwordReset()->toggleEditing();
        state->passwordReset()->setPassword(QStringLiteral("new-secret"));
    }
    model.release()->setParent(state.get());
    return state;
}

// The account deletion's confirmation with `typed` in its field; made when shown, in the
// gallery's language.
std::function<void(GalleryScene&, bool)> accountDeletionDialog(const QString& typed)
{
    // Captures the text by value and builds the confirmation inside the returned function. The
    // table holds two such pages, one with part of the phrase and one with all of it, to show the
    // dialog's two states.
    return [typed](GalleryScene& scene, bool shown) {
        // A new object is made on each of the two runs, and the one from the first run is simply
        // dropped. It is shared because the dialog's options keep it alive after this function has
        // returned.
        auto confirmation = std::make_shared<AccountDeletionConfirmation>();
        confirmation->setText(typed);
        // Builds a confirm page on the spot and calls it straight away. confirmPage itself ignores
        // the run before the window exists, so no check of `shown` is needed here.
        confirmPage(accountDeletionDialogOptions(std::move(confirmation), /*wideLayout=*/false))(scene, shown);
    };
}

// What the location card has to show: no choice, a choice in progress, a chosen region of each
// plan type, and a disabled node as an administrator sees it.
enum class CardShows { NothingSelected, Choosing, Free, Regular, Vip, AdminDisabled };

// A location card over a catalogue of its own (the card owns it, and the account model).
std::unique_ptr<QObject> locationCardState(CardShows shows)
{
    // The card shows a region, so masking is switched off before the catalogue is made, whatever
    // the page drawn before it had set.
    setRegionMasking(false);
    NodeCatalog::Dependencies nodes;
    nodes.userModel = [] { return nullptr; };
    nodes.restoreAtCreation = false;
    auto catalog = std::make_unique<NodeCatalog>(std::move(nodes));
    UserModel::Dependencies account;
    account.loadStoredSession = false;
    auto user = std::make_unique<UserModel>(std::move(account));

    // Puts the same node into the catalogue under a given type and region, so the cards differ in
    // these two and not in the node's name, provider or lines. It captures the unique_ptr by
    // reference and is used before that is moved away below.
    const auto select = [&catalog](const char* type, const char* region) {
        Node node;
        node.type = QString::fromLatin1(type);
        node.id = QStringLiteral("1001");
        node.name = QStringLiteral("HK 01");
        node.provider = QStringLiteral("bluepeak");
        node.ispList = QStringList{QStringLiteral("rhein"), QStringLiteral("nord")};
        // Set for each selected node, not just for the administrator's card. Free and
        // AdminDisabled select the same node in the same region, so what differs between those two
        // pictures is due to the account.
        node.disabled = true;
        catalog->setSelection(NodeSelection{QString::fromLatin1(type), QString::fromLatin1(region), node});
    };
    switch (shows) {
    case CardShows::NothingSelected:
        break;
    // No selection is made in this case: the card is to show that a choice is under way, which is
    // a flag of the catalogue apart from the selection.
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
        // The session is set before the selection, and both before the card is built, so the card
        // sees an administrator from the start.
        user->setSession(galleryAdmin());
        select("free", "hk");
        break;
    }
    LocationCardState::Dependencies dependencies;
    dependencies.catalog = catalog.get();
    dependencies.userModel = user.get();
    dependencies.locale = appLocaleModel();
    // Answers with an engaged 0, which says that the number is known and there are none. An empty
    // optional would leave it unknown.
    dependencies.enabledAccessCount = [] { return std::optional<int>(0); };
    auto state = std::make_unique<LocationCardState>(NavigationContext(), std::move(dependencies));
    // The card was given raw pointers to both objects above. Moving them into the card after its
    // construction ties their life to it, as nodesPageState does with its page.
    state->own(std::move(user));
    state->own(std::move(catalog));
    return state;
}

// One in-app message as the account model keeps it.
Json galleryMessage(int id, const char* created, const char* title, const char* body, const char* route = nullptr)
{
    // The three fields that each message has. The optional ones are added below and left out
    // entirely when their argument is null, so a message without a date has no "date" key, not an
    // empty one.
    Json message{{"id", id}, {"title", title}, {"message", body}};
    // The text is read as a server time and stored in microseconds since the epoch. The result is
    // dereferenced without a test, so the literals passed in have to be valid times.
    if (created)
        message["date"] = parseServerTime(QStringView(QString::fromLatin1(created)))->microsecondsSinceEpoch();
    if (route)
        message["route"] = route;
    return message;
}

Json galleryMessages()
{
    // The samples cover the cases of a list row: a title and body with markup and a route, a long
    // plain text, a short one, and one without a date. inAppMessageDetailState picks the first two
    // by position, so their order matters.
    return Json::array(
        {galleryMessage(1, "2024-05-03 10:00:00", "Try <b>VIP</b> for a week",
                        "<p>Faster nodes and <i>no</i> traffic limit for seven days, then the plan you choose.</p>",
                        "store"),
         galleryMessage(2, "2024-04-20 09:00:00", "Maintenance on the Tokyo nodes this Saturday night",
                        "The Tokyo nodes restart on Saturday between 02:00 and 04:00. Connections move to Osaka "
                        "meanwhile, and come back on their own when the work is done."),
         galleryMessage(3, "2024-04-01 10:00:00", "Invite friends",
                        "Share your code and earn points for every friend who signs up."),
         galleryMessage(4, nullptr, "Welcome aboard", "Pick a node on the home screen to connect.")});
}

// The account model the message pages read: the gallery's messages, the second one read.
UserModel& galleryUserModel(bool empty)
{
    // Created once and kept for the life of the process, so the address handed to the message
    // pages stays valid. Since both list pages share it, the messages are set again on each call.
    static UserModel* model = [] {
        UserModel::Dependencies dependencies;
        dependencies.loadStoredSession = false;
        return new UserModel(std::move(dependencies));
    }();
    // Keyed by the message id as text, so "2" marks the maintenance message as read and leaves the
    // other three unread. The function returns a reference, which is why it can be assigned to.
    model->inAppMessageReadMeta() = Json{{"2", Json::object()}};
    // Replaces the list in either case. Without that, an empty page drawn after a filled one would
    // still hold the four messages.
    model->setInAppMessages(empty ? Json::array() : galleryMessages());
    return *model;
}

std::unique_ptr<QObject> inAppMessageListState(bool empty)
{
    InAppMessagePageState::Dependencies dependencies;
    // Keeps a pointer to the shared model, not a copy, so a later call for the other list page
    // also changes what an earlier page state reads.
    dependencies.userModel = &galleryUserModel(empty);
    return std::make_unique<InAppMessagePageState>(NavigationContext(), dependencies);
}

std::unique_ptr<QObject> inAppMessageDetailState(bool html)
{
    // Takes the first message, which has markup, or the second, which is plain. The list is built
    // anew and the element copied, so the detail page depends on neither the shared account model
    // nor on the list page.
    const Json message = html ? galleryMessages()[0] : galleryMessages()[1];
    return std::make_unique<InAppMessageDetailState>(NavigationContext(), message);
}

// The browser page without a web-view plugin (the view area stays empty), its field
// focused or not.
std::unique_ptr<QObject> webPageState(bool focused)
{
    // The address of the page and the text in its field are separate things: the first is given
    // here, the second set below. Empty dependencies mean that no web view is supplied.
    auto state = std::make_unique<WebPageState>(NavigationContext(), QStringLiteral("https://example.com/"),
                                                WebPageState::Dependencies{});
    // Text is put in before the focus is set, so the focused picture shows a search being typed.
    // Unfocused, the field's own text is cleared and what appears there is left to the page.
    state->setAddress(focused ? QStringLiteral("velmor help") : QString());
    state->setAddressFocused(focused);
    return state;
}

std::unique_ptr<QObject> webSearchBoxState()
{
    // The box needs no context and no dependencies: it is a state of its own, drawn on a sheet of
    // the gallery with an address already typed.
    auto state = std::make_unique<WebSearchBoxState>();
    state->setText(QStringLiteral("example.com"));
    return state;
}

// Prefix of the message screens' resources. Other content screens live in folders of their own and
// have their own helpers further down.
QUrl contentView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/messages/") + QString::fromLatin1(file));
}

// ---------------------------------------------------------------- the home screen

// An account model signed in as a user whose plan ends in `left` with `flow` bytes left
// (none: unlimited); `order` names the plan in use, and the user has points then.
std::unique_ptr<UserModel> signedInUser(std::chrono::seconds left, std::optional<double> flow,
                                        std::optional<QString> order = std::nullopt)
{
    UserModel::Dependencies dependencies;
    // The preferences get a null store and empty hooks, so the account model neither finds values
    // saved on this machine nor shares any with another model.
    dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    dependencies.loadStoredSession = false;
    auto model = std::make_unique<UserModel>(std::move(dependencies));
    User user;
    user.uid = QStringLiteral("1001");
    user.name = QStringLiteral("ann");
    user.token = QStringLiteral("gallery");
    user.type = QStringLiteral("vip");
    // The end is given relative to now in milliseconds: 30 minutes are 1800 s and add 1,800,000.
    // It is fixed when the model is made, so the time left goes on shrinking until the picture is
    // drawn.
    user.endTime = DateTime::fromMillisecondsSinceEpoch(clock().nowMs() + left.count() * 1000, true);
    // Passed through as an optional: no value and 0.0 are different cases, the first for unlimited
    // data and the second for data used up. remainingTimeFace shows both.
    user.flow = flow;
    // The points come with the order, so users made without one have none set here. The 57 lies
    // between the sample prices of sharePageState: it covers the plan at 40 points and not the one
    // at 5000.
    if (order) {
        user.oid = std::move(order);
        user.point = 57;
    }
    model->setSession(user);
    return model;
}

// The same, kept for the gallery's life.
UserModel* galleryUser(std::chrono::seconds left, std::optional<double> flow)
{
    // The vector holds unique_ptrs, so the models stay where they are when it grows and the raw
    // pointers given out earlier remain valid. Nothing is removed, and each call adds a model of
    // its own.
    static std::vector<std::unique_ptr<UserModel>> models;
    models.push_back(signedInUser(left, flow));
    return models.back().get();
}

// The controller of a home page: no runner answers, the state is set by hand.
std::shared_ptr<ConnectionController> galleryController(bool packetTunnel)
{
    // One engine serves the controllers made here. It is static because each controller keeps a
    // pointer to its messenger, and home and settings pages hold controllers long after this
    // function has returned.
    static engine::Engine engine;
    ConnectionController::Dependencies dependencies;
    dependencies.messenger = &engine.appMessenger();
    dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    // homeState turns this on for the one button state with the tunnel up while still connecting;
    // the routing and settings pages leave it off.
    dependencies.hasPacketTunnel = packetTunnel;
    dependencies.osVersionText = QStringLiteral("Debian GNU/Linux 12");
    // The client function exists but returns a null pointer, and the address services are left
    // empty. The controller thus has nothing to send a request with.
    dependencies.apiClient = [] { return std::shared_ptr<ApiClient>(); };
    dependencies.publicIpServices = ConnectionController::PublicIpServices{};
    return std::make_shared<ConnectionController>(std::move(dependencies));
}

std::unique_ptr<RemainingTimeViewState> remainingTimeState(UserModel* user)
{
    RemainingTimeViewState::Dependencies dependencies;
    dependencies.userModel = user;
    // Reports that no host has answered yet. homeState gives its page the same answer, so the page
    // and the time view inside it agree.
    dependencies.hostAnswered = [] { return false; };
    // The layout is read from the current style at the moment the state is made. The state
    // therefore has to be built after the style is chosen, which holds for a factory run by its
    // page.
    dependencies.iconAbove = currentBrandStyle().isBrello();
    return std::make_unique<RemainingTimeViewState>(std::move(dependencies));
}

// The text of the gallery's ads.
const char* const kGalleryAdBody = "<p><b>Faster nodes this week.</b> Stay connected with a plan from one month.</p>";

// The phases of the connect button. ConnectingUp is Connecting with the tunnel already up, and
// Disconnecting is Connected with work in progress; homeState builds them from those parts.
enum class Button { Disconnected, Connecting, ConnectingUp, Connected, Disconnecting };

// The footer ad the gallery's home screens are given: none, or one pinned or inline.
enum class FooterAd { None, Pinned, Inline };

std::unique_ptr<QObject> homeState(Button button, FooterAd footer = FooterAd::None)
{
    // Each rebuild of the footer picks again: the home screen drawn now answers.
    static FooterAd shownFooter = FooterAd::None;
    // The static variable is written on each call, while the function installed below reads it
    // when the footer asks. This is why the lambda needs no capture, and why the footer follows
    // the home page built last.
    shownFooter = footer;
    // Replaces a hook shared by the whole app, so it stays in place after this page. None returns
    // an empty optional, which means no ad, and not a record without content.
    homeSeams().pickPlacementAd = [](const QString&) {
        if (shownFooter == FooterAd::None)
            return std::optional<Json>();
        // Pinned and inline differ in a single value, the behaviour, which is "anchor" or
        // "dialog_float". It is an array because the field holds a list, as it does in adState.
        return std::optional<Json>(Json{{"title", "Gallery footer"},
                                        {"field_type", "text"},
                                        {"field_behavior", Json::array({shownFooter == FooterAd::Pinned ? "anchor" : "dialog_float"})},
                                        {"body", kGalleryAdBody}});
    };
    // The controller is shared: the page's dependencies hold it too, so it outlives this function
    // although the local variable ends here.
    const auto controller = galleryController(button == Button::ConnectingUp);
    // The user ends in 12 days and 3 hours. The extra hours keep the day count from dropping to 11
    // in the moments between this line and the drawing.
    UserModel* user = galleryUser(std::chrono::hours(24 * 12 + 3), 5.0e9);
    HomePageState::Dependencies dependencies;
    dependencies.userModel = user;
    dependencies.connection = controller;
    dependencies.hostAnswered = [] { return false; };
    GuestModeFlow::Dependencies guest;
    guest.userModel = user;
    dependencies.guest = guest;
    // The page asks for its parts through functions and not ready-made, so they are created when
    // it wants them. The user is captured as a plain pointer, which galleryUser() keeps valid for
    // the run.
    dependencies.makeRemainingTime = [user](NavigationContext) { return remainingTimeState(user); };
    dependencies.makeLocationCard = [](NavigationContext) {
        std::unique_ptr<QObject> card = locationCardState(CardShows::Regular);
        // Narrows the general state pointer back to its real type. release() gives up ownership
        // and the new unique_ptr takes it in the same expression. The cast succeeds because
        // locationCardState() makes a LocationCardState.
        return std::unique_ptr<LocationCardState>(qobject_cast<LocationCardState*>(card.release()));
    };
    auto state = std::make_unique<HomePageState>(NavigationContext(), std::move(dependencies));
    // The state is driven after construction, on the page and on its controller. The controller's
    // changes come before changed() is emitted, so that a listener reads the new tunnel state and
    // level together.
    switch (button) {
    case Button::Disconnected:
        break;
    case Button::Connecting:
        state->markBusy();
        break;
    // Busy and tunneled at once: the phase in which the tunnel is up but the connection is not
    // finished. No connected level is set, which is what separates it from Connected.
    case Button::ConnectingUp:
        state->markBusy();
        controller->setTunneled(true);
        emit controller->changed();
        break;
    case Button::Connected:
        controller->setTunneled(true);
        controller->setConnectedLevel(1);
        emit controller->changed();
        break;
    // Goes through the connected state first and marks the page busy last. The other order would
    // announce the connected state to a page already busy, as in ConnectingUp, and not show work
    // that began from a connection.
    case Button::Disconnecting:
        controller->setTunneled(true);
        controller->setConnectedLevel(1);
        emit controller->changed();
        state->markBusy();
        break;
    }
    return state;
}

// What the remaining-time view can show: whole days, the last hours, a plan that has ended, and
// the data side with some left, none left or no limit.
enum class Face { Days, LastDay, Expired, Data, DataExhausted, Unlimited };

std::unique_ptr<QObject> remainingTimeFace(Face face)
{
    using namespace std::chrono_literals;
    // Starts as null and is set in each case of the switch, which covers the whole enumeration. A
    // new face needs a case, or remainingTimeState() would be given a null user.
    UserModel* user = nullptr;
    switch (face) {
    case Face::Days:
        // Three days and five seconds, so the view still counts three full days if it is drawn a
        // moment later. With exactly three days the count could already have fallen to two.
        user = galleryUser(3 * 86400s + 5s, 5.0e9);
        break;
    case Face::LastDay:
        // Hours, minutes and seconds are all different from zero, so each place of a countdown has
        // a figure to show.
        user = galleryUser(5h + 3min + 2s, 5.0e9);
        break;
    case Face::Expired:
        // Zero seconds left puts the end at the moment the model is made, so it has passed by the
        // time the view is drawn. The data left is ample, which leaves time as the reason for the
        // expiry.
        user = galleryUser(0s, 5.0e9);
        break;
    case Face::Data:
        user = galleryUser(3 * 86400s, 1.5e9);
        break;
    case Face::DataExhausted:
        user = galleryUser(3 * 86400s, 0.0);
        break;
    case Face::Unlimited:
        user = galleryUser(3 * 86400s, std::nullopt);
        break;
    }
    auto state = remainingTimeState(user);
    // The view starts on its time side, and one toggle turns it to the data side. DataExhausted is
    // not toggled: it shows what the view does by itself when 0.0 bytes are left.
    if (face == Face::Data || face == Face::Unlimited)
        state->toggleFace();
    return state;
}

QUrl homeView()
{
    return QUrl(QStringLiteral("qrc:/Velmor/Connection/qml/HomePage.qml"));
}

// An ad as it starts: a text ad (its body drawn through the HTML view) with a display time
// and, for the overlays, an auto-dismiss time, so the close control shows its count. An ad
// with an empty body has nothing to show, and its slot shows nothing either.
std::unique_ptr<QObject> adState(const char* behavior, bool overlay, const char* body = kGalleryAdBody)
{
    // The display time of 5 is given to each ad, the auto-dismiss time of 10 just to overlays;
    // banners get 0. The body may be the empty text, which the table uses for a banner without
    // anything to show.
    const Json record{{"title", "Gallery ad"},
                      {"field_type", "text"},
                      {"field_behavior", Json::array({behavior})},
                      {"field_display_time", 5},
                      {"field_auto_dismiss_time", overlay ? 10 : 0},
                      {"body", body}};
    // The overlay entry the state belongs to; the gallery keeps them for the run.
    static std::vector<std::shared_ptr<OverlayEntry>> entries;
    // The state is handed a weak pointer, so it does not keep its overlay entry alive. For a
    // banner the pointer stays empty, as there is no overlay to belong to.
    std::weak_ptr<OverlayEntry> entry;
    if (overlay) {
        // Stored in the static list first and then copied to the weak pointer. Had the shared
        // pointer been a local variable, the entry would be gone on return and the state would
        // look like one whose overlay is closed.
        entries.push_back(std::make_shared<OverlayEntry>(QUrl(), nullptr));
        entry = entries.back();
    }
    // The placement name goes with the kind: "launch" for overlays and "home_footer" for banners.
    // The record is moved to shared ownership, so it stays valid after the local JSON has ended.
    return std::make_unique<AdViewState>(PlacementAd{overlay ? QStringLiteral("launch") : QStringLiteral("home_footer"),
                                                     std::make_shared<Json>(record)},
                                         entry, nullptr);
}

// The tours' pictures in the gallery: drawn for the address, nothing fetched.
class GalleryTourImages final : public engine::plugins::ImageCache {
public:
    // Says that a picture is ready for whatever address is asked for. Together with isCached()
    // this keeps the tour from waiting for a download before it shows a step.
    QCoro::Task<bool> precache(QString /*url*/) override { co_return true; }
    bool isCached(const QString& /*url*/) const override { return true; }
    QCoro::Task<std::shared_ptr<const QImage>> load(QString url, Progress /*progress*/,
                                                    QPointer<QObject> /*interest*/) override
    {
        // The picture is 360 by 640, an upright format, and is drawn anew on each call. It has the
        // last part of the address written across it, so the pictures show which step is open.
        auto image = std::make_shared<QImage>(360, 640, QImage::Format_ARGB32);
        image->fill(QColor::fromRgba(0xFF3D7BE0u));
        QPainter painter(image.get());
        painter.setPen(Qt::white);
        QFont font;
        font.setPixelSize(36);
        painter.setFont(font);
        painter.drawRoundedRect(QRectF(40, 200, 280, 160), 16, 16);
        // Takes the text after the last slash: "gallery/Connect" gives "Connect". An address
        // without a slash is written out whole.
        painter.drawText(QRectF(0, 0, 360, 640), Qt::AlignCenter, url.section(QLatin1Char('/'), -1));
        // The painter has to be finished before the image is given away: while it is active it
        // still holds the image it draws on.
        painter.end();
        std::shared_ptr<const QImage> drawn = std::move(image);
        co_return drawn;
    }
};

// A three-step tour with a next page, at its first or its last step.
std::unique_ptr<QObject> tourState(bool lastStep)
{
    // Static because the cache is registered by address and used for as long as content is drawn.
    // It stays registered after the tour pages, so later pictures that go through this cache are
    // drawn ones too.
    static GalleryTourImages images;
    setContentImageCache(&images);
    // Sizes are plain numbers while the opacity is text. The margins differ at top and bottom, 70
    // against 150, so a mix-up of the two sides would be visible.
    const Json config{{"backgroundOpacity", "0.75"},
                      {"contentPosition", {{"top", 70}, {"bottom", 150}, {"left", 30}, {"right", 30}}},
                      {"skipPosition", {{"top", 16}, {"right", 16}}},
                      {"controllerPosition", {{"bottom", 24}}},
                      {"fit", "contain"}};
    TourOverlayState::Options options;
    // The three lists belong together: configIndexList has one entry for each of the three
    // pictures, and each 0 points at the first and only element of "configs". Adding a picture
    // means adding an index.
    options.description = Json{{"nids", Json::array({"201"})},
                               {"medias", Json::array({"gallery/Connect", "gallery/Locations", "gallery/Plans"})},
                               {"configIndexList", Json::array({0, 0, 0})},
                               {"configs", Json::array({config})}};
    options.nextPage = QStringLiteral("nodes");
    options.nextStepLabel = QStringLiteral("See the nodes");
    // Looks the text up through the shell when the tour asks, not now, so the tour uses whatever
    // texts are installed at that time.
    options.translate = [](const QString& key) { return shellSeams().translate(key, std::nullopt); };
    auto state = std::make_unique<TourOverlayState>(std::move(options));
    // Two steps forward from the first of three pictures lead to the third. The last step is where
    // the label of the next page matters, so the pair of pictures shows the controls with and
    // without it.
    if (lastStep) {
        state->next();
        state->next();
    }
    return state;
}

QUrl accountView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/Account/qml/") + QString::fromLatin1(file));
}

// ---------------------------------------------------------------- the store's checkout

// The chooser over an empty page with the given configured methods; `select` taps a tile.
std::function<void(GalleryScene&, bool)> paymentMethodSheet(std::optional<QString> methods,
                                                            std::optional<QString> recommended,
                                                            std::optional<QString> select = std::nullopt)
{
    // Each of the three arguments is optional and kept by value. With none set, the sheet has no
    // configured methods; the table uses that for the empty picture.
    return [methods, recommended, select](GalleryScene& scene, bool shown) {
        if (!shown)
            return;
        PaymentMethodSheetOptions options;
        // Answers two questions with one function: the key "payment_methods" gets the list, and
        // whatever else is asked gets the recommended method. The list in the table is written in
        // mixed case and with spaces in one page, so the picture also shows how such input is
        // read.
        options.configValue = [methods, recommended](const QString& key) {
            return key == QLatin1String("payment_methods") ? methods : recommended;
        };
        options.isTablet = [] { return false; };
        // The sheet's task ends when the sheet is closed, so it is spawned and not awaited. The
        // lines below depend on the sheet being on the navigator already when spawn() returns.
        spawn(showPaymentMethodSheet(scene.context(), std::move(options)));
        const auto top = scene.router()->rootNavigator()->top();
        // The page on top need not be the sheet, so the type is tested. If there is no page, or
        // another one, the pointer is null and the selection is skipped without an error.
        auto* sheet = top ? qobject_cast<PaymentMethodSheetState*>(top->pageState()) : nullptr;
        if (sheet && select)
            sheet->select(*select);
    };
}

// A finished task for the apply button. Accepted and rejected are given to the entry from outside,
// so pressing the button has nothing to check.
QCoro::Task<void> couponCheck()
{
    co_return;
}

// The coupon entry in one of the store page's states, with a typed code.
std::unique_ptr<QObject> couponEntry(bool expanded, bool rejected, bool accepted, const QString& code)
{
    // Created without an owner, because the entry that is to own it does not exist yet. The text
    // is set first, so the entry finds the code in place when it is built.
    auto* controller = new CouponCodeController();
    controller->setText(code);
    CouponEntryActions actions;
    actions.onApply = [](std::optional<QString>) { return couponCheck(); };
    // The three flags are the entry's state as the store page would pass it on: open, refused,
    // accepted. The table uses four of the combinations, the collapsed one with no code.
    auto entry = std::make_unique<CouponEntryState>(expanded, rejected, accepted, controller, std::move(actions), false);
    // From here on the entry deletes the controller with itself. Until this line nothing owns it,
    // so the order of construction and parenting should be kept.
    controller->setParent(entry.get());
    return entry;
}

// The update prompt with a release note.
MessageDialogOptions updatePrompt(bool forced)
{
    // The message is put together in two steps: the translated text with its placeholders, then
    // the values filled in. Version and release note are made up, and the words around them come
    // from the installed texts.
    PlaceholderValues values;
    values.insert(QStringLiteral("new_version"), QStringLiteral("2.4.0"));
    values.insert(QStringLiteral("message"), QStringLiteral("Faster connects and a new region list."));
    const ShellSeams& shell = shellSeams();
    // Must run on the page's shown run, since translate() reads the texts installed then. This is
    // why the table wraps both update prompts in lambdas and does not pass finished options.
    return updatePromptOptions(shell.fillPlaceholders(shell.translate(QStringLiteral("has_update"), std::nullopt), values),
                               forced);
}

// The update popup with no download behind it (and no link to open), driven to a state.
std::unique_ptr<QObject> updatePopup(bool failed)
{
    // startDownload is false and the address is empty, so the popup opens in its first state and
    // waits to be moved on by hand.
    auto state = std::make_unique<UpdatePopupDialogState>(NavigationContext(), QString(),
                                                          shellSeams().translate(QStringLiteral("update_title"), std::nullopt),
                                                          /*startDownload=*/false);
    if (failed) {
        // A failed installation comes after a complete download, so the progress is taken to 100
        // of 100 before the step fails. Without it the picture would show a failure with an
        // unfinished bar.
        state->popup()->reportProgress(100, 100);
        state->popup()->failStep(UpdateStep::Install);
    } else {
        // 42 of 100, a figure that is neither the start nor the end, so both parts of the bar can
        // be seen.
        state->popup()->reportProgress(42, 100);
    }
    return state;
}

// The routing-mode page over a controller of its own in the configurable split
// configuration: the mode list, the list with the change notice, and the rule editor with
// rules, an input error and the popular sites (one of which has its logo). Without a
// language model nothing is fetched.
enum class RoutingScene { Modes, Editor, EditorOnly };

// Draws a filled circle and returns it as a PNG in base64, without a prefix that names the type.
// Callers that need a data address add that prefix themselves, as routingModeState does for a
// rule's logo.
QString galleryLogo(QRgb colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is cleared before drawing. The circle leaves 4
    // pixels free on each side (4 + 56 + 4 = 64), and the corners stay transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgba(colour));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(4, 4, 56, 56);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QBuffer writes straight into `bytes`, and it has to be opened for writing before save() can
    // use it. The format is named because there is no file name to take it from.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// ---------------------------------------------------------------- the bookmarks

// Four sites with their logos (so nothing is fetched) from the default list, and the add
// tile; in edit mode each carries its delete badge.
BookmarksSectionState::Dependencies galleryBookmarks()
{
    BookmarksSectionState::Dependencies dependencies;
    dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    dependencies.isTablet = [] { return false; };
    // Returns the list as JSON text, the form in which a configured default list arrives, and
    // draws the logos on each call. The four colours differ, so a mix-up of site and logo would
    // show.
    dependencies.defaultList = [] {
        Json list = Json::array();
        const std::pair<const char*, QRgb> sites[] = {
            {"Velmor", 0xFF0EBA6Cu}, {"News", 0xFF1E88E5u}, {"Mail", 0xFFF8B500u}, {"Maps", 0xFFE53935u}};
        for (const auto& [title, colour] : sites)
            list.push_back(Json{{"title", title},
                                {"link", std::string(title) + ".example"},
                                {"logo", toUtf8String(galleryLogo(colour))}});
        // The JSON is turned into text only after the logos are in. Because each entry has a logo,
        // the section has no reason to fetch one.
        return std::optional<QString>(toQString(list.dump()));
    };
    return dependencies;
}

std::unique_ptr<QObject> bookmarksState(bool editMode)
{
    // Each section has preferences of its own through galleryBookmarks(), so toggling edit mode in
    // one picture has no effect on another.
    auto state = std::make_unique<BookmarksSectionState>(galleryBookmarks());
    if (editMode)
        state->toggleEditMode();
    return state;
}

std::unique_ptr<QObject> topSitesHeaderState()
{
    // Uses the same dependencies as the bookmarks row, so the header on the top sites page shows
    // the same four sites.
    return std::make_unique<TopSitesHeaderState>(galleryBookmarks());
}

// The add dialog as it opens: no name, no link yet, so "required" shows and confirm is grey.
std::function<void(GalleryScene&, bool)> addBookmarkDialog()
{
    return [](GalleryScene& scene, bool shown) {
        // The dialog outlives this call and its form points at the section, so the sections are
        // kept in a static list. The function runs twice for a page, so the list grows by two; the
        // section of the first run is not shown.
        static std::vector<std::unique_ptr<BookmarksSectionState>> sections;
        sections.push_back(std::make_unique<BookmarksSectionState>(galleryBookmarks()));
        // A new form has neither name nor link, which is the state the picture is for. Nothing is
        // typed into it here.
        auto form = std::make_shared<BookmarkDialogForm>(sections.back().get());
        // The options are built on both runs, but confirmPage opens a dialog on the shown run
        // alone.
        confirmPage(sections.back()->addBookmarkDialogOptions(form))(scene, shown);
    };
}

std::unique_ptr<QObject> routingModeState(RoutingScene scene)
{
    // The controller is made for this page alone, so switching its mode does not reach the
    // controllers of the settings pages.
    const auto controller = galleryController(false);
    // Says that splitting by app is not offered and that splitting by domain is "dynamic", the
    // kind whose rules can be edited. settingsPageState uses "fixed" for its split controller.
    controller->loadSplitCapabilities(Json{{"split_app", false}, {"split_domain", "dynamic"}});
    // The Modes scene leaves the controller in the mode it starts with. The two editor scenes
    // switch it to the split mode with included domains, before the page is built, so that the
    // page opens with the rules section.
    if (scene != RoutingScene::Modes) {
        controller->setGlobalMode(false);
        controller->setProxyPreferred(true);
        controller->setSplitModeFilter(QStringLiteral("domain_included"));
    }
    RoutingModePageState::Dependencies dependencies;
    dependencies.controller = controller;
    auto state = std::make_unique<RoutingModePageState>(NavigationContext(), std::move(dependencies));
    // The page reads the stored rules when it starts; the gallery's go in afterwards.
    state->start();
    if (scene != RoutingScene::Modes) {
        // Three rules with differing match types: a wildcard with a logo, an exact one without,
        // and the "default" entry, which has a name and nothing else.
        Json rules = Json::array();
        rules.push_back(Json{{"name", "example.org"}, {"aliasURL", {"example.org"}}, {"matchType", "wildcard"},
                             {"logo", toUtf8String(QStringLiteral("data:image/png;base64,") + galleryLogo(0xFF1E88E5u))}});
        rules.push_back(Json{{"name", "news.example.net"}, {"aliasURL", {"news.example.net"}}, {"matchType", "equals"}});
        rules.push_back(Json{{"name", "default"}});
        // The key ends in the filter chosen above, "domain_included". If the filter is changed,
        // the rules have to be stored under the matching key or the editor finds none.
        controller->splitRouteRules()["split_proxy_domain_included"] = std::move(rules);
        // Gives one of the popular sites a logo and leaves the others without, so the picture
        // shows both forms. This is shared configuration and stays set after the page.
        RemoteConfig::setPopularSiteLogo(1, galleryLogo(0xFFE53935u));
    }
    // EditorOnly is the Editor scene with the mode list folded away, so the toggle is the one step
    // that separates the two pictures.
    if (scene == RoutingScene::EditorOnly)
        state->toggleModeList();
    // The section may be missing, as in the Modes scene, and its editor may be too. Both are
    // tested, so the same lines can run for the three scenes.
    RoutingRulesPageState* section = state->rulesSection();
    if (section && section->editor()) {
        // The input repeats the first rule with a capital letter, "Example.org" against
        // "example.org". The error is then shown by hand with its text key, so the picture does
        // not depend on the check itself.
        section->editor()->setInput(QStringLiteral("Example.org"));
        section->editor()->showInputError(QStringLiteral("duplicate_entry_msg"));
    }
    return state;
}

// The payment pending page of one payment, its countdown running from now.
std::unique_ptr<QObject> paymentPendingState(Json payment, bool qrcode, bool upgrade)
{
    PaymentOrder::Orders orders;
    // An upgrade needs three things together: the id of the order it starts from, that order, and
    // the new one. Without `upgrade` they stay empty, and the page is that of an ordinary payment.
    if (upgrade) {
        orders.fromOid = QStringLiteral("ord-1");
        // The name is JSON text inside the record, hence the dump(). The data volume is 100 times
        // 1024 cubed, so it reads as a round figure in binary units.
        orders.currentOrder = Access::fromJson(
            Json{{"oid", "ord-1"}, {"name", Json{{"en", "Basic"}}.dump()}, {"link", 1}, {"flow", 107374182400LL}});
        // The new order has the id "A1", the same as the payments in the table, and differs from
        // the old one in name, link and data volume, so each line of a comparison has something to
        // show.
        orders.upgradeOrder = Access::fromJson(
            Json{{"oid", "A1"}, {"name", Json{{"en", "Premium"}}.dump()}, {"link", 3}, {"flow", -1}});
    }
    // The current time goes in from outside and is the point from which the payment's expiry is
    // counted. An "expire" of 15 therefore starts at its full length in the picture.
    auto state = std::make_unique<PaymentPendingPageState>(
        PaymentOrder::build(payment, qrcode, std::move(orders), clock().nowMs()));
    // start() sets the countdown going and comes after construction; a state that is merely built
    // would not count.
    state->start();
    return state;
}

std::unique_ptr<QObject> paymentStatusState(std::optional<QString> status)
{
    // An empty status is a case of its own, not an error: the table uses it for the page that says
    // no payment was received. The two further arguments stay unset in the three pictures.
    return std::make_unique<PaymentStatusPageState>(std::move(status), std::nullopt, std::nullopt);
}

// Despite its name this covers the store screens as a whole; the store and upgrade pages in the
// table use it as well as the payment pages.
QUrl paymentView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/Store/qml/") + QString::fromLatin1(file));
}

QUrl routingModeView()
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/routing/qml/RoutingModePage.qml"));
}

// The mode list with the notice a change shows over it.
std::function<void(GalleryScene&, bool)> routingModeNoticePage()
{
    // The ordinary page is made once as a callback and then reused inside the new one. It is
    // captured by value, so it stays alive for both runs.
    const auto page = statePage(routingModeView(), [] { return routingModeState(RoutingScene::Modes); });
    return [page](GalleryScene& scene, bool shown) {
        // Passes the first run on, which sets the view, and goes on to the notice just on the
        // second. Returning before this call would leave the page empty behind the notice.
        page(scene, shown);
        if (!shown)
            return;
        MessageDialogOptions notice = routingModeNotice(nullptr, false);
        // The handler is replaced after the options are made, so ticking the check box in the
        // gallery stores nothing.
        notice.onNotShowAgainChanged = [](bool) {};
        spawn(showMessageDialog(scene.context(), std::move(notice)));
    };
}


// ---------------------------------------------------------------- settings pages

// A language model in `language` with both built-in tables read; `name` keeps models of one
// language apart.
LocaleModel* settingsLocale(const char* language, const char* name = "")
{
    // A map of unique_ptrs, so the models keep their address when further languages are added and
    // the raw pointers returned stay valid for the run.
    static std::map<std::string, std::unique_ptr<LocaleModel>> models;
    // operator[] adds an empty entry for a new key, which the test below then fills. The key is
    // language and name written together: "en" and "topSites" give "entopSites", apart from plain
    // "en".
    auto& model = models[std::string(language) + name];
    if (!model) {
        LocaleModel::Options options;
        // The model is not told the language directly but given a platform locale to derive it
        // from. A language other than the Chinese one, whatever its name, ends up with the English
        // locale.
        options.platformLocaleName = QLatin1String(language) == QLatin1String(LocaleModel::kChinese)
                                         ? QStringLiteral("zh_CN")
                                         : QStringLiteral("en_US");
        model = std::make_unique<LocaleModel>(std::move(options));
        QElapsedTimer waited;
        waited.start();
        // The tables are read asynchronously, so events are processed until they are in. After 5
        // seconds the loop gives up and the model is returned as it is, so that a failed load
        // cannot hang the gallery.
        while (!model->builtInTablesLoaded().isCompleted() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return model.get();
}

// ---------------------------------------------------------------- top sites

enum class TopSitesScene { Featured, Category, OnConnect, Empty };

// The top sites of the gallery's language: featured cards and two categories.
void fillGalleryTopSites(LocaleModel& model)
{
    TopSiteMap& map = model.topSitesOf(model.language());
    // The model is shared between the scenes and kept for the run, so a second call finds the
    // sites in place. Filling again would list each of them twice.
    if (!map.empty())
        return;
    const char* names[] = {"Search", "Daily news", "Video", "Mail", "Maps", "Music", "Weather"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // The name serves three times: as title, inside the body, and in the address in lower case
        // with the spaces removed, so "Daily news" becomes "dailynews".
        const QString name = QString::fromLatin1(names[i]);
        auto site = std::make_shared<const TopSite>(
            Json{{"title", toUtf8String(name)},
                 {"body", toUtf8String(QStringLiteral("<p>%1 for every day, fast over the tunnel.</p>").arg(name))},
                 {"field_links", toUtf8String(QStringLiteral("https://%1.example.org/").arg(name.toLower().remove(QLatin1Char(' '))))}});
        // The first six of the seven names are featured, which leaves out "Weather". It can be
        // seen in its category alone, so the two lists do not hold the same sites.
        if (i < 6)
            map.listFor(QStringLiteral("featured")).push_back(site);
        // Even positions go to "tools" and odd ones to "news", which makes four and three. The
        // entries share one TopSite object with the featured list.
        map.listFor(i % 2 == 0 ? QStringLiteral("tools") : QStringLiteral("news")).push_back(site);
    }
}

std::unique_ptr<QObject> topSitesState(TopSitesScene scene)
{
    TopSitesPageState::Dependencies dependencies;
    // The empty scene gets a model under another name, because the sites are kept in the model: on
    // a shared one the empty page would show the sites that another scene had filled in.
    dependencies.locale = settingsLocale("en", scene == TopSitesScene::Empty ? "empty" : "topSites");
    if (scene != TopSitesScene::Empty)
        fillGalleryTopSites(*dependencies.locale);
    // Loading returns at once and changes nothing, so the page shows what the model holds. canOpen
    // agrees to each address, and no ad is offered.
    dependencies.load = [](bool) -> QCoro::Task<void> { co_return; };
    dependencies.canOpen = [](QString) -> QCoro::Task<bool> { co_return true; };
    dependencies.pickAd = [](QString) { return std::optional<PlacementAd>(); };
    dependencies.adShowing = [](QString) { return false; };
    dependencies.bookmarks = galleryBookmarks();
    auto state = std::make_unique<TopSitesPageState>(NavigationContext(), scene == TopSitesScene::OnConnect,
                                                     std::move(dependencies));
    // The page is started before a category is chosen, so that the choice is made on a page that
    // has set itself up and is not undone by the start.
    state->start();
    if (scene == TopSitesScene::Category)
        state->selectCategory(QStringLiteral("tools"));
    return state;
}

QUrl topSitesView()
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/topsites/qml/TopSitesPage.qml"));
}

// A country choice over preferences of its own: detected DE and followed, or JP by hand.
CountrySelection* settingsCountries(bool automatic)
{
    static std::map<bool, std::unique_ptr<CountrySelection>> selections;
    // One entry for each of the two ways to choose, made on first use and then kept, so pages in
    // different languages share the same choice.
    auto& selection = selections[automatic];
    if (!selection) {
        CountrySelection::Dependencies dependencies;
        // The function captures the shared pointer, not a reference, so the preferences live as
        // long as the selection that asks for them.
        const auto preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
        dependencies.preferences = [preferences] { return preferences; };
        selection = std::make_unique<CountrySelection>(std::move(dependencies));
        selection->setDetectedCountry(QStringLiteral("DE"));
        // The detected country is set in both cases. For the choice by hand the automatic mode is
        // switched off before JP is set, so detected and chosen country differ and the page can
        // show which one counts.
        if (!automatic) {
            selection->setCountryAutomatic(false);
            selection->setManualCountry(QStringLiteral("JP"));
        }
    }
    return selection.get();
}

// Gathers the shared objects of the settings pages. They are raw pointers: locale and countries
// are kept by the static maps above, while the controller has to be kept by the caller and may be
// null for pages that do not use one.
SettingsDependencies settingsDependencies(const char* language, bool automatic, ConnectionController* controller)
{
    SettingsDependencies dependencies;
    dependencies.locale = settingsLocale(language);
    dependencies.controller = controller;
    dependencies.countries = settingsCountries(automatic);
    return dependencies;
}

QUrl settingsView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/settings/qml/") + QLatin1String(file));
}

// The settings list in `language`, the routing mode global or split.
std::unique_ptr<QObject> settingsPageState(const char* language, bool split)
{
    // Both controllers are static because the page receives a plain pointer through its
    // dependencies. They are created on the first call whichever mode is asked for, and shared by
    // the pages of both languages.
    static const std::shared_ptr<ConnectionController> global = galleryController(false);
    static const std::shared_ptr<ConnectionController> splitting = [] {
        auto controller = galleryController(false);
        // The capabilities are loaded before the global mode is switched off, so the controller
        // knows of a split mode by the time it is to use one.
        controller->loadSplitCapabilities(Json{{"split_domain", "fixed"}});
        controller->setGlobalMode(false);
        return controller;
    }();
    return std::make_unique<SettingsPageState>(NavigationContext(),
                                               settingsDependencies(language, true, (split ? splitting : global).get()));
}

std::unique_ptr<QObject> languagesPageState(const char* language)
{
    // The language list has no use for a controller and gets null; the language argument decides
    // both the texts and which entry is the current one.
    return std::make_unique<LanguagesPageState>(NavigationContext(), settingsDependencies(language, true, nullptr));
}

std::unique_ptr<QObject> countryPageState(const char* language, bool automatic)
{
    return std::make_unique<CountryPageState>(NavigationContext(), settingsDependencies(language, automatic, nullptr));
}

std::unique_ptr<QObject> countryPickerState(const char* language, const char* search)
{
    // Uses the locale directly and not the settings dependencies, since the picker needs neither
    // controller nor country choice.
    auto state = std::make_unique<CountryPickerState>(NavigationContext(), settingsLocale(language));
    // Typed after construction, as a person would do it. An empty search leaves the list whole,
    // and "united" narrows it to names that contain the word.
    state->setSearch(QString::fromUtf8(search));
    return state;
}

// ---------------------------------------------------------------- about page

QUrl staffView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/staff/qml/") + QLatin1String(file));
}

// The about page with the app icon as the logo, for a guest or an administrator.
std::unique_ptr<QObject> aboutPageState(bool admin)
{
    static std::map<bool, std::unique_ptr<UserModel>> users;
    // Guest and administrator each have a model that is made once. The reference into the map
    // stays valid while the page is built, and the page keeps the raw pointer.
    auto& user = users[admin];
    if (!user) {
        UserModel::Dependencies account;
        account.loadStoredSession = false;
        user = std::make_unique<UserModel>(std::move(account));
        if (admin)
            user->setSession(galleryAdmin());
    }
    AboutRouteArgs args;
    // The logo path is a value that may arrive later. It is completed before the arguments are
    // moved into the page, so the page does not have to wait for its logo.
    args.logoPath.complete(QStringLiteral("assets/images/icon.png"));
    AboutDependencies dependencies;
    dependencies.locale = settingsLocale("en");
    dependencies.user = user.get();
    return std::make_unique<AboutPageState>(NavigationContext(), std::move(args), std::move(dependencies));
}

// ---------------------------------------------------------------- help

QUrl helpView(const char* file)
{
    return QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/help/qml/") + QLatin1String(file));
}

// The questions page over three groups, the question with two link buttons opened.
std::unique_ptr<QObject> faqPageState()
{
    LocaleModel* locale = settingsLocale("en");
    // The records have the form of the service's reply. "field_links" is text with JSON objects
    // separated by commas and no brackets around them, so it is not a JSON list as it stands.
    const Json records = Json::parse(R"([
        {"nid": "301", "title": "How do I pick a node?", "field_category": "Nodes",
         "body": "<p>Open the <b>node list</b> and tap a region; the fastest node of it is chosen for you.</p>"},
        {"nid": "302", "title": "Why does the connection drop on public Wi-Fi?", "field_category": "Connecting",
         "body": "<p>Some networks block tunnels. Switch the <b>routing mode</b> or pick another region.</p>",
         "field_links": "{\"uri\": \"https://help.example/modes\", \"title\": \"Routing modes\"}, {\"uri\": \"https://help.example/regions\", \"title\": \"Regions\"}"},
        {"nid": "303", "title": "How many devices can I use?", "field_category": "Account",
         "body": "<p>Your plan names the number of devices.</p>"},
        {"nid": "304", "title": "Which nodes are fastest for streaming?", "field_category": "Nodes",
         "body": "<p>Nodes marked fast are tested every few minutes.</p>"}
    ])");
    // The four records fall into three groups, because two of them share the category "Nodes".
    // They are stored under the model's own language, which is where the page looks them up.
    locale->faqByLanguage()[locale->language()] = faqGroupsOf(records, QStringLiteral("velmor"));
    FaqRouteArgs args;
    // The question to open is named by its title, so this text must match the title of record 302
    // letter for letter. That record is the one with the links.
    args.title = QStringLiteral("Why does the connection drop on public Wi-Fi?");
    return std::make_unique<FaqPageState>(NavigationContext(), std::move(args), locale);
}

// The backup-domain card as the whole body of its dialog.
MessageDialogOptions backupDomainDialog()
{
    MessageDialogOptions options;
    options.showCloseButton = true;
    // The one view is given by its address and an empty property map. No title or message is set,
    // since the custom content takes the place of the whole body.
    options.customContent = std::vector<DialogView>{DialogView{backupDomainViewUrl(), {}, false}};
    return options;
}

// The diagnostics panel with three probes of the registry: one running, one answered in
// 84 ms, one failed after 1204 ms; two working hosts and one fallback page.
std::unique_ptr<QObject> diagnosticsPanelState()
{
    // A fixed moment and not the current time, so times that the panel prints are the same in each
    // run. The probes are placed relative to it: one started 2 s before, one 1.5 s before, one at
    // that moment.
    const qint64 now = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)).toMSecsSinceEpoch();
    const QString running = QStringLiteral("https://api-7.example.net");
    const QString answered = QStringLiteral("https://api-1.example.net:8443");
    const QString failed = QStringLiteral("https://api-3.example.net");
    // Working hosts, pages and the current host are static state of ApiHosts. Setting them here
    // replaces what another page left, such as the unknown host of the account menu; the failed
    // host is not among the working ones.
    ApiHosts::setWorkingHosts({answered, running});
    ApiHosts::setWorkingPages({QStringLiteral("https://pages.example.org/hubs")});
    ApiHosts::setCurrent(answered);
    // A record holds the host, its start, how long it took, the outcome and more. The durations of
    // 84 and 1204 ms differ widely on purpose, so that short and long figures can be seen in one
    // list.
    ApiHosts::recordProbe({answered, now - 2000, 84, ProbeRecord::Status::Answered, QStringLiteral("http"), 1});
    ApiHosts::recordProbe({failed, now - 1500, 1204, ProbeRecord::Status::Failed, QStringLiteral("http"), 2});
    // The running probe has no duration yet, which an empty optional says; a 0 would read as an
    // answer in no time.
    ApiHosts::recordProbe({running, now, std::nullopt, ProbeRecord::Status::Running, QStringLiteral("http"), 3});
    DiagnosticsDependencies dependencies;
    dependencies.locale = settingsLocale("en");
    return std::make_unique<DiagnosticsPageState>(NavigationContext(), std::move(dependencies));
}

// The DNS panel after a run in which three of the five rounds were answered (17, 18 and
// 20 ms).
std::unique_ptr<QObject> dnsPanelWithFigures()
{
    const LocaleModel* locale = settingsLocale("en");
    // Makes one row of the table: the label is looked up in the English texts by its key, and the
    // value is shown as written. The figures are therefore text and are not rounded again.
    const auto row = [locale](const char* key, const char* value) {
        return QVariantMap{{QStringLiteral("label"), locale->translate(QString::fromLatin1(key))},
                           {QStringLiteral("value"), QString::fromLatin1(value)}};
    };
    // The panel is given a property map in place of its real state. QML reads the same names from
    // either, so each name the panel uses has to be inserted here, or it is undefined in the
    // picture.
    auto map = std::make_unique<QQmlPropertyMap>();
    // A child of the outer map, so it is deleted with it and needs no owner of its own. "done" set
    // to true is what tells the panel that the test has ended.
    auto* test = new QQmlPropertyMap(map.get());
    test->insert(QStringLiteral("done"), true);
    // The cast to QObject* matters: the variant has to hold the type that QML knows as an object,
    // not a pointer to this class.
    map->insert(QStringLiteral("dnsTest"), QVariant::fromValue(static_cast<QObject*>(test)));
    map->insert(QStringLiteral("dnsTitle"), locale->translate(QStringLiteral("dns_fast_test_title")));
    map->insert(QStringLiteral("dnsMessage"), QString());
    map->insert(QStringLiteral("dnsResultHeading"), locale->translate(QStringLiteral("dns_fast_test_result")));
    map->insert(QStringLiteral("dnsMetricHeading"), locale->translate(QStringLiteral("dns_fast_test_metric")));
    map->insert(QStringLiteral("dnsValueHeading"), locale->translate(QStringLiteral("dns_fast_test_value")));
    map->insert(QStringLiteral("dnsButtonLabel"), locale->translate(QStringLiteral("dns_fast_test_btn")));
    map->insert(QStringLiteral("tablet"), false);
    // The average fits the times in the comment above: (17 + 18 + 20) / 3 = 18.33. Five attempts
    // against three answers also shows the counts apart.
    map->insert(QStringLiteral("dnsRows"),
                QVariantList{row("dns_fast_test_attempts", "5"), row("dns_fast_test_successful", "3"),
                             row("dns_fast_test_fastest", "17.00"), row("dns_fast_test_slowest", "20.00"),
                             row("dns_fast_test_average", "18.33")});
    return map;
}

// Five cards in one design: a selected regular plan with a ribbon, a discount rate, a
// bonus of days and a price per day; a popular regular plan not selected; a weekly plan
// with a bonus of one day; the vip tab's cards, one selected and one not.
std::unique_ptr<QObject> planCards(PlanCardDesign design)
{
    // The style is passed along with the design, so each of the three designs in the table can be
    // drawn in whichever brand style is current.
    const BrandStyle& style = currentBrandStyle();
    // Times are in minutes: 129600 are 90 days and the 86400 displayed are 60, so the bonus is 30
    // days. The price of 4990 against 5970 is about 16 percent less, which gives the discount a
    // figure to show.
    const Plan best = Plan::fromJson(
        {{"id", "1"}, {"pid", "11"}, {"time", "129600"}, {"flow", "322122547200"}, {"link", "3"},
         {"name", R"({"en": "Quarterly"})"},
         {"price", R"({"rmb": 4990, "rmb_display": 5970, "time_display": 86400, "recommended": "1",
                       "show_discount_rate": "1", "show_unit_price": "1"})"}},
        std::nullopt);
    // Here the two prices are equal, and so are the two times, 43200 minutes or 30 days. There is
    // thus neither a discount nor a bonus, and "popular" is the one mark.
    const Plan popular = Plan::fromJson({{"id", "2"}, {"pid", "12"}, {"time", "43200"}, {"flow", "-1"}, {"link", "1"},
                                         {"name", R"({"en": "Monthly"})"},
                                         {"price", R"({"rmb": 1990, "rmb_display": 1990, "time_display": 43200, "popular": "1"})"}},
                                        std::nullopt);
    // 11520 minutes are 8 days and the 10080 displayed are 7, which leaves a bonus of a single
    // day, the case where a text may need its singular.
    const Plan week = Plan::fromJson({{"id", "4"}, {"pid", "13"}, {"time", "11520"}, {"flow", "-1"}, {"link", "1"},
                                      {"name", R"({"en": "Weekly"})"},
                                      {"price", R"({"rmb": 690, "rmb_display": 690, "time_display": 10080})"}},
                                     std::nullopt);
    // 525600 minutes are 365 days and the 480960 displayed are 334, so the bonus is 31 days. The
    // price falls from 39900 to 29900, about a quarter.
    const Plan vip = Plan::fromJson({{"id", "3"}, {"pid", "21"}, {"time", "525600"}, {"flow", "-1"}, {"link", "5"},
                                     {"name", R"({"en": "VIP yearly"})"},
                                     {"price", R"({"rmb": 29900, "rmb_display": 39900, "time_display": 480960,
                                                   "show_discount_rate": "1", "recommended": "1"})"}},
                                    std::nullopt);
    // The argument after the plan is the selected one, so a card is selected when both are the
    // same plan. The index counts within a tab and starts again at 0 for the two vip cards.
    const QVariantList cards{
        planCardFor(design, style, 0, false, best, best, false),
        planCardFor(design, style, 1, false, popular, best, false),
        planCardFor(design, style, 2, false, week, best, false),
        planCardFor(design, style, 0, true, vip, vip, false),
        planCardFor(design, style, 1, true, popular, vip, false),
    };
    auto map = std::make_unique<QQmlPropertyMap>();
    map->insert(QStringLiteral("cards"), cards);
    return map;
}

// The regular and then the vip plans of the stand-in service's plans, in the style's own
// card design, the first of each tab selected.
std::unique_ptr<QObject> fixturePlanGrid()
{
    // The path begins with a colon, so the file comes from the resources built into the program
    // and the grid does not depend on the working directory.
    QFile file(QStringLiteral(":/velmor/gallery/plans.json"));
    const bool opened = file.open(QIODevice::ReadOnly);
    // The last argument turns exceptions off: bad JSON gives a discarded value, which is not an
    // object, and the next line puts an empty object in its place. A missing file ends the same
    // way, with an empty grid.
    const Json reply = opened ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json::object();
    const PlanLists lists = readPlanLists(reply.is_object() ? reply : Json::object(), std::nullopt);
    QVariantList cards;
    // The regular plans come first and the vip plans after them in one list of cards. The flag
    // also goes into each card, because the tabs draw them differently.
    for (const bool vipTab : {false, true}) {
        std::vector<Plan> plans = vipTab ? lists.vip : lists.regular;
        // Sorts a copy, so the lists read from the file stay as they were. It has to happen before
        // front() is taken: the selected plan is the first in the sorted order.
        sortPlans(plans);
        // front() is read inside the loop, so it is not touched for a tab without plans.
        for (std::size_t index = 0; index < plans.size(); ++index)
            cards.append(planCardFor(currentBrandStyle(), static_cast<int>(index), vipTab, plans[index],
                                     plans.front(), false));
    }
    auto map = std::make_unique<QQmlPropertyMap>();
    map->insert(QStringLiteral("cards"), cards);
    return map;
}

// ---------------------------------------------------------------- in-app purchase

// The plans of the stand-in service's fixture, as the plans request answers them.
QCoro::Task<ReplyEnvelope> galleryPlansReply(QString /*path*/, RequestOptions /*options*/)
{
    QFile file(QStringLiteral(":/velmor/gallery/plans.json"));
    const bool opened = file.open(QIODevice::ReadOnly);
    // Reads the file as fixturePlanGrid does, with errors turned into an empty object. The reply
    // is still "ok" then, with an empty list of prices.
    const Json fixture = opened ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json::object();
    co_return Json{{"data", {{"status", "ok"}, {"prices", fixture.is_object() ? fixture.value("prices", Json::array()) : Json::array()}}}};
}

// How far the app store has got: not asked, asked and not available, or asked and answering.
// Connecting is the scene in which the plans are not loaded.
enum class IapScene { Connecting, Unavailable, StorePrices };

// The in-app purchase view over a store model of a store build whose app store is the
// stand-in store's catalogue: not asked yet, not available, or answering its prices.
std::unique_ptr<QObject> iapStoreState(IapScene scene)
{
    std::optional<standins::StandinStorePurchases::Catalogue> catalogue =
        standins::StandinStorePurchases::readCatalogue(QStringLiteral(":/velmor/gallery/catalogue.json"));
    // A catalogue that cannot be read is replaced by an empty one, so the dereferences below are
    // valid and the page is drawn without products.
    if (!catalogue)
        catalogue.emplace();
    // Unavailable uses the same catalogue as the others with this one flag changed, so the missing
    // store is the cause of the picture and not missing products.
    catalogue->available = scene != IapScene::Unavailable;
    auto purchases = std::make_shared<standins::StandinStorePurchases>(std::move(*catalogue));

    StoreModel::Dependencies dependencies;
    dependencies.api = std::make_shared<ApiClient>();
    dependencies.request = galleryPlansReply;
    // The function captures the shared pointer, which keeps the store alive for as long as the
    // model may ask for it. The return type is written out because the pointer is converted to its
    // interface.
    dependencies.purchases = [purchases]() -> std::shared_ptr<engine::plugins::StorePurchases> { return purchases; };
    dependencies.userModel = [] { return static_cast<UserModel*>(nullptr); };
    // A store identity is what makes this model one of a store build; storePageState returns an
    // empty optional for the opposite case.
    dependencies.storeIdentity = [] {
        return std::optional<StoreIdentity>(StoreIdentity{QStringLiteral("macappstore"), QStringLiteral("com.zorvane.macos")});
    };
    auto model = std::make_unique<StoreModel>(std::move(dependencies));
    // Left out for Connecting, so the view stays at its beginning. In the other scenes the reply
    // and the store answer from memory, and the spawned task is not awaited.
    if (scene != IapScene::Connecting)
        spawn(model->loadPlans(QStringLiteral("buy"), QStringLiteral("gallery"), {}, std::nullopt, {}, true));

    IapStoreViewState::Options options;
    options.model = model.get();
    options.configValue = [](const QString& key) -> std::optional<QString> {
        // Answers a single key and leaves the others without a value, so the view falls back to
        // its defaults for whatever else it reads.
        return key == QLatin1String("no_iap_show_plan") ? std::optional<QString>(QStringLiteral("off")) : std::nullopt;
    };
    options.reviewMode = [] { return true; };
    options.platformFlag = [] { return false; };
    options.session = [] { return std::optional<User>(); };
    // The gallery's texts are the shell's.
    options.translate = [](const QStringList& keys, const PlaceholderValues&) {
        // Looks up the first key alone and leaves the alternatives aside. value(0) gives an empty
        // text for an empty list and does not fail, and placeholders are not filled in.
        return shellSeams().translate(keys.value(0), std::nullopt);
    };
    auto state = std::make_unique<IapStoreViewState>(std::move(options));
    // The view owns its model here; the store page's is the app's.
    model.release()->setParent(state.get());
    return state;
}

// ---------------------------------------------------------------- the bought plans

Json galleryAccess(const char* oid, const char* state, int link, const char* paytime, qint64 days, const char* name)
{
    // The duration is stored in seconds, so 31 days become 2,678,400; the plans of the store count
    // in minutes. The name is JSON text by language, and the app id is the running app's own.
    Json access{{"oid", oid},   {"state", state},          {"link", link},
                {"time", days * 86400}, {"name", Json{{"en", name}}.dump()}, {"app", AppContext::appId().toStdString()}};
    // An empty payment time means that the order was not paid, and then the key is missing
    // altogether. "Trial week" is the sample for that.
    if (paytime[0] != '\0')
        access["paytime"] = paytime;
    // The order in use is the one that carries an end. The id has to match the one that
    // galleryPlansUser() puts in the account.
    if (QString::fromLatin1(oid) == QLatin1String("ord-1"))
        access["end"] = "2027-01-16 21:30:00";
    return access;
}

// The plan in use, two others (one never paid) and a disabled one.
QCoro::Task<ReplyEnvelope> galleryAccessReply(QString /*path*/, RequestOptions /*options*/)
{
    co_return Json{{"data",
                    {{"status", "ok"},
                     {"accesses", Json::array({galleryAccess("ord-1", "enable", 3, "2031-03-18 09:12:00", 31, "VIP monthly"),
                                               galleryAccess("ord-2", "enable", 1, "2031-01-02 18:40:00", 365, "Yearly"),
                                               galleryAccess("ord-3", "enable", 2, "", 7, "Trial week"),
                                               galleryAccess("ord-4", "disable", 1, "2030-06-01 10:00:00", 90,
                                                             "Quarterly")})}}}};
}

// A signed-in account on order "ord-1".
std::unique_ptr<UserModel> galleryPlansUser(std::chrono::seconds left, std::optional<double> flow)
{
    // The fixed order id links this account to the first record of galleryAccessReply(). Passing
    // an order also gives the user points, as signedInUser does.
    return signedInUser(left, flow, QStringLiteral("ord-1"));
}

std::unique_ptr<AccessModel> galleryAccesses(UserModel* user)
{
    AccessModel::Dependencies dependencies;
    dependencies.api = std::make_shared<ApiClient>();
    dependencies.request = galleryAccessReply;
    // The model keeps a plain pointer to the account, so the account must outlive it. Callers hand
    // both to the same owner for that reason.
    dependencies.userModel = [user] { return user; };
    auto accesses = std::make_unique<AccessModel>(std::move(dependencies));
    // The load is started here and not awaited, so a caller may see the plans at once or later.
    // storeCards allows for both.
    spawn(accesses->load(QStringLiteral("gallery")));
    return accesses;
}

PlanUpgradeViewState::Dependencies galleryUpgrade(UserModel* user, AccessModel* accesses)
{
    PlanUpgradeViewState::Dependencies dependencies;
    dependencies.userModel = [user] { return user; };
    dependencies.accessModel = [accesses] { return accesses; };
    // Switches the upgrade on whatever the configuration says. openUpgrade does nothing, so the
    // row can be drawn but leads nowhere.
    dependencies.switchedOn = [] { return true; };
    dependencies.openUpgrade = [](RouteValue) {};
    return dependencies;
}

// The bought plans page over the plans above, the upgrade row switched on.
std::unique_ptr<QObject> myPlansState()
{
    auto user = galleryPlansUser(std::chrono::hours(24 * 31), 5.0e9);
    auto accesses = galleryAccesses(user.get());
    MyPlansPageState::Dependencies dependencies;
    // The lambda copies the plain pointer while the unique_ptr still holds the object. It must be
    // taken before the unique_ptr is moved into the page below, since get() would give null
    // afterwards.
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.accessModel = [model = accesses.get()] { return model; };
    dependencies.translate = [](const QStringList& keys, const PlaceholderValues& args) {
        TranslateOptions options;
        options.args = args;
        return settingsLocale("en")->translateFirst(keys, options);
    };
    // The gallery's plans are loaded already; the page's own load would ask the service.
    dependencies.statusRefreshRunning = [] { return true; };
    dependencies.upgrade = galleryUpgrade(user.get(), accesses.get());
    auto state = std::make_unique<MyPlansPageState>(std::move(dependencies));
    // The page takes both models over after it has been built with pointers to them. The upgrade
    // dependencies use the same pointers and are covered by this too.
    state->own(std::move(user));
    state->own(std::move(accesses));
    return state;
}

// Subscription cards: plenty left, the last half hour, no data left, and signed out; then
// the upgrade row and the store's upgrade button.
std::unique_ptr<QObject> storeCards()
{
    auto map = std::make_unique<QQmlPropertyMap>();
    QVariantList cards;
    // An empty `left` stands for being signed out, so it is optional and not a zero, which would
    // be a plan that ends now. `flow` separates no limit from none left in the same way.
    const struct {
        std::optional<std::chrono::seconds> left;
        std::optional<double> flow;
    } shown[] = {{std::chrono::hours(24 * 31), 5.0e9}, {std::chrono::minutes(30), std::nullopt},
                 {std::chrono::hours(24 * 3), 0.0}, {std::nullopt, std::nullopt}};
    for (const auto& card : shown) {
        // For the signed-out card no model is made. user.get() is then null, and the card's
        // function returns null, which is how it learns that there is no account.
        std::unique_ptr<UserModel> user = card.left ? galleryPlansUser(*card.left, card.flow) : nullptr;
        SubscriptionCardState::Dependencies dependencies;
        dependencies.userModel = [model = user.get()] { return model; };
        dependencies.openShare = [] {};
        auto* state = new SubscriptionCardState(std::move(dependencies), map.get());
        // The account becomes a child of its card, and the card a child of the map, so deleting
        // the map removes the whole set.
        if (user)
            user.release()->setParent(state);
        cards.append(QVariant::fromValue<QObject*>(state));
    }
    map->insert(QStringLiteral("cards"), cards);
    auto user = galleryPlansUser(std::chrono::hours(24 * 31), 5.0e9);
    // The upgrade row and the button share one account and one list of plans of their own, apart
    // from the accounts of the cards above.
    auto accesses = galleryAccesses(user.get());
    auto* upgrade = new PlanUpgradeViewState(std::nullopt, galleryUpgrade(user.get(), accesses.get()), map.get());
    // The plans may be in already: the stand-in reply answers at once.
    upgrade->setAccessOid(QStringLiteral("ord-1"));
    // Covers the case that the plans arrive after the call above: the order is set again on each
    // change. The upgrade state is the receiver, so the connection ends with it.
    QObject::connect(accesses.get(), &AccessModel::changed, upgrade,
                     [upgrade] { upgrade->setAccessOid(QStringLiteral("ord-1")); });
    // The map now owns account and plans along with the upgrade state that points at them. The
    // release comes after the connection, which still needs get().
    user.release()->setParent(map.get());
    accesses.release()->setParent(map.get());
    map->insert(QStringLiteral("upgrade"), QVariant::fromValue<QObject*>(upgrade));
    return map;
}

// ---------------------------------------------------------------- posters

// The gallery's folders: its downloads folder lies below the folder it renders into.
class GalleryFolders final : public engine::plugins::Directories {
public:
    explicit GalleryFolders(QString downloads) : m_downloads(std::move(downloads)) {}
    [[nodiscard]] std::optional<QString> applicationSupport() const override { return std::nullopt; }
    [[nodiscard]] std::optional<QString> documents() const override { return std::nullopt; }
    [[nodiscard]] std::optional<QString> downloads() const override
    {
        // Creates the folder with its parents when it is asked for, so the gallery leaves no empty
        // folder behind if nothing is saved. If it cannot be created, the answer is that there is
        // none.
        if (!QDir().mkpath(m_downloads))
            return std::nullopt;
        return m_downloads;
    }
    // The system's own temporary folder, the one place outside the gallery's folder that is given
    // out. Support and documents folders are reported as missing.
    [[nodiscard]] std::optional<QString> temporary() const override { return QDir::tempPath(); }

private:
    QString m_downloads;
};

// Properties of the poster sheet for gift and referral posters alike. Message and signature are
// fixed; an empty code or link is passed on as empty text and not left out, so the sheet finds
// each property set.
QVariantMap posterSheet(bool gift, const char* code, const char* link, const char* cardState)
{
    return {{QStringLiteral("gift"), gift},
            {QStringLiteral("message"), QStringLiteral("A month of fast, private browsing, on me. Enjoy!")},
            {QStringLiteral("signature"), QStringLiteral("Mia")},
            {QStringLiteral("code"), QString::fromLatin1(code)},
            {QStringLiteral("link"), QString::fromLatin1(link)},
            {QStringLiteral("cardState"), QString::fromLatin1(cardState)}};
}

// The enabled gift poster, saved through the app's save action into the gallery's downloads
// folder once it is shown; the page shows the notice that tells so.
std::function<void(GalleryScene&, bool)> savedGiftPosterPage()
{
    // Carries the capture key from the view to the save action. The outer pointer is shared
    // because the function is copied into the table and into the view's factory; the inner one
    // turns null by itself when the key is destroyed.
    auto key = std::make_shared<QPointer<CaptureKey>>();
    return [key](GalleryScene& scene, bool shown) {
        // The first run sets the view and leaves. The key does not exist then: it is made when the
        // factory runs, between this run and the next, and saving before that would have nothing
        // to capture.
        if (!shown) {
            scene.setView({galleryViewUrl(QStringLiteral("PosterSheet.qml")),
                           posterSheet(true, "8F3K2Q9Z", "https://velmor.example/gift?sc=8F3K2Q9Z&u=1042", "enable"),
                           [key] {
                               // The key is the page's state object, so the page owns it and the
                               // sheet can reach it. It is noted in the shared pointer before it
                               // is returned as a plain QObject.
                               auto made = std::make_unique<CaptureKey>();
                               *key = made.get();
                               return std::unique_ptr<QObject>(std::move(made));
                           }});
            return;
        }
        // The file name is worked out once and used both for saving and for the notice, so the
        // notice names the file that is written.
        const QString file = giftPosterFileName(QStringLiteral("8F3K2Q9Z"));
        // Gets the key as a plain pointer and as a guarded one. The folder comes from the
        // directories that setGalleryOutputFolder() has published, so that must have been called
        // before.
        spawn(savePosterToDownloads(key->data(), *key, file, posterSavedMessage(file)));
    };
}

} // namespace

void setGalleryOutputFolder(const QString& folder)
{
    // Static because the environment set below keeps a pointer to its registry. The engine is used
    // here for nothing but that registry.
    static engine::Engine registry;
    // Publishes the folders under their interface, before the environment is handed to the app, so
    // whoever asks for directories afterwards gets the gallery's.
    registry.registry().publish<engine::plugins::Directories>(
        std::make_shared<GalleryFolders>(QDir(folder).filePath(QStringLiteral("downloads"))));
    // The environment starts empty apart from the plugins, and setting it replaces the one the app
    // had. A service added here would have to be filled in before setServiceEnvironment().
    ServiceEnvironment environment;
    environment.plugins = &registry.registry();
    setServiceEnvironment(environment);
}

namespace {

// ---------------------------------------------------------------- check-in card

CheckInCardState::Translate galleryCheckInTexts()
{
    // Differs from galleryTranslateFirst() in its third argument: the card can name a text of its
    // own for the case that none of the keys is known, and that is passed on.
    return [](const QStringList& keys, const PlaceholderValues& args, const std::optional<QString>& defaultText) {
        TranslateOptions options;
        options.args = args;
        options.defaultText = defaultText;
        return settingsLocale("en")->translateFirst(keys, options);
    };
}

// An empty RouteValue, as a dialog gives when it is closed without an action. The check-in card
// awaits such a result after showing a dialog.
QCoro::Task<RouteValue> noCheckInAnswer()
{
    co_return RouteValue();
}

// A card over an account with these counters; the account lives as long as the card.
CheckInCardState* galleryCheckInCard(std::optional<qint64> count, qint64 limit, QObject* parent)
{
    std::unique_ptr<UserModel> user = signedInUser(std::chrono::hours(24 * 30), 5.0e9);
    // Without a count the counters are not set at all, which is different from a count of 0. They
    // are set before the card is made, so it starts with them.
    if (count)
        user->setCheckInCounters(*count, limit);
    CheckInCardState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.translate = galleryCheckInTexts();
    auto* state = new CheckInCardState(std::move(dependencies), parent);
    // The card reads the account through the pointer captured above, and from here on deletes it
    // with itself. `parent` in turn owns the card.
    user.release()->setParent(state);
    return state;
}

// Before the first check-in, at two of five, with counts past the 32-bit range, and at two
// of five with the keyboard focus.
std::unique_ptr<QObject> checkInCards()
{
    auto map = std::make_unique<QQmlPropertyMap>();
    QVariantList cards;
    cards.append(QVariant::fromValue<QObject*>(galleryCheckInCard(0, 5, map.get())));
    cards.append(QVariant::fromValue<QObject*>(galleryCheckInCard(2, 5, map.get())));
    // 4294967297 is 2 to the power of 32, plus 1. Cut down to 32 bits it would become 1, so a card
    // that loses the upper half shows at once as a wrong figure.
    cards.append(QVariant::fromValue<QObject*>(galleryCheckInCard(4294967297LL, 5000000000LL, map.get())));
    map->insert(QStringLiteral("cards"), cards);
    // Has the same counts as the second card but a name of its own, so the sheet can give it the
    // focus. It is a separate object, so the two do not share any state.
    map->insert(QStringLiteral("focusedCard"), QVariant::fromValue<QObject*>(galleryCheckInCard(2, 5, map.get())));
    return map;
}

// The dialog a card shows after `act`, caught on its way out.
MessageDialogOptions checkInDialog(const std::function<void(CheckInCardState&)>& act,
                                   std::optional<QString> remoteOffText = std::nullopt)
{
    // An optional inside a shared pointer: shared because the card's function writes it, and
    // optional so that no dialog can be told from an empty one.
    auto shown = std::make_shared<std::optional<MessageDialogOptions>>();
    std::unique_ptr<UserModel> user = signedInUser(std::chrono::hours(24 * 30), 5.0e9);
    user->setCheckInCounters(2, 5);
    CheckInCardState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.translate = galleryCheckInTexts();
    // Gives the same text for whatever key is asked, or none. The tables' pages leave it unset, so
    // the card falls back on its built-in text.
    dependencies.remoteValue = [remoteOffText](const QString&) { return remoteOffText; };
    // Keeps the options in place of opening a dialog, and returns a finished task so that the card
    // goes on as though the dialog had been closed.
    dependencies.showDialog = [shown](MessageDialogOptions options) {
        *shown = std::move(options);
        return noCheckInAnswer();
    };
    dependencies.followResult = [](const RouteValue&) {};
    dependencies.logEvent = [](QString, Json) {};
    // Declared after the account it reads, so it is destroyed before it. Both end with this
    // function, and just the copied options leave it.
    CheckInCardState state(std::move(dependencies));
    act(state);
    // This works only if the card asks for its dialog during act(). If it has not, the result is a
    // dialog with default options, which is plain to see in the picture.
    return shown->value_or(MessageDialogOptions{});
}

MessageDialogOptions checkInRefused(Json data)
{
    // The caller gives the reason and what belongs to it; status and counters are added here, so
    // the refused pages differ in the reason alone. update() overwrites keys of the same name.
    data["status"] = "fail";
    data.update(Json{{"current_user_checkin_count", 2}, {"current_device_checkin_count", 1}, {"total_checkin_limit", 5}});
    // The data is captured by value, so it is complete and independent when the card is called.
    return checkInDialog([data](CheckInCardState& state) {
        // The card expects an exception pointer, as it would get from a failed request, so the
        // error record is wrapped the same way and no exception is thrown here.
        state.onCheckInFailed(std::make_exception_ptr(ApiException::fromErrorMap(data)));
    });
}

// Used by the states that already hold their data. It says that loading is over without touching
// the models, which would otherwise be filled from the service.
QCoro::Task<void> galleryNothingToLoad()
{
    co_return;
}

// The agent page of a signed-in user: empty or with a kept record, with or without the
// withdraw button.
std::unique_ptr<QObject> agentPageState(bool filled, bool withdrawOn)
{
    auto user = galleryPlansUser(std::chrono::hours(24 * 31), 5.0e9);
    if (filled) {
        // Without a record the account's agent status stays as it starts, which is the empty form.
        // The record is set before the page is built, so the page can fill its fields from it.
        user->setAgentStatus(AgentStatus::fromJson(Json{{"status", "active"},
                                                        {"email", "agent@example.com"},
                                                        {"usdt_wallet_address", "TQ4kV9xGalleryWalletAddress0001"}}));
    }
    AgentPageState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    // Gives an "on" or "off" in an object that is known to be there. An empty optional, as in
    // sharePageState, would mean that the status is not known.
    dependencies.featureStatus = [withdrawOn] { return std::optional<Json>(Json{{"withdraw", withdrawOn ? "on" : "off"}}); };
    dependencies.translate = [](const QStringList& keys, const PlaceholderValues& args) {
        TranslateOptions options;
        options.args = args;
        return settingsLocale("en")->translateFirst(keys, options);
    };
    dependencies.isTablet = [] { return false; };
    // The page's own status load would ask the service; the gallery's user has no record.
    dependencies.loadStatus = [](UserModel&, std::chrono::milliseconds, AgentCallback) { return galleryNothingToLoad(); };
    // The page takes empty callback and title here, and the account is handed over on the next
    // line once the page holds its pointer.
    auto state = std::make_unique<AgentPageState>(TextCallback{}, std::nullopt, std::move(dependencies));
    state->own(std::move(user));
    return state;
}

TranslateFirst galleryTranslateFirst()
{
    // Looks the keys up in order in the English texts and fills in the placeholders. The locale is
    // asked for on each call and is kept for the run, so the function needs no capture and can be
    // copied freely.
    return [](const QStringList& keys, const PlaceholderValues& args) {
        TranslateOptions options;
        options.args = args;
        return settingsLocale("en")->translateFirst(keys, options);
    };
}

// The points history of a signed-in user: rows of every kind (a gift-code chip among them),
// optionally with a load running.
std::unique_ptr<QObject> shareHistoryState(bool loading)
{
    auto user = galleryPlansUser(std::chrono::hours(24 * 31), 5.0e9);
    // The rows differ on purpose: points gained, spent and zero; a description as plain text, as
    // JSON by language with a card number, and missing; a pending payout with amount and currency;
    // and one row without a date.
    const Json items = Json::array({
        {{"type", "referral"}, {"points", 100}, {"created", "2024-05-02 08:30:00"}, {"desc", "bob"}},
        {{"type", "redeem_sc"}, {"points", -500}, {"created", "2024-06-03 18:45:00"},
         {"desc", R"({"name": {"en": "A week for points", "cn": "积分周卡"}, "cardno": "PC660000"})"}},
        {{"type", "redeem_usdt"}, {"points", -100}, {"created", "2024-06-10 10:00:00"}, {"status", "pending"},
         {"amount", "12.5"}, {"currency", "usdt"}},
        {{"type", "adjustment"}, {"points", 17}, {"created", "2024-06-11 10:00:00"}},
        {{"type", "reward_lucky_spin"}, {"points", 30}, {"created", "2024-06-12 10:01:00"}},
        {{"type", "adjustment"}, {"points", 0}},
    });
    Json list = Json::array();
    // Takes each row by value and stores the normalised result, so the account holds the rows in
    // the form that a load would leave behind.
    for (Json item : items)
        list.push_back(normalizePointsHistoryItem(item));
    user->shareHistory() = std::move(list);
    ShareHistoryPageState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.translate = galleryTranslateFirst();
    dependencies.loadHistory = [](UserModel&) { return galleryNothingToLoad(); };
    // The rows are there in both pictures. With `loading` true the page shows its progress along
    // with them, not in place of an empty list.
    dependencies.loading = [loading] { return loading; };
    dependencies.requireAccount = [] {};
    dependencies.openRoute = [](QString, RouteValue) {};
    auto state = std::make_unique<ShareHistoryPageState>(std::nullopt, std::move(dependencies));
    state->own(std::move(user));
    return state;
}

// Coupons of each discount type.
Json galleryCoupons()
{
    // One coupon for each discount type, with amounts as text and as number. 4320 is 3 times 1440,
    // three days in minutes. The second has a plain description, the first one by language, the
    // third none.
    return Json::array({
        {{"code", "SPRING15"}, {"desc", R"({"en": "Spring sale", "cn": "春季特惠"})"},
         {"discount_type", "percentage"}, {"discount_amount", "15"}, {"minimum_order_amount", "30"},
         {"end_time", "2030-04-30 23:59:59"}},
        {{"code", "SAVE5"}, {"desc", "Five off any plan"}, {"discount_type", "fixed"}, {"discount_amount", 5},
         {"currency", "rmb"}, {"end_time", "2030-12-31 23:59:59"}},
        {{"code", "PLUS3"}, {"discount_type", "extra_days"}, {"discount_amount", 4320},
         {"end_time", "2030-06-30 23:59:59"}},
    });
}

// Coupons whose amounts run far past what a row has room for.
Json galleryHugeCoupons()
{
    // The amounts are chosen to overflow: 5.0e12 minutes are about 3.5 thousand million days, more
    // than a signed 32-bit number holds, and 1.0e300 is beyond a 64-bit integer. The rows must
    // still be drawn.
    return Json::array({
        {{"code", "HUGEFIXED"}, {"desc", "A fixed discount of a thousand trillion"}, {"discount_type", "fixed"},
         {"discount_amount", 1.0e18}, {"minimum_order_amount", 9.0e15}, {"currency", "usd"},
         {"end_time", "2030-12-31 23:59:59"}},
        {{"code", "HUGEDAYS"}, {"discount_type", "extra_days"}, {"discount_amount", 5.0e12},
         {"end_time", "2030-06-30 23:59:59"}},
        {{"code", "OUTOFRANGE"}, {"discount_type", "fixed"}, {"discount_amount", 1.0e300}, {"currency", "usd"},
         {"end_time", "2030-06-30 23:59:59"}},
    });
}

// The coupon centre of a signed-in user on either tab: `coupons` and a used one with
// credits of every state, or both lists empty.
std::unique_ptr<QObject> couponCenterState(int tab, bool empty, const Json& coupons = galleryCoupons())
{
    auto user = galleryPlansUser(std::chrono::hours(24 * 31), 5.0e9);
    if (!empty) {
        // The coupons go in through fromJson(), so the pictures also cover how amounts and
        // descriptions are read. The used coupon below goes into a list of its own.
        for (const Json& coupon : coupons)
            user->usableCoupons().push_back(UserCoupon::fromJson(coupon));
        user->unusableCoupons().push_back(UserCoupon::fromJson({{"code", "WELCOME100"}, {"discount_type", "percentage"},
                                                                {"discount_amount", 100},
                                                                {"end_time", "2024-12-31 23:59:59"},
                                                                {"used_time", "2024-05-02 09:15:00"}}));
        // Three credits, one of each state. The times that matter differ: an expiry for the
        // enabled and the expired one, a redeem time for the used one. The last has its plan's
        // name as plain text.
        for (const Json& credit : Json::array({
                 {{"number", "GC5002GIFT"}, {"plan_name", {{"en", "Quarterly"}, {"cn", "季度套餐"}}}, {"state", "enable"},
                  {"expiration_date", "2030-05-01T00:00:00Z"}},
                 {{"number", "GC5002USED"}, {"plan_name", {{"en", "Monthly"}, {"cn", "月度套餐"}}}, {"state", "used"},
                  {"redeem_time", "2024-04-03T10:30:00Z"}},
                 {{"number", "GC5002EXPIRED"}, {"plan_name", "A week for points"}, {"state", "expired"},
                  {"expiration_date", "2023-02-01T00:00:00Z"}},
             }))
            user->storeCredits().push_back(StoreCredit::fromJson(credit));
    }
    CouponCenterPageState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.translate = galleryTranslateFirst();
    // Both loads end at once and leave the lists alone, so the empty scene stays empty. `loading`
    // is false for each kind, so no progress covers that.
    dependencies.loadUserCoupons = [](UserModel&) { return galleryNothingToLoad(); };
    dependencies.loadStoreCredits = [](UserModel&) { return galleryNothingToLoad(); };
    dependencies.loading = [](const QString&) { return false; };
    dependencies.requireAccount = [] {};
    dependencies.openRoute = [](QString, RouteValue) {};
    dependencies.redeem.installParam = [](const QString&) { return std::optional<QString>(); };
    dependencies.redeem.isTablet = [] { return false; };
    CouponCenterRouteArgs args;
    args.tab = tab;
    // A code is entered beforehand on the credit tab when it has content. It is none of the codes
    // in the list, so it appears as a new code to redeem.
    if (tab == CouponCenterPageState::kStoreCreditTab && !empty)
        args.code = QStringLiteral("GC5003GIFT");
    auto state = std::make_unique<CouponCenterPageState>(std::move(args), std::nullopt, std::move(dependencies));
    state->own(std::move(user));
    return state;
}

std::unique_ptr<QObject> referState(std::optional<QString> link)
{
    ReferPageState::Dependencies dependencies;
    // Without a link the page finds no value for its key, the same as a missing entry in the
    // configuration, which makes the second picture of this page.
    dependencies.configValue = [link](const QString& key) -> std::optional<QString> {
        return key == QLatin1String("refer_app_link") ? link : std::nullopt;
    };
    dependencies.translate = galleryTranslateFirst();
    dependencies.copy = [](QString) {};
    return std::make_unique<ReferPageState>(std::nullopt, std::move(dependencies));
}


// ---------------------------------------------------------------- the share page

enum class ShareScene { SignedOut, User, ActiveAgent };

// The share page signed out, for a user with the two point plans, and for an active agent
// on the withdraw tab (with the agent rules the built-in texts hold).
std::unique_ptr<QObject> sharePageState(ShareScene scene)
{
    // Declared first and filled in one of two ways. Signed out means a model without a session,
    // not a missing model, so the page has an account model to ask in each scene.
    std::unique_ptr<UserModel> user;
    if (scene == ShareScene::SignedOut) {
        UserModel::Dependencies dependencies;
        dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
        dependencies.loadStoredSession = false;
        user = std::make_unique<UserModel>(std::move(dependencies));
    } else {
        user = galleryPlansUser(std::chrono::hours(24 * 31), 5.0e9);
    }
    // Status and withdrawal options belong together: an agent needs both for the withdraw tab. One
    // option gives its "amount" directly and the other has "rmb", so both ways of stating a sum
    // are read.
    if (scene == ShareScene::ActiveAgent) {
        user->setAgentStatus(AgentStatus::fromJson(Json{{"status", "active"},
                                                        {"email", "agent@example.com"},
                                                        {"usdt_wallet_address", "TQ4kV9xGalleryWalletAddress0001"}}));
        user->withdrawalOptions() = {
            RedeemOption::fromJson(Json{{"id", "w50"}, {"points", "50"}, {"amount", "5"}, {"currency", "usdt"}}),
            RedeemOption::fromJson(Json{{"id", "w500"}, {"points", "500"}, {"rmb", "60"}, {"currency", "usdt"}}),
        };
    }
    // The plans are held by a shared pointer because pointPlans returns a reference: the vector
    // has to live as long as the page may call the function, and the capture sees to that.
    auto plans = std::make_shared<std::vector<Plan>>();
    // At 40 and 5000 points the two plans lie on either side of the 57 points of the user, so one
    // is within reach and the other is not.
    plans->push_back(Plan::fromJson(Json{{"id", "32"}, {"pid", "302"}, {"method", "point"}, {"link", "1"},
                                         {"price", R"({"points": 40})"}, {"name", R"({"en": "A day for points"})"}}));
    plans->push_back(Plan::fromJson(Json{{"id", "31"}, {"pid", "301"}, {"method", "point"}, {"link", "3"},
                                         {"price", R"({"points": 5000})"}, {"name", R"({"en": "A week for points"})"}}));
    SharePageState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    // There is no store model; the plans come through the function below instead, and the page
    // must not depend on the store here.
    dependencies.storeModel = [] { return nullptr; };
    dependencies.pointPlans = [plans]() -> const std::vector<Plan>& { return *plans; };
    dependencies.translate = galleryTranslateFirst();
    dependencies.featureStatus = [] { return std::optional<Json>(); };
    dependencies.isTablet = [] { return false; };
    dependencies.referralLink = [](const QString& code) { return QStringLiteral("https://velmor.example/r?u=") + code; };
    dependencies.pointPlansFetching = [] { return false; };
    dependencies.agentStatusFetching = [] { return false; };
    // The gallery's models already hold what the loads would bring.
    dependencies.loadAgentStatus = [](UserModel&, std::chrono::milliseconds) { return galleryNothingToLoad(); };
    dependencies.loadWithdrawalOptions = [](UserModel&, std::chrono::milliseconds) { return galleryNothingToLoad(); };
    dependencies.loadPointPlans = [](std::chrono::milliseconds, QString) { return galleryNothingToLoad(); };
    dependencies.showTour = [](QString) {};
    dependencies.showPlacementAd = [](QString) {};
    // The tab is given by name for the agent alone; the other scenes pass nothing and open on the
    // page's first choice.
    auto state = std::make_unique<SharePageState>(
        scene == ShareScene::ActiveAgent ? std::optional<QString>(QStringLiteral("withdraw")) : std::nullopt,
        std::nullopt, std::move(dependencies));
    // Started while the unique_ptr still holds the account; the page takes it over on the next
    // line. The object stays where it is, so the pointers in the dependencies remain right.
    state->start();
    state->own(std::move(user));
    return state;
}

// ---------------------------------------------------------------- gift codes and the referral poster

PosterTranslate galleryPosterTexts()
{
    return [](const QStringList& keys, const PlaceholderValues& args) {
        TranslateOptions options;
        // Otherwise like galleryTranslateFirst(); the difference is that a default text is given
        // here, where that function leaves it unset.
        options.args = args;
        options.defaultText = QString();
        return settingsLocale("en")->translateFirst(keys, options);
    };
}

// Which code the page is opened with: one that can be redeemed, one that has been, or one that the
// account does not know.
enum class GiftShot { Enabled, Used, Placeholder };

// The gift code page over a signed-in user whose credit list holds an enabled and a used
// code; the placeholder's code is in no list, and no load runs.
std::unique_ptr<QObject> giftCodeState(GiftShot shot)
{
    auto user = signedInUser(std::chrono::hours(24 * 31), 5.0e9);
    // The issuer "1001" is the uid that signedInUser() gives the account, so both codes count as
    // issued by the viewer. The redeemer is empty here and filled in the used code.
    Json enabled{{"number", "8F3K2Q9Z"},         {"plan_name", {{"en", "Quarterly"}, {"cn", "季度套餐"}}},
                 {"state", "enable"},            {"issuer", "1001"},
                 {"redeemer", ""},               {"time", "2024-05-01T08:00:00Z"},
                 {"expiration_date", "2030-05-01T00:00:00Z"}};
    Json used{{"number", "7Q2M4K1D"},  {"plan_name", {{"en", "Monthly"}, {"cn", "月度套餐"}}},
              {"state", "used"},       {"issuer", "1001"},
              {"redeemer", "5003"},    {"sender_name", "Mia"},
              {"message", "A month on me."}, {"time", "2024-04-01T08:00:00Z"},
              {"redeem_time", "2024-04-03T10:30:00Z"}};
    // The whole list is replaced, and it is the same in the three scenes. What changes is the code
    // the page is asked for.
    user->storeCredits() = {StoreCredit::fromJson(enabled), StoreCredit::fromJson(used)};
    GiftCodeRouteArgs args;
    // The first two numbers must match those of the records above. "UNKNOWN1" matches neither, and
    // since loading brings nothing new, the page stays on its placeholder.
    args.cardNo = shot == GiftShot::Enabled     ? QStringLiteral("8F3K2Q9Z")
                  : shot == GiftShot::Used      ? QStringLiteral("7Q2M4K1D")
                                                : QStringLiteral("UNKNOWN1");
    GiftCodePageState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    dependencies.translate = galleryPosterTexts();
    dependencies.loadCredits = [](UserModel&, std::optional<std::chrono::milliseconds>, StoreCreditsCallback) {
        return galleryNothingToLoad();
    };
    // The share part asks for the account by itself, so it is given the same function. It must be
    // set after userModel, since the function is copied here.
    dependencies.share.userModel = dependencies.userModel;
    auto state = std::make_unique<GiftCodePageState>(std::move(args), std::move(dependencies));
    state->start();
    state->own(std::move(user));
    return state;
}

// The outcome dialog of a refused withdrawal, redeem or agent application.
MessageDialogOptions shareWithdrawFailure(const char* reason)
{
    // Runs the page's own mapping from the service's reason to a dialog, so the pictures follow
    // that mapping. A reason it does not single out, such as "server busy" in the table, shows the
    // general failure.
    return outcomeDialogOptions(withdrawFailureFor(QString::fromUtf8(reason), galleryTranslateFirst()).dialog,
                                galleryTranslateFirst());
}

MessageDialogOptions shareRedeemSuccess()
{
    // Built step by step as the share page does after a redeem, and turned into options by the
    // page's own function. The title names two keys, and the second serves if the first has no
    // text.
    const TranslateFirst translate = galleryTranslateFirst();
    SharePageState::SuccessDialog dialog;
    dialog.title = translate({QStringLiteral("redeem_store_credit_success"), QStringLiteral("redeem_success")}, {});
    PlaceholderValues args;
    args.insert(QStringLiteral("code"), QStringLiteral("PC660000"));
    dialog.message = translate({QStringLiteral("redeem_success_msg")}, args);
    dialog.closeIcon = true;
    dialog.actionLabel = translate({QStringLiteral("redeem_success_action_btn")}, {});
    return SharePageState::successDialogOptions(dialog);
}


// The poster page, with its personalisation form closed or open.
std::unique_ptr<QObject> sharePosterState(bool formOpen)
{
    SharePosterPageState::Dependencies dependencies;
    // The uid becomes the referral code, so it appears on the poster and at the end of the link
    // made below.
    dependencies.sessionUid = [] { return std::optional<QString>(QStringLiteral("MIA2026")); };
    dependencies.preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    dependencies.translate = galleryPosterTexts();
    dependencies.referralLink = [](const QString& code) { return QStringLiteral("https://velmor.example/r/") + code; };
    auto state = std::make_unique<SharePosterPageState>(SharePosterRouteArgs{}, std::move(dependencies));
    // Set in both cases and not just when open, so the closed picture does not depend on how the
    // form starts.
    state->form()->setExpanded(formOpen);
    return state;
}

// The dialog after a poster went out by e-mail, caught on its way out.
MessageDialogOptions posterEmailSent()
{
    // The same way as in checkInDialog, with plain options in place of an optional: if no dialog
    // were shown, the page would draw one with default options.
    auto shown = std::make_shared<MessageDialogOptions>();
    CodeShareViewState::Dependencies dependencies;
    dependencies.translate = galleryPosterTexts();
    dependencies.showDialog = [shown](MessageDialogOptions options) { *shown = std::move(options); };
    // Lives just for this function. onEmailSent() has to ask for the dialog before it returns, and
    // the options are copied out before the state is destroyed.
    CodeShareViewState state(QStringLiteral("share"), nullptr, CodeShareViewState::Callbacks{}, std::move(dependencies));
    state.onEmailSent(QStringLiteral("mia@example.com"));
    return *shown;
}

// A share home card, and one with the keyboard focus.
std::unique_ptr<QObject> shareHomeCards()
{
    auto map = std::make_unique<QQmlPropertyMap>();
    // Two equal cards under the names the sheet reads; the one called "focusedCard" is there for
    // the sheet to focus. Both belong to the map.
    for (const char* name : {"card", "focusedCard"}) {
        auto* card = new ShareHomeCardState(ShareHomeCardState::Dependencies{galleryPosterTexts(), [](const QString&) {}},
                                            map.get());
        map->insert(QString::fromLatin1(name), QVariant::fromValue<QObject*>(card));
    }
    return map;
}

// ---------------------------------------------------------------- the store page

enum class StoreShot { Regular, Vip, CouponAccepted, CouponRefused, VipHint };

// The plans of the stand-in's fixture, or a regular and two vip plans of one month where
// the cheaper vip plan costs what three devices of the regular one cost.
Json galleryStorePrices(bool hint)
{
    // Without the hint the prices come from the built-in file, and a file that is missing or
    // damaged gives an empty list and not an error.
    if (!hint) {
        QFile file(QStringLiteral(":/velmor/gallery/plans.json"));
        const bool opened = file.open(QIODevice::ReadOnly);
        const Json fixture = opened ? Json::parse(file.readAll().toStdString(), nullptr, false) : Json::object();
        return fixture.is_object() ? fixture.value("prices", Json::array()) : Json::array();
    }
    // Makes one plan of 43200 minutes, that is 30 days. Name and price are JSON as text inside the
    // record, as the service sends them, and the link count is text too.
    const auto plan = [](const char* id, const char* type, int rmb, int link, const char* name) {
        return Json{{"id", id},           {"pid", id},   {"type", type}, {"method", "buy"},
                    {"time", "43200"},    {"flow", "-1"}, {"link", std::to_string(link)},
                    {"name", Json{{"en", name}}.dump()}, {"price", Json{{"rmb", rmb}, {"time_display", 43200}}.dump()}};
    };
    // The regular plan costs 3000 for one device. The vip plans have a link of 3 and cost 9050 and
    // 9100, close to three times that, so with two devices added a comparison becomes worth
    // showing.
    return Json::array({plan("31", "regular", 3000, 1, "Monthly"), plan("41", "vip", 9050, 3, "VIP family"),
                        plan("42", "vip", 9100, 3, "VIP family plus")});
}

QCoro::Task<ReplyEnvelope> galleryStorePlans(bool hint)
{
    co_return Json{{"data", {{"status", "ok"}, {"prices", galleryStorePrices(hint)}}}};
}

// The store page with a plan selected: the regular or the vip tab, a coupon accepted or
// refused, or the vip hint.
std::unique_ptr<QObject> storePageState(StoreShot shot)
{
    const bool hint = shot == StoreShot::VipHint;
    StoreModel::Dependencies storeDependencies;
    storeDependencies.api = std::make_shared<ApiClient>();
    // Ignores path and options and answers with the plans. The hint is captured by value, because
    // requests come after this function has returned.
    storeDependencies.request = [hint](QString, RequestOptions) { return galleryStorePlans(hint); };
    storeDependencies.userModel = [] { return static_cast<UserModel*>(nullptr); };
    storeDependencies.storeIdentity = [] { return std::optional<StoreIdentity>(); };
    auto store = std::make_unique<StoreModel>(std::move(storeDependencies));
    // Started before the page exists. Whether the plans are in by the time the page is built is
    // left open, and `prepare` below handles both cases.
    spawn(store->loadPlans(QStringLiteral("buy"), QString()));
    auto user = galleryPlansUser(std::chrono::hours(24 * 3), 5.0e9);

    StorePageState::Dependencies dependencies;
    dependencies.storeModel = [model = store.get()] { return model; };
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.translate = [](const QStringList& keys, const PlaceholderValues& args) {
        TranslateOptions options;
        options.args = args;
        return settingsLocale("en")->translateFirst(keys, options);
    };
    // Switches the coupon entry on and supplies the notice bar. The same function is then given to
    // the list options, so the page and its list read one configuration.
    dependencies.configValue = [](const QString& key) -> std::optional<QString> {
        if (key == QLatin1String("enable_coupon"))
            return QStringLiteral("on");
        if (key == QLatin1String("shop_notice_bar"))
            return QStringLiteral("Spring sale: every plan 20% off until Sunday.");
        return std::nullopt;
    };
    dependencies.isStoreBuild = [] { return false; };
    dependencies.listOptions.configValue = dependencies.configValue;
    dependencies.listOptions.reviewMode = [] { return false; };
    dependencies.listOptions.platformFlag = [] { return false; };
    dependencies.listOptions.isTablet = [] { return false; };
    dependencies.listOptions.token = [] { return QString(); };
    StoreRouteArgs args;
    // Without a type the page opens on its regular tab, so four of the five scenes pass none.
    if (shot == StoreShot::Vip)
        args.type = QStringLiteral("vip");
    auto state = std::make_unique<StorePageState>(std::move(args), std::nullopt, std::move(dependencies));
    // The plan, the devices and the coupon, once the plans are in (the reply answers at once).
    const auto prepare = [shot, hint, page = state.get(), model = store.get()] {
        const std::vector<Plan>& plans = shot == StoreShot::Vip ? model->vipPlans() : model->regularPlans();
        // Runs again on each change of the model. The first test waits for plans, and the second
        // lets the steps below happen once: without it, each change would add devices again and
        // toggle the coupon entry shut.
        if (plans.empty() || page->hasSelection())
            return;
        page->selectPlan(plans.front());
        // Two calls on top of the plan's single device make three, the number that the vip plans
        // of this scene are compared with.
        if (hint) {
            page->addDevice();
            page->addDevice();
        }
        if (shot == StoreShot::CouponAccepted || shot == StoreShot::CouponRefused) {
            // The entry is opened and the code typed before the result is applied, in the order a
            // person and the service would do it. The result comes from here, so no coupon is
            // checked.
            page->toggleCouponEntry();
            page->couponText().setText(shot == StoreShot::CouponAccepted ? QStringLiteral("SAVE5")
                                                                         : QStringLiteral("OLD2020"));
            // The accepted result has to agree with itself: 1440 minutes, one day, are added to
            // the plan's time, and 500 off with 4490 left means a price of 4990. A refused one
            // carries just an "error" text.
            page->applyCouponResult(shot == StoreShot::CouponAccepted
                                        ? std::optional<Json>(Json{{"extra_time", 1440},
                                                                   {"final_time", plans.front().time + 1440},
                                                                   {"discount_amounts", {{"rmb", 500}}},
                                                                   {"final_prices", {{"rmb", 4490}}}})
                                        : std::optional<Json>(Json{{"error", "This coupon is no longer active."}}));
        }
    };
    // Tries at once and then listens. If the plans came in before the connection was made, their
    // signal has passed, and without this call nothing would be selected.
    prepare();
    QObject::connect(store.get(), &StoreModel::changed, state.get(), prepare);
    // From here on the page owns store and account. The local pointers are empty afterwards, so
    // `prepare` and the connection had to be set up earlier.
    state->own(std::move(store));
    state->own(std::move(user));
    return state;
}

// ---------------------------------------------------------------- the plan upgrade page

enum class UpgradeShot { Ready, BelowMinimum, NotUpgradeable, Expired };

// The running monthly plan "ord-1" and its trade-in: a small one, or one above the price of
// the same plan.
QCoro::Task<ReplyEnvelope> galleryUpgradeReply(QString path, UpgradeShot shot)
{
    // The page asks two things, and the path tells them apart: the value of the trade-in, or the
    // order itself. `path` is taken by value, since a coroutine may outlive its caller's text.
    if (path.contains(QLatin1String("discount"))) {
        // The order was paid with 1990. A trade-in of 1200 lies below that and one of 3500 above
        // it, which is what separates BelowMinimum from the scenes where an upgrade has a price
        // left to pay.
        const qint64 discount = shot == UpgradeShot::BelowMinimum ? 3500 : 1200;
        co_return Json{{"data", {{"status", "ok"}, {"discount", {{"rmb", discount}}}}}};
    }
    // One record serves the four scenes. The app id is "brello", as the page's own appId says, or
    // another one for NotUpgradeable; the state is "disable" for Expired. Here the time is in
    // seconds: 2592000 are 30 days.
    Json access{{"app", shot == UpgradeShot::NotUpgradeable ? "other-app" : "brello"},
                {"oid", "ord-1"},
                {"pid", "101"},
                {"name", Json{{"en", "Monthly"}}.dump()},
                {"type", "regular"},
                {"state", shot == UpgradeShot::Expired ? "disable" : "enable"},
                {"payamount", Json{{"rmb", 1990}}.dump()},
                {"time", 2592000},
                {"end", "2031-03-18 09:12:00"},
                {"flow", 53687091200LL},
                {"link", 3}};
    co_return Json{{"data", {{"status", "ok"}, {"access", std::move(access)}}}};
}

// The upgrade page of a regular monthly plan: offered the vip plans, or the same plan with
// a trade-in above its price, or an order of another app, or an expired one.
std::unique_ptr<QObject> planUpgradePageState(UpgradeShot shot)
{
    StoreModel::Dependencies storeDependencies;
    storeDependencies.api = std::make_shared<ApiClient>();
    storeDependencies.request = [](QString, RequestOptions) { return galleryStorePlans(false); };
    storeDependencies.userModel = [] { return static_cast<UserModel*>(nullptr); };
    storeDependencies.storeIdentity = [] { return std::optional<StoreIdentity>(); };
    auto store = std::make_unique<StoreModel>(std::move(storeDependencies));
    auto user = galleryPlansUser(std::chrono::hours(24 * 31), 5.0e9);
    AccessModel::Dependencies accessDependencies;
    accessDependencies.api = std::make_shared<ApiClient>();
    // The order's requests go to galleryUpgradeReply and the plans come from the built-in file.
    // Both models get their answers from memory, so the page's own start can load what it needs.
    accessDependencies.request = [shot](QString path, RequestOptions) {
        return galleryUpgradeReply(std::move(path), shot);
    };
    accessDependencies.userModel = [model = user.get()] { return model; };
    auto accesses = std::make_unique<AccessModel>(std::move(accessDependencies));

    PlanUpgradePageState::Dependencies dependencies;
    dependencies.userModel = [model = user.get()] { return model; };
    dependencies.storeModel = [model = store.get()] { return model; };
    dependencies.accessModel = [model = accesses.get()] { return model; };
    dependencies.translate = [](const QStringList& keys, const PlaceholderValues& args) {
        TranslateOptions options;
        options.args = args;
        return settingsLocale("en")->translateFirst(keys, options);
    };
    dependencies.configValue = [](const QString&) { return std::optional<QString>(); };
    // Must be the same text as the "app" value of the upgradeable order in galleryUpgradeReply().
    // If one is changed alone, each scene turns into the one for another app's order.
    dependencies.appId = [] { return QStringLiteral("brello"); };
    PlanUpgradeRouteArgs args;
    // Names the plan to buy: the pid "101" of the running order and three devices, the same as it
    // has now. The other scenes leave the choice to the page.
    if (shot == UpgradeShot::BelowMinimum)
        args = PlanUpgradeRouteArgs{QStringLiteral("101"), 3};
    auto state = std::make_unique<PlanUpgradePageState>(std::move(args), std::nullopt, std::move(dependencies));
    // The three models are handed over before start(), so whatever the start sets going already
    // finds them in the page's care. The pointers in the dependencies are not affected by the
    // move.
    state->own(std::move(store));
    state->own(std::move(accesses));
    state->own(std::move(user));
    state->start();
    return state;
}
} // namespace

const std::vector<GalleryPage>& galleryPages()
{
    // Built once, on the first call, and then shared. Options passed as values are made at that
    // moment, before texts are installed; what needs the current style or translated texts is
    // passed as a function and made on the page's run. The name becomes the file name, and the
    // order here is the order of the list.
    static const std::vector<GalleryPage> pages = {
        {QStringLiteral("message_dialog_plain"), dialogPage(MessageDialogOptions{})},
        {QStringLiteral("message_dialog_title_message"),
         dialogPage(withCloseButton(titled(QStringLiteral("Done"), QStringLiteral("Your settings were saved."))))},
        {QStringLiteral("message_dialog_lines"), dialogPage(severalLines())},
        {QStringLiteral("message_dialog_html_line"), dialogPage(htmlLine())},
        {QStringLiteral("message_dialog_error"), dialogPage(errorDialog())},
        {QStringLiteral("message_dialog_notice"), dialogPage(noticeDialog())},
        {QStringLiteral("message_dialog_two_actions"), dialogPage(twoActions())},
        {QStringLiteral("message_dialog_long_button_labels"), dialogPage(longButtonLabels())},
        {QStringLiteral("message_dialog_custom"), dialogPage(customContent())},
        {QStringLiteral("message_dialog_scrolling"), dialogPage(longDialog())},
        {QStringLiteral("message_dialog_no_button"), dialogPage(noButton())},
        {QStringLiteral("notification_permission_dialog"), dialogPage(notificationPermission(QString()))},
        {QStringLiteral("notification_permission_dialog_settings"),
         dialogPage(notificationPermission(QStringLiteral("settings://notifications")))},
        {QStringLiteral("home_popup"), dialogPage(homePopup)},
        {QStringLiteral("shop_popup"), dialogPage(shopPopup)},
        {QStringLiteral("update_prompt"), dialogPage([] { return updatePrompt(false); })},
        {QStringLiteral("update_prompt_forced"), dialogPage([] { return updatePrompt(true); })},
        {QStringLiteral("update_no_update"), dialogPage([] { return noUpdateDialogOptions(); })},
        {QStringLiteral("update_popup_downloading"), statePage(updatePopupViewUrl(), [] { return updatePopup(false); })},
        {QStringLiteral("update_popup_failed"), statePage(updatePopupViewUrl(), [] { return updatePopup(true); })},
        {QStringLiteral("expiry_notice_snack_bar"), snackBarPage([] { return expiryNoticeRequest(5); })},
        {QStringLiteral("confirm_dialog"), confirmPage(confirmDelete())},
        {QStringLiteral("confirm_dialog_single"), confirmPage(confirmSingle())},
        {QStringLiteral("confirm_dialog_long_labels"), confirmPage(confirmLongLabels())},
        {QStringLiteral("progress_dialog"), progressPage(QStringLiteral("Testing nodes..."), std::nullopt)},
        {QStringLiteral("progress_dialog_button"), progressPage(QStringLiteral("Testing nodes..."), QStringLiteral("Stop"))},
        {QStringLiteral("views_buttons"), viewPage(QStringLiteral("ButtonsSheet.qml"))},
        {QStringLiteral("views_tiles_icons"), viewPage(QStringLiteral("TilesSheet.qml"))},
        {QStringLiteral("views_menu"), viewPage(QStringLiteral("MenuSheet.qml"))},
        {QStringLiteral("views_navigation_bar"), viewPage(QStringLiteral("NavigationBarSheet.qml"))},
        {QStringLiteral("views_inputs"), viewPage(QStringLiteral("InputsSheet.qml"))},
        {QStringLiteral("views_scroll"), viewPage(QStringLiteral("ScrollSheet.qml"))},
        {QStringLiteral("html_content_view"), viewPage(QStringLiteral("HtmlContentSheet.qml"))},
        {QStringLiteral("email_completion_field"), viewPage(QStringLiteral("EmailCompletionSheet.qml"))},
        {QStringLiteral("app_menu_page"), statePage(QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/AppMenuPage.qml")), appMenuState)},
        {QStringLiteral("account_menu_page"), statePage(QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/AccountMenuPage.qml")), accountMenuState)},
        {QStringLiteral("screen_app_bar_host_buttons"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/AccountMenuPage.qml")), accountMenuOnUnknownHost)},
        {QStringLiteral("not_found_page"), statePage(QUrl(QStringLiteral("qrc:/Velmor/Menus/qml/NotFoundPage.qml")), notFoundState)},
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
        {QStringLiteral("code_request_page_email"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::Email); })},
        {QStringLiteral("code_request_page_phone_picker"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::Phone); },
                   {{QStringLiteral("phonePickerOpen"), true}})},
        {QStringLiteral("code_request_page_username_suggestions"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::UsernameSuggestions); })},
        {QStringLiteral("code_request_page_pass_set"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::PassSet); })},
        {QStringLiteral("completion_page_email_countdown"),
         statePage(accountView("CompletionPage.qml"), [] { return completionState(CompletionScene::EmailCountdown); })},
        {QStringLiteral("completion_page_phone"),
         statePage(accountView("CompletionPage.qml"), [] { return completionState(CompletionScene::Phone); })},
        {QStringLiteral("completion_page_username_image"),
         afterTheFirstSecond(statePage(accountView("CompletionPage.qml"),
                                       [] { return completionState(CompletionScene::UsernameImage); }))},
        {QStringLiteral("completion_page_pass_set"),
         statePage(accountView("CompletionPage.qml"), [] { return completionState(CompletionScene::PassSet); })},
        {QStringLiteral("account_page_free"),
         statePage(accountView("AccountPage.qml"), [] { return accountPageState(QStringLiteral("free"), true); })},
        {QStringLiteral("account_page_free_no_delete"),
         statePage(accountView("AccountPage.qml"), [] { return accountPageState(QStringLiteral("free"), false); })},
        {QStringLiteral("account_page_regular"),
         statePage(accountView("AccountPage.qml"), [] { return accountPageState(QStringLiteral("regular"), true); })},
        {QStringLiteral("account_page_vip_no_delete"),
         statePage(accountView("AccountPage.qml"), [] { return accountPageState(QStringLiteral("vip"), false); })},
        {QStringLiteral("account_deletion_dialog_unmatched"), accountDeletionDialog(QStringLiteral("delete my"))},
        {QStringLiteral("account_deletion_dialog_matched"),
         accountDeletionDialog(QStringLiteral("delete my account"))},
        {QStringLiteral("account_manage_page"),
         statePage(accountView("AccountManagePage.qml"), [] { return accountManageState(ManageView::Closed); })},
        {QStringLiteral("account_manage_page_email_open"),
         statePage(accountView("AccountManagePage.qml"), [] { return accountManageState(ManageView::EmailOpen); })},
        {QStringLiteral("account_manage_page_phone_open"),
         statePage(accountView("AccountManagePage.qml"), [] { return accountManageState(ManageView::PhoneOpen); })},
        {QStringLiteral("account_manage_page_password_open"),
         statePage(accountView("AccountManagePage.qml"), [] { return accountManageState(ManageView::PasswordOpen); })},
        {QStringLiteral("account_manage_page_code_step"),
         statePage(accountView("AccountManagePage.qml"), [] { return accountManageState(ManageView::CodeStep); })},
        {QStringLiteral("code_request_page_email"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::Email); })},
        {QStringLiteral("code_request_page_phone_picker"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::Phone); },
                   {{QStringLiteral("phonePickerOpen"), true}})},
        {QStringLiteral("code_request_page_username_suggestions"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::UsernameSuggestions); })},
        {QStringLiteral("code_request_page_pass_set"),
         statePage(accountView("CodeRequestPage.qml"), [] { return codeRequestState(CodeScene::PassSet); })},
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
        {QStringLiteral("in_app_message_page"),
         statePage(contentView("InAppMessagePage.qml"), [] { return inAppMessageListState(false); })},
        {QStringLiteral("in_app_message_page_empty"),
         statePage(contentView("InAppMessagePage.qml"), [] { return inAppMessageListState(true); })},
        {QStringLiteral("in_app_message_detail_plain"),
         statePage(contentView("InAppMessageDetailView.qml"), [] { return inAppMessageDetailState(false); })},
        {QStringLiteral("in_app_message_detail_html"),
         statePage(contentView("InAppMessageDetailView.qml"), [] { return inAppMessageDetailState(true); })},
        {QStringLiteral("web_page_unfocused"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/web/qml/WebPage.qml")),
                   [] { return webPageState(false); })},
        {QStringLiteral("web_page_focused"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/ContentScreens/web/qml/WebPage.qml")),
                   [] { return webPageState(true); })},
        {QStringLiteral("web_search_box"),
         statePage(galleryViewUrl(QStringLiteral("WebSearchBoxSheet.qml")), webSearchBoxState)},
        {QStringLiteral("bookmarks_row"),
         statePage(galleryViewUrl(QStringLiteral("BookmarksSheet.qml")), [] { return bookmarksState(false); })},
        {QStringLiteral("bookmarks_row_edit"),
         statePage(galleryViewUrl(QStringLiteral("BookmarksSheet.qml")), [] { return bookmarksState(true); })},
        {QStringLiteral("bookmark_add_dialog"), addBookmarkDialog()},
        {QStringLiteral("top_sites_header"),
         statePage(galleryViewUrl(QStringLiteral("TopSitesHeaderSheet.qml")), topSitesHeaderState)},
        {QStringLiteral("top_sites_featured"), statePage(topSitesView(), [] { return topSitesState(TopSitesScene::Featured); })},
        {QStringLiteral("top_sites_category"), statePage(topSitesView(), [] { return topSitesState(TopSitesScene::Category); })},
        {QStringLiteral("top_sites_on_connect"),
         statePage(topSitesView(), [] { return topSitesState(TopSitesScene::OnConnect); })},
        {QStringLiteral("top_sites_empty"), statePage(topSitesView(), [] { return topSitesState(TopSitesScene::Empty); })},
        {QStringLiteral("home_disconnected"), statePage(homeView(), [] { return homeState(Button::Disconnected); })},
        {QStringLiteral("home_connecting"), statePage(homeView(), [] { return homeState(Button::Connecting); })},
        {QStringLiteral("home_connecting_tunnel_up"), statePage(homeView(), [] { return homeState(Button::ConnectingUp); })},
        {QStringLiteral("home_connected"), statePage(homeView(), [] { return homeState(Button::Connected); })},
        {QStringLiteral("home_disconnecting"), statePage(homeView(), [] { return homeState(Button::Disconnecting); })},
        {QStringLiteral("remaining_time_days"),
         statePage(galleryViewUrl(QStringLiteral("RemainingTimeSheet.qml")), [] { return remainingTimeFace(Face::Days); })},
        {QStringLiteral("remaining_time_last_day"),
         statePage(galleryViewUrl(QStringLiteral("RemainingTimeSheet.qml")), [] { return remainingTimeFace(Face::LastDay); })},
        {QStringLiteral("remaining_time_expired"),
         statePage(galleryViewUrl(QStringLiteral("RemainingTimeSheet.qml")), [] { return remainingTimeFace(Face::Expired); })},
        {QStringLiteral("remaining_time_data"),
         statePage(galleryViewUrl(QStringLiteral("RemainingTimeSheet.qml")), [] { return remainingTimeFace(Face::Data); })},
        {QStringLiteral("remaining_time_data_exhausted"),
         statePage(galleryViewUrl(QStringLiteral("RemainingTimeSheet.qml")),
                   [] { return remainingTimeFace(Face::DataExhausted); })},
        {QStringLiteral("remaining_time_unlimited"),
         statePage(galleryViewUrl(QStringLiteral("RemainingTimeSheet.qml")), [] { return remainingTimeFace(Face::Unlimited); })},
        {QStringLiteral("home_connection_failed_dialog"), dialogPageOf([] { return connectionFailedDialogOptions(QStringLiteral("1000")); })},
        {QStringLiteral("home_connection_failed_dialog_no_code"), dialogPageOf([] { return connectionFailedDialogOptions(std::nullopt); })},
        {QStringLiteral("home_no_location_dialog"), dialogPageOf([] { return noNodeDialogOptions(); })},
        {QStringLiteral("home_rules_too_large_dialog"),
         dialogPageOf([] { return rulesTooLargeDialogOptions(17 * 1024 * 1024 + 300 * 1024, 11 * 1024 * 1024); })},
        {QStringLiteral("home_plan_expired_dialog"), dialogPageOf([] { return planExpiredDialogOptions(true); })},
        {QStringLiteral("home_plan_expired_dialog_guest"), dialogPageOf([] { return planExpiredDialogOptions(false); })},
        {QStringLiteral("home_access_error_dialog"), dialogPageOf([] { return accessErrorDialogOptions(QStringLiteral("2000")); })},
        {QStringLiteral("home_guest_trial_dialog"), dialogPageOf([] { return guestTrialDialogOptions(); })},
        {QStringLiteral("home_guest_status_dialog"), dialogPageOf([] { return guestStatusDialogOptions(); })},
        {QStringLiteral("home_guest_mode_off_dialog"), dialogPageOf([] { return guestModeOffDialogOptions(); })},
        {QStringLiteral("home_guest_mode_failed_dialog"),
         dialogPageOf([] { return guestModeFailedDialogOptions(QStringLiteral("This device has already used its trial.")); })},
        {QStringLiteral("home_guest_mode_success_dialog"), dialogPageOf([] { return guestModeSuccessDialogOptions(); })},
        {QStringLiteral("ad_banner"),
         statePage(galleryViewUrl(QStringLiteral("AdSheet.qml")), [] { return adState("anchor", false); })},
        {QStringLiteral("ad_banner_nothing_to_show"),
         statePage(galleryViewUrl(QStringLiteral("AdSheet.qml")), [] { return adState("anchor", false, ""); })},
        {QStringLiteral("home_footer_ad_pinned"), statePage(homeView(), [] { return homeState(Button::Disconnected, FooterAd::Pinned); })},
        {QStringLiteral("home_footer_ad_inline"), statePage(homeView(), [] { return homeState(Button::Disconnected, FooterAd::Inline); })},
        {QStringLiteral("ad_dialog"),
         statePage(galleryViewUrl(QStringLiteral("AdSheet.qml")), [] { return adState("", true); })},
        {QStringLiteral("ad_float"),
         statePage(galleryViewUrl(QStringLiteral("AdSheet.qml")), [] { return adState("dialog_float", true); })},
        {QStringLiteral("ad_fullscreen"),
         statePage(galleryViewUrl(QStringLiteral("AdSheet.qml")), [] { return adState("dialog_fullscreen", true); })},
        {QStringLiteral("tour_first_step"),
         statePage(galleryViewUrl(QStringLiteral("TourSheet.qml")), [] { return tourState(false); })},
        {QStringLiteral("tour_last_step"),
         statePage(galleryViewUrl(QStringLiteral("TourSheet.qml")), [] { return tourState(true); })},
        {QStringLiteral("payment_method_sheet_empty"), paymentMethodSheet(std::nullopt, std::nullopt)},
        {QStringLiteral("payment_method_sheet_two_methods"),
         paymentMethodSheet(QStringLiteral("USDT | CreditCard"), QStringLiteral("creditcard"))},
        {QStringLiteral("payment_method_sheet_selection"),
         paymentMethodSheet(QStringLiteral("usdt|creditcard|appstore"), QStringLiteral("usdt"), QStringLiteral("appstore"))},
        {QStringLiteral("coupon_entry_collapsed"),
         statePage(galleryViewUrl(QStringLiteral("CouponEntrySheet.qml")), [] { return couponEntry(false, false, false, QString()); })},
        {QStringLiteral("coupon_entry_open"),
         statePage(galleryViewUrl(QStringLiteral("CouponEntrySheet.qml")), [] { return couponEntry(true, false, false, QStringLiteral("SPRING")); })},
        {QStringLiteral("coupon_entry_accepted"),
         statePage(galleryViewUrl(QStringLiteral("CouponEntrySheet.qml")), [] { return couponEntry(true, false, true, QStringLiteral("SPRING")); })},
        {QStringLiteral("coupon_entry_rejected"),
         statePage(galleryViewUrl(QStringLiteral("CouponEntrySheet.qml")), [] { return couponEntry(true, true, false, QStringLiteral("WINTER")); })},
        {QStringLiteral("routing_mode_page"),
         statePage(routingModeView(), [] { return routingModeState(RoutingScene::Modes); })},
        {QStringLiteral("routing_mode_page_notice"), routingModeNoticePage()},
        {QStringLiteral("routing_mode_page_rules"),
         statePage(routingModeView(), [] { return routingModeState(RoutingScene::Editor); })},
        {QStringLiteral("routing_mode_page_rules_only"),
         statePage(routingModeView(), [] { return routingModeState(RoutingScene::EditorOnly); })},
        {QStringLiteral("settings_page_en"),
         statePage(settingsView("SettingsPage.qml"), [] { return settingsPageState("en", false); })},
        {QStringLiteral("settings_page_zh_hans"),
         statePage(settingsView("SettingsPage.qml"), [] { return settingsPageState("zh_hans", false); })},
        {QStringLiteral("settings_page_split_en"),
         statePage(settingsView("SettingsPage.qml"), [] { return settingsPageState("en", true); })},
        {QStringLiteral("settings_page_split_zh_hans"),
         statePage(settingsView("SettingsPage.qml"), [] { return settingsPageState("zh_hans", true); })},
        {QStringLiteral("languages_page_en"),
         statePage(settingsView("LanguagesPage.qml"), [] { return languagesPageState("en"); })},
        {QStringLiteral("languages_page_zh_hans"),
         statePage(settingsView("LanguagesPage.qml"), [] { return languagesPageState("zh_hans"); })},
        {QStringLiteral("country_page_automatic_en"),
         statePage(settingsView("CountryPage.qml"), [] { return countryPageState("en", true); })},
        {QStringLiteral("country_page_automatic_zh_hans"),
         statePage(settingsView("CountryPage.qml"), [] { return countryPageState("zh_hans", true); })},
        {QStringLiteral("country_page_by_hand_en"),
         statePage(settingsView("CountryPage.qml"), [] { return countryPageState("en", false); })},
        {QStringLiteral("country_page_by_hand_zh_hans"),
         statePage(settingsView("CountryPage.qml"), [] { return countryPageState("zh_hans", false); })},
        {QStringLiteral("country_picker_sheet_en"),
         statePage(settingsView("CountryPickerSheet.qml"), [] { return countryPickerState("en", ""); })},
        {QStringLiteral("country_picker_sheet_zh_hans"),
         statePage(settingsView("CountryPickerSheet.qml"), [] { return countryPickerState("zh_hans", ""); })},
        {QStringLiteral("country_picker_sheet_search_en"),
         statePage(settingsView("CountryPickerSheet.qml"), [] { return countryPickerState("en", "united"); })},
        {QStringLiteral("about_page_guest"),
         statePage(staffView("AboutPage.qml"), [] { return aboutPageState(false); })},
        {QStringLiteral("about_page_admin"),
         statePage(staffView("AboutPage.qml"), [] { return aboutPageState(true); })},
        {QStringLiteral("faq_page_open_answer"), statePage(helpView("FaqPage.qml"), faqPageState)},
        {QStringLiteral("contact_page"),
         statePage(helpView("ContactPage.qml"), [] { return std::make_unique<ContactPageState>(NavigationContext()); })},
        {QStringLiteral("help_menu_page"),
         statePage(helpView("HelpMenuPage.qml"), [] { return std::make_unique<HelpMenuPageState>(NavigationContext()); })},
        {QStringLiteral("backup_domain_dialog"), dialogPageOf(backupDomainDialog)},
        {QStringLiteral("diagnostics_panel_top"),
         statePage(galleryViewUrl(QStringLiteral("DiagnosticsSheet.qml")), diagnosticsPanelState)},
        {QStringLiteral("diagnostics_panel_probes"),
         statePage(galleryViewUrl(QStringLiteral("DiagnosticsSheet.qml")), diagnosticsPanelState,
                   {{QStringLiteral("section"), QStringLiteral("probes")}})},
        {QStringLiteral("dns_fast_test_figures"),
         statePage(staffView("DnsFastTestPanel.qml"), [] { return dnsPanelWithFigures(); })},
        {QStringLiteral("port_check_dialog"),
         statePage(staffView("PortCheckDialog.qml"), [] {
             // The result is given as finished text, one port to a line, with one closed and one
             // open port, so both outcomes are in the picture and no port is checked.
             return std::make_unique<PortCheckDialogState>(NavigationContext(), QStringLiteral("1234: closed\n9876: OPEN"));
         })},
        {QStringLiteral("plan_cards_standard"),
         statePage(galleryViewUrl(QStringLiteral("PlanCardsSheet.qml")), [] { return planCards(PlanCardDesign::Standard); })},
        {QStringLiteral("plan_cards_picture"),
         statePage(galleryViewUrl(QStringLiteral("PlanCardsSheet.qml")), [] { return planCards(PlanCardDesign::Picture); })},
        {QStringLiteral("plan_cards_header"),
         statePage(galleryViewUrl(QStringLiteral("PlanCardsSheet.qml")), [] { return planCards(PlanCardDesign::Header); })},
        {QStringLiteral("plan_grid_fixture"),
         statePage(galleryViewUrl(QStringLiteral("PlanCardsSheet.qml")), fixturePlanGrid)},
        {QStringLiteral("my_plans_page"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/MyPlansPage.qml")), myPlansState)},
        {QStringLiteral("store_cards"), statePage(galleryViewUrl(QStringLiteral("StoreCardsSheet.qml")), storeCards)},
        {QStringLiteral("check_in_cards"),
         statePage(galleryViewUrl(QStringLiteral("CheckInCardsSheet.qml")), checkInCards)},
        {QStringLiteral("check_in_success"), dialogPage([] {
             // Calls the card's own handler with a reply, so the dialog in the picture is the one
             // the card chooses. The account starts at two check-ins, and the reply raises it to
             // three of five.
             return checkInDialog([](CheckInCardState& state) {
                 state.onCheckedIn(Json{{"status", "ok"}, {"current_user_checkin_count", 3},
                                        {"current_device_checkin_count", 1}, {"total_checkin_limit", 5}});
             });
         })},
        {QStringLiteral("check_in_already"), dialogPage([] {
             // This refusal carries more than a reason: the key "daily" and the next possible time
             // let the dialog say when to come back. The two entries after it give a reason alone.
             return checkInRefused(Json{{"reason", "already checkin"}, {"error_key", "daily"},
                                        {"next_available_checkin_time", "2031-01-02T00:00:00Z"}});
         })},
        {QStringLiteral("check_in_not_access"), dialogPage([] { return checkInRefused(Json{{"reason", "not access"}}); })},
        {QStringLiteral("check_in_failed"), dialogPage([] { return checkInRefused(Json{{"reason", "server busy"}}); })},
        {QStringLiteral("check_in_off"), dialogPage([] {
             // No request is involved in this one: the card is asked directly for the dialog it
             // shows when check-in is switched off. No remote text is passed, so the card uses its
             // own.
             return checkInDialog([](CheckInCardState& state) { state.showCheckInOff(); });
         })},
        {QStringLiteral("iap_store_connecting"),
         statePage(galleryViewUrl(QStringLiteral("IapStoreSheet.qml")), [] { return iapStoreState(IapScene::Connecting); })},
        {QStringLiteral("iap_store_unavailable"),
         statePage(galleryViewUrl(QStringLiteral("IapStoreSheet.qml")), [] { return iapStoreState(IapScene::Unavailable); })},
        {QStringLiteral("iap_store_prices"),
         statePage(galleryViewUrl(QStringLiteral("IapStoreSheet.qml")), [] { return iapStoreState(IapScene::StorePrices); })},
        {QStringLiteral("iap_store_prices_vip"),
         statePage(galleryViewUrl(QStringLiteral("IapStoreSheet.qml")), [] { return iapStoreState(IapScene::StorePrices); },
                   QVariantMap{{QStringLiteral("tab"), 1}})},
        {QStringLiteral("init_page"), statePage(QUrl(QStringLiteral("qrc:/Velmor/Startup/qml/InitPage.qml")), initPageHalfWay)},
        {QStringLiteral("payment_pending_link"),
         statePage(paymentView("PaymentPendingPage.qml"), [] {
             // The plain form of a payment: a link to open, with the flag for a QR code off.
             // Expiry is text, as the service sends it.
             return paymentPendingState(Json{{"oid", "A1"}, {"method", "alipay"}, {"expire", "15"},
                                             {"payurl", "https://pay.example.com/o/A1"}},
                                        false, false);
         })},
        {QStringLiteral("payment_pending_qr"),
         statePage(paymentView("PaymentPendingPage.qml"), [] {
             // The same order and link as in the entry before, with another method and the QR flag
             // on, so the pictures differ in how the link is offered.
             return paymentPendingState(Json{{"oid", "A1"}, {"method", "wx"}, {"expire", "15"},
                                             {"payurl", "https://pay.example.com/o/A1"}},
                                        true, false);
         })},
        {QStringLiteral("payment_pending_usdt"),
         statePage(paymentView("PaymentPendingPage.qml"), [] {
             // Here "payurl" holds a receiving address and not a web link, and the record carries
             // an amount, which the two payments before do not. The expiry is twice as long.
             return paymentPendingState(Json{{"oid", "A1"}, {"method", "usdt"}, {"expire", "30"}, {"amount", "2500000"},
                                             {"payurl", "TQ9xGalleryReceivingAddress"}},
                                        false, false);
         })},
        {QStringLiteral("payment_pending_upgrade"),
         statePage(paymentView("PaymentPendingPage.qml"), [] { return paymentPendingState(Json{{"oid", "A1"}}, false, true); })},
        {QStringLiteral("payment_status_success"),
         statePage(paymentView("PaymentStatusPage.qml"), [] { return paymentStatusState(QStringLiteral("success")); })},
        {QStringLiteral("payment_status_pending"),
         statePage(paymentView("PaymentStatusPage.qml"), [] { return paymentStatusState(QStringLiteral("pending")); })},
        {QStringLiteral("payment_status_not_received"),
         statePage(paymentView("PaymentStatusPage.qml"), [] { return paymentStatusState(std::nullopt); })},
        {QStringLiteral("gift_poster_used"),
         viewPage(QStringLiteral("PosterSheet.qml"), posterSheet(true, "8F3K2Q9Z", "", "used"))},
        {QStringLiteral("gift_poster_enabled"),
         viewPage(QStringLiteral("PosterSheet.qml"),
                  posterSheet(true, "8F3K2Q9Z", "https://velmor.example/gift?sc=8F3K2Q9Z&u=1042", "enable"))},
        {QStringLiteral("gift_poster_no_code"), viewPage(QStringLiteral("PosterSheet.qml"), posterSheet(true, "", "", ""))},
        {QStringLiteral("gift_poster_saved"), savedGiftPosterPage()},
        {QStringLiteral("share_poster"),
         viewPage(QStringLiteral("PosterSheet.qml"), posterSheet(false, "MIA2026", "https://velmor.example/r/MIA2026", ""))},
        {QStringLiteral("store_page_regular"), statePage(paymentView("StorePage.qml"), [] { return storePageState(StoreShot::Regular); })},
        {QStringLiteral("store_page_vip"), statePage(paymentView("StorePage.qml"), [] { return storePageState(StoreShot::Vip); })},
        {QStringLiteral("store_page_coupon_accepted"),
         statePage(paymentView("StorePage.qml"), [] { return storePageState(StoreShot::CouponAccepted); })},
        {QStringLiteral("store_page_coupon_refused"),
         statePage(paymentView("StorePage.qml"), [] { return storePageState(StoreShot::CouponRefused); })},
        {QStringLiteral("store_page_vip_hint"), statePage(paymentView("StorePage.qml"), [] { return storePageState(StoreShot::VipHint); })},
        {QStringLiteral("plan_upgrade_ready"),
         statePage(paymentView("PlanUpgradePage.qml"), [] { return planUpgradePageState(UpgradeShot::Ready); })},
        {QStringLiteral("plan_upgrade_dropdown"),
         statePage(paymentView("PlanUpgradePage.qml"), [] { return planUpgradePageState(UpgradeShot::Ready); },
                   QVariantMap{{QStringLiteral("showPlanList"), true}})},
        {QStringLiteral("plan_upgrade_below_minimum"),
         statePage(paymentView("PlanUpgradePage.qml"), [] { return planUpgradePageState(UpgradeShot::BelowMinimum); })},
        {QStringLiteral("plan_upgrade_not_upgradeable"),
         statePage(paymentView("PlanUpgradePage.qml"), [] { return planUpgradePageState(UpgradeShot::NotUpgradeable); })},
        {QStringLiteral("plan_upgrade_expired"),
         statePage(paymentView("PlanUpgradePage.qml"), [] { return planUpgradePageState(UpgradeShot::Expired); })},
        {QStringLiteral("agent_page_empty"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/AgentPage.qml")),
                   [] { return agentPageState(false, true); })},
        {QStringLiteral("agent_page_filled"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/AgentPage.qml")),
                   [] { return agentPageState(true, true); })},
        {QStringLiteral("agent_page_one_button"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/AgentPage.qml")),
                   [] { return agentPageState(true, false); })},
        {QStringLiteral("agent_page_narrow"),
         statePage(galleryViewUrl(QStringLiteral("NarrowPageSheet.qml")), [] { return agentPageState(true, true); },
                   {{QStringLiteral("view"), QUrl(QStringLiteral("qrc:/Velmor/Store/qml/AgentPage.qml"))},
                    {QStringLiteral("columnWidth"), 380}})},
        {QStringLiteral("share_history_rows"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/ShareHistoryPage.qml")),
                   [] { return shareHistoryState(false); })},
        {QStringLiteral("share_history_loading"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/ShareHistoryPage.qml")),
                   [] { return shareHistoryState(true); })},
        {QStringLiteral("coupon_center_coupons"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/CouponCenterPage.qml")),
                   [] { return couponCenterState(0, false); })},
        {QStringLiteral("coupon_center_huge_coupons"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/CouponCenterPage.qml")),
                   [] { return couponCenterState(0, false, galleryHugeCoupons()); })},
        {QStringLiteral("coupon_center_coupons_empty"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/CouponCenterPage.qml")),
                   [] { return couponCenterState(0, true); })},
        {QStringLiteral("coupon_center_credits"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/CouponCenterPage.qml")),
                   [] { return couponCenterState(1, false); })},
        {QStringLiteral("coupon_center_credits_empty"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/CouponCenterPage.qml")),
                   [] { return couponCenterState(1, true); })},
        {QStringLiteral("refer_page_link"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/ReferPage.qml")),
                   [] { return referState(QStringLiteral("https://get.velmor.example/app?from=desktop")); })},
        {QStringLiteral("gift_code_enabled"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/GiftCodePage.qml")),
                   [] { return giftCodeState(GiftShot::Enabled); })},
        {QStringLiteral("gift_code_used"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/GiftCodePage.qml")),
                   [] { return giftCodeState(GiftShot::Used); })},
        {QStringLiteral("gift_code_placeholder"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/GiftCodePage.qml")),
                   [] { return giftCodeState(GiftShot::Placeholder); })},
        {QStringLiteral("share_poster_page"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePosterPage.qml")),
                   [] { return sharePosterState(false); })},
        {QStringLiteral("share_poster_form_open"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePosterPage.qml")),
                   [] { return sharePosterState(true); })},
        {QStringLiteral("share_poster_email_sent"), dialogPageOf(posterEmailSent)},
        {QStringLiteral("share_home_cards"),
         statePage(galleryViewUrl(QStringLiteral("ShareHomeCardSheet.qml")), shareHomeCards)},
        {QStringLiteral("refer_page_none"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/ReferPage.qml")),
                   [] { return referState(std::nullopt); })},
        {QStringLiteral("share_page_signed_out"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePage.qml")),
                   [] { return sharePageState(ShareScene::SignedOut); })},
        {QStringLiteral("share_page_user"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePage.qml")),
                   [] { return sharePageState(ShareScene::User); })},
        {QStringLiteral("share_page_active_agent"),
         statePage(QUrl(QStringLiteral("qrc:/Velmor/Store/qml/SharePage.qml")),
                   [] { return sharePageState(ShareScene::ActiveAgent); })},
        {QStringLiteral("share_withdraw_not_active_agent"),
         dialogPageOf([] { return shareWithdrawFailure("not active agent"); })},
        {QStringLiteral("share_withdraw_not_enough_score"),
         dialogPageOf([] { return shareWithdrawFailure("not enough score"); })},
        {QStringLiteral("share_withdraw_invalid_info"),
         dialogPageOf([] { return shareWithdrawFailure("invalid withdrawal info"); })},
        {QStringLiteral("share_withdraw_not_qualified"),
         dialogPageOf([] { return shareWithdrawFailure("not qualified"); })},
        {QStringLiteral("share_withdraw_failed"), dialogPageOf([] { return shareWithdrawFailure("server busy"); })},
        {QStringLiteral("share_redeem_not_enough_score"), dialogPageOf([] {
             // The redeem failures go through a mapping of their own, although the reason is the
             // same text as in the withdraw entry above. Both are turned into a dialog by
             // outcomeDialogOptions.
             return outcomeDialogOptions(redeemFailureFor(QStringLiteral("not enough score"), galleryTranslateFirst()),
                                         galleryTranslateFirst());
         })},
        {QStringLiteral("share_redeem_failed"), dialogPageOf([] {
             return outcomeDialogOptions(redeemFailureFor(QStringLiteral("server busy"), galleryTranslateFirst()),
                                         galleryTranslateFirst());
         })},
        {QStringLiteral("share_agent_apply_failed"), dialogPageOf([] {
             // An application is refused with the same reason text that a withdrawal can get, and
             // is mapped separately, so a change to one mapping leaves the other picture as it is.
             return outcomeDialogOptions(
                 agentApplyFailureFor(QStringLiteral("invalid withdrawal info"), galleryTranslateFirst()),
                 galleryTranslateFirst());
         })},
        {QStringLiteral("share_redeem_success_code"), dialogPageOf(shareRedeemSuccess)},
    };
    // Returned by reference to the static table, so callers can keep pointers to its pages for the
    // run.
    return pages;
}

} // namespace velmor::tools
