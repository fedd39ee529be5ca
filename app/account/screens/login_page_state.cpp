/*
 * Drives the sign-in form: it fills in stored credentials, guards a restored password against
 * partial edits, and takes a submit through the device check, storage, sign-in and follow-up work.
 * When the check returns devices, the flow pauses at the "unbind" route, whose callback resumes it
 * through signIn() with the chosen token; otherwise it goes straight on to signInSteps(). The
 * later steps work from a SignInRun snapshot, so they can finish after the page has closed, and
 * page members are touched only after a check that the page still exists. Busy state and progress
 * dialog are released on the way out.
 */
#include "app/account/screens/login_page_state.h"

#include "app/account/screens/page_steps.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_seams.h"
#include "app/account/model/input_rules.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/shell/router/open_route.h"
#include "app/shell/router/shell_seams.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/message_dialog.h"

#include <QPointer>

#include <algorithm>

namespace velmor::app {
namespace {

QCoro::Task<void> nothingLeft()
{
    co_return;
}

QString loginMethod(const QString& name)
{
    // The e-mail rule is tried before the phone rule, and a name that fits neither is reported as
    // "unknown".
    if (isEmailAddress(name))
        return QStringLiteral("email");
    if (isPhoneNumber(name))
        return QStringLiteral("phone");
    return QStringLiteral("unknown");
}

} // namespace

LoginPageState::Dependencies LoginPageState::fromServiceLocator()
{
    Dependencies dependencies;
    // Both stores are fetched once and may be null, which the users of them check; analytics is
    // looked up at each use.
    dependencies.preferences = serviceLocator().getIfReady<Preferences>();
    dependencies.secureStore = serviceLocator().getIfReady<SecureStore>();
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    return dependencies;
}

LoginPageState::LoginPageState(NavigationContext context, LoginRouteArgs args, Dependencies dependencies,
                               QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_args(std::move(args))
    , m_dependencies(std::move(dependencies))
    , m_account(own(std::make_unique<EmailCompletionState>()))
{
    // The logo may arrive after the page has closed, so the alive flag goes along with the
    // callback that captures this.
    spawn(resolvePageLogo(aliveFlag(), [this](QUrl logo) {
        m_logo = std::move(logo);
        emit logoChanged();
    }));
    spawn(restoreCredentials());
    spawn(reloadThenRecheckBack(aliveFlag(), this));
}

// The configuration may turn region masking on or off.
QCoro::Task<void> LoginPageState::reloadThenRecheckBack(AliveFlag alive, LoginPageState* self)
{
    // The page is used without a check only up to the first wait; after it, the flag decides
    // whether self may still be touched.
    auto reloading = self->m_dependencies.reloadConfig();
    co_await std::move(reloading);
    if (alive)
        emit self->backRefusedChanged();
}

bool LoginPageState::backRefused() const
{
    return RemoteConfig::regionMasking();
}

void LoginPageState::goBack()
{
    // Under region masking a visitor without a login is held on this page, while a logged-in user
    // may still leave.
    if (backRefused()) {
        const UserModel* model = userModel();
        if (!model || !model->isLoggedIn())
            return;
    }
    // With nothing beneath this page there is no pop, so the stack is never emptied from here.
    if (NavigatorStack* navigator = m_context.navigator(); navigator && navigator->canPop())
        navigator->pop();
}

LoginPageState::~LoginPageState()
{
    // A sign-in may still be running when the page closes, and its dialog must not outlast the
    // page.
    dismissProgress();
}

UserModel* LoginPageState::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

QVariantMap LoginPageState::texts() const
{
    const auto pick = [](const QStringList& keys, bool emptyDefault) {
        return emptyDefault ? firstPageText(keys) : shellSeams().translateFirst(keys);
    };
    return QVariantMap{
        {QStringLiteral("accountLabel"),
         pick({QStringLiteral("user_account"), QStringLiteral("username"), QStringLiteral("email_or_phone"),
               QStringLiteral("email")},
              false)},
        {QStringLiteral("accountHint"),
         pick({QStringLiteral("placeholder_user_account"), QStringLiteral("placeholder_username"),
               QStringLiteral("placeholder_email_or_phone"), QStringLiteral("placeholder_email")},
              true)},
        {QStringLiteral("recoveryLink"), pick({QStringLiteral("user_account_recovery"), QStringLiteral("user_recovery")}, false)},
    };
}

bool LoginPageState::progressOpen() const
{
    // Holding a dialog object is not enough: its view may already have closed and released the
    // request.
    return m_progress && !m_progress->closeRequest()->released();
}

void LoginPageState::dismissProgress()
{
    // Dismissed before the reset, because destroying the object is a separate step from asking its
    // view to close.
    if (m_progress)
        m_progress->dismiss();
    m_progress.reset();
}

void LoginPageState::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void LoginPageState::setFocusTarget(const QString& target)
{
    // Emitted even for an unchanged target, so asking for the same field twice moves the focus
    // there again.
    m_focusTarget = target;
    emit focusTargetChanged();
}

// ---------------------------------------------------------------- the form

QCoro::Task<void> LoginPageState::restoreCredentials(std::optional<QString> username, std::optional<QString> password)
{
    // Taken before the first wait, since no member may be read afterwards without asking it.
    const AliveFlag alive = aliveFlag();
    std::optional<QString> storedName;
    std::optional<QString> storedPassword;
    if (const std::shared_ptr<SecureStore> store = m_dependencies.secureStore) {
        try {
            // Both reads are requested before either is awaited, so the second need not wait for
            // the first to end.
            auto readingName = store->read(QString::fromLatin1(kUsernameKey));
            auto readingPassword = store->read(QString::fromLatin1(kPasswordKey));
            storedName = co_await std::move(readingName);
            storedPassword = co_await std::move(readingPassword);
        } catch (...) {
            // Restoring is a convenience: the fields stay as they were.
            co_return;
        }
    }
    if (!alive)
        co_return;
    // A name handed in wins over the route's, and the route's over the stored one. With route name
    // "anna" and stored "ben" the field shows "anna"; after a recovery it shows the recovered
    // name.
    QString name = username ? *username : m_args.name ? *m_args.name : storedName.value_or(QString());
    m_account->setText(name);
    // The saved password is the one kept for this page (route, else storage); a password
    // handed in (the recovery's empty one) fills the field in its place.
    m_savedPassword = m_args.password ? *m_args.password : storedPassword.value_or(QString());
    m_password = password ? *password : m_savedPassword;
    // Judged by the saved password, not by the field: after a recovery the field is empty, yet the
    // first key is still watched when a saved password exists.
    m_restored = !m_savedPassword.isEmpty();
    m_watcherArmed = m_restored;
    // A restored password starts hidden, and togglePasswordShown() refuses to reveal it while
    // m_restored holds.
    if (m_restored)
        m_shown = false;
    emit passwordChanged();
    m_restoreDone = true;
    // The focus goes to the first thing still lacking: the account, then the password, and the
    // login button when both are filled.
    if (name.isEmpty())
        setFocusTarget(QStringLiteral("account"));
    else if (!m_password.isEmpty())
        setFocusTarget(QStringLiteral("login"));
    else
        setFocusTarget(QStringLiteral("password"));
}

void LoginPageState::editPassword(const QString& text)
{
    if (text == m_password)
        return;
    // With "abcd" restored, a Backspace that turns the text into "abc" empties the field and does
    // not keep the three characters. Later edits are taken as typed.
    if (m_restored && text != m_savedPassword) {
        // A restored password is never edited in place: the first change empties it.
        m_restored = false;
        m_watcherArmed = false;
        m_password.clear();
        emit passwordChanged();
        return;
    }
    m_password = text;
    emit passwordChanged();
}

bool LoginPageState::passwordKey(const QString& character)
{
    if (!m_watcherArmed || character.isEmpty())
        return false;
    // Keys such as Backspace or Enter carry control characters; they are left to the field and
    // keep the watcher armed.
    const bool typed = std::none_of(character.begin(), character.end(),
                                    [](QChar c) { return c.category() == QChar::Other_Control; });
    if (!typed)
        return false;
    m_watcherArmed = false;
    m_restored = false;
    // The first typed character replaces the whole restored password: "abcd" followed by "x" gives
    // "x". The true result tells the caller that the key was used up.
    m_password = character;
    emit passwordChanged();
    return true;
}

void LoginPageState::togglePasswordShown()
{
    // A restored password cannot be revealed; the toggle works again once the user has replaced or
    // emptied it.
    if (m_restored)
        return;
    m_shown = !m_shown;
    emit passwordChanged();
}

// ---------------------------------------------------------------- the links

void LoginPageState::openRecovery()
{
    QPointer<LoginPageState> self(this);
    const AliveFlag alive = aliveFlag();
    // The recovery page may call this after the login page has gone, so it checks both guards. It
    // passes the recovered name with an empty password, which clears the field.
    TextCallback setRecoveredCred = [self, alive](QString username) {
        if (self && alive)
            spawn(self->restoreCredentials(std::move(username), QString()));
    };
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("setRecoveredCred"), RouteValue::callback<void(QString)>(std::move(setRecoveredCred)));
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(extra));
    openRoute(QStringLiteral("recoverUsername"), m_context, std::move(options));
}

void LoginPageState::openCode(const QString& type, const QString& name)
{
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("type"), RouteValue(type));
    // A null name leaves the entry out of the route's arguments altogether.
    if (!name.isNull())
        extra.insertOrAssign(QStringLiteral("name"), RouteValue(name));
    extra.insertOrAssign(QStringLiteral("prev"), RouteValue(QStringLiteral("login")));
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(extra));
    openRoute(QStringLiteral("code"), m_context, std::move(options));
}

void LoginPageState::forgotPassword()
{
    const QString text = m_account->text().trimmed();
    // An e-mail address or phone number can receive a code, so it goes straight to the code page.
    // A custom user name or an empty field first gets the explaining dialog.
    if (isEmailAddress(text) || isPhoneNumber(text)) {
        openCode(QStringLiteral("pass_set"), text);
        return;
    }
    spawn(askForgottenPassword());
}

QCoro::Task<void> LoginPageState::askForgottenPassword()
{
    const AliveFlag alive = aliveFlag();
    MessageDialogOptions options;
    options.title = pageText("pass_recovery");
    options.message = pageText("pass_recovery_custom_username_msg");
    options.buttonLabel = pageText("continue_btn");
    options.showCloseButton = true;
    options.titleColor = QColor::fromRgba(0xFFF44336u);
    auto showing = showMessageDialog(m_context, std::move(options));
    const RouteValue answer = co_await std::move(showing);
    if (!alive)
        co_return;
    // Only a true answer goes on; closing the dialog in another way leaves the user on the form.
    if (const bool* pressed = answer.boolean(); pressed && *pressed)
        openCode(QStringLiteral("pass_set"), QStringLiteral(""));
}

void LoginPageState::signUp()
{
    // Coming from the code page, sign-up is the page beneath, so going back avoids stacking a
    // second one.
    if (m_args.prev == QLatin1String("code")) {
        if (NavigatorStack* navigator = m_context.navigator(); navigator && navigator->canPop())
            navigator->pop();
        return;
    }
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("type"), RouteValue(QStringLiteral("register")));
    extra.insertOrAssign(QStringLiteral("prev"), RouteValue(QStringLiteral("login")));
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(extra));
    openRoute(QStringLiteral("code"), m_context, std::move(options));
}

// ---------------------------------------------------------------- the sign-in

void LoginPageState::submit()
{
    // submitFlow() runs up to its first wait inside this call and sets the busy state there, so a
    // second press is already refused here.
    if (m_busy)
        return;
    spawn(submitFlow());
}

// Copies what a sign-in needs from the page's current state; the page itself is reached only
// through the guarded pointer and the alive flag.
LoginPageState::SignInRun LoginPageState::signInRun()
{
    SignInRun run;
    run.alive = aliveFlag();
    run.page = this;
    run.model = userModel();
    run.dependencies = m_dependencies;
    run.username = m_account->text().trimmed();
    run.password = m_password;
    return run;
}

QCoro::Task<void> LoginPageState::submitFlow()
{
    if (m_busy)
        co_return;
    UserModel* model = userModel();
    if (!model)
        co_return;
    setBusy(true);
    // Everything the steps after the check use is taken now: the page may be closed while
    // the check runs, and the credentials are stored and the sign-in run all the same.
    SignInRun run = signInRun();

    // No value means that the check failed or did not run; an empty list means that it passed with
    // no device to choose. The callbacks write into this frame, which stays in place while the
    // check is awaited.
    std::optional<Json> devices;
    std::exception_ptr failure;
    auto checking = model->checkDeviceLimit(
        run.username, run.password, [&devices](const Json& list) { devices = list; },
        [&failure](std::exception_ptr error) { failure = std::move(error); });
    co_await std::move(checking);
    // An ending without a failure releases the form quietly; an error also brings the dialog.
    if (!devices) {
        if (run.alive && run.page) {
            run.page->setBusy(false);
            if (failure)
                spawn(run.page->showFailure(failure));
        }
        co_return;
    }

    // Storing comes before the sign-in itself, so the credentials are kept whatever its result.
    // Without a secure store the whole block is skipped, the notice count included.
    if (const std::shared_ptr<SecureStore> store = run.dependencies.secureStore) {
        auto reading = store->read(QString::fromLatin1(kUsernameKey));
        // Read before the new name is written, as the comparison below needs the previous account.
        // A different account starts again with a notice count of 0.
        const std::optional<QString> stored = co_await std::move(reading);
        // The stored name is kept in another form than typed ("+86 139..." is kept as its
        // digits): the two are compared as the account they name.
        if (run.alive && run.dependencies.preferences
            && accountKindAndName(stored.value_or(QString())).name != accountKindAndName(run.username).name)
            spawn(run.dependencies.preferences->setInt(QString::fromLatin1(kNoticeCountKey), 0));
        const QString kept = isPhoneNumber(run.username) ? normalizePhoneDigits(run.username) : run.username;
        auto writingName = store->write(QString::fromLatin1(kUsernameKey), kept);
        co_await std::move(writingName);
        auto writingPassword = store->write(QString::fromLatin1(kPasswordKey), run.password);
        co_await std::move(writingPassword);
    }

    if (devices->is_array() && !devices->empty()) {
        // The device choice needs the page: without it nothing further happens.
        LoginPageState* self = run.page.data();
        if (!run.alive || !self)
            co_return;
        // Released before the device page opens, so the form is usable if the user comes back
        // without choosing.
        self->setBusy(false);
        std::vector<Json> tokens(devices->begin(), devices->end());
        // Not a coroutine itself: it hands back the page's task or an empty one, so its captures
        // are not needed after the call returns.
        LoginCallback login = [page = run.page, alive = run.alive](std::optional<QString> tokenId) -> QCoro::Task<void> {
            if (page && alive)
                return page->signIn(std::move(tokenId));
            return nothingLeft();
        };
        RouteMap extra;
        extra.insertOrAssign(QStringLiteral("tokens"), RouteValue::fromJson(Json(tokens)));
        extra.insertOrAssign(QStringLiteral("login"),
                     RouteValue::callback<QCoro::Task<void>(std::optional<QString>)>(std::move(login)));
        OpenRouteOptions options;
        options.extra = RouteValue(std::move(extra));
        openRoute(QStringLiteral("unbind"), self->m_context, std::move(options));
        co_return;
    }
    auto signingIn = signInSteps(std::move(run), std::nullopt);
    co_await std::move(signingIn);
}

QCoro::Task<void> LoginPageState::signIn(std::optional<QString> tokenId)
{
    // Takes a fresh snapshot, so the name and password are those in the form when the device is
    // chosen.
    return signInSteps(signInRun(), std::move(tokenId));
}

// Works from run alone, taken by value so that the coroutine owns it across its waits, including
// when the page has closed.
QCoro::Task<void> LoginPageState::signInSteps(SignInRun run, std::optional<QString> tokenId)
{
    UserModel* model = run.model.data();
    if (!model)
        co_return;
    if (LoginPageState* page = run.page.data()) {
        // An earlier dialog is dismissed before emplace() replaces it.
        page->dismissProgress();
        page->m_progress.emplace();
        // Only the path through the device choice shows the dialog; on the direct path the form is
        // still busy from submitFlow().
        if (tokenId)
            spawn(page->m_progress->show(page->m_context));
        else
            page->m_progress->retire();
    }

    std::optional<User> session;
    std::exception_ptr failure;
    auto signingIn = model->signIn(
        run.username, run.password, tokenId, [&session](const User& user) { session = user; },
        [&failure](std::exception_ptr error) { failure = std::move(error); });
    const CallOutcome outcome = co_await std::move(signingIn);
    if (outcome == CallOutcome::NotRun || !session) {
        // A sign-in dropped because another session change runs ends like a failure, without
        // a dialog: the page is usable again.
        LoginPageState* page = run.page.data();
        if (!page)
            co_return;
        // The dialog is closed whenever the page object exists, whereas the busy state and the
        // failure dialog also need the page to be alive.
        page->dismissProgress();
        if (!run.alive)
            co_return;
        page->setBusy(false);
        if (failure)
            spawn(page->showFailure(failure));
        co_return;
    }
    const QString token = session->token;
    const QString name = session->name.value_or(QString());
    auto finishing = afterSignIn(std::move(run), token, name);
    co_await std::move(finishing);
}

// What follows a sign-in, also when the page was closed meanwhile; only the page's own
// steps (its busy state, its dialog, the node reload and closing the flow) need the page.
QCoro::Task<void> LoginPageState::afterSignIn(SignInRun run, QString token, QString name)
{
    // The reload and the access request are both started before either is awaited, so their waits
    // can overlap: 2 and 3 seconds take about 3, not 5. The login event is sent meanwhile and not
    // waited for.
    auto config = run.dependencies.reloadConfig();
    auto accesses = loadSessionAccesses(std::move(token));
    if (const std::shared_ptr<AnalyticsService> analytics =
            run.dependencies.analytics ? run.dependencies.analytics() : nullptr)
        spawn(analytics->logEvent(QStringLiteral("login"), Json{{"method", toUtf8String(loginMethod(name))}}));
    co_await std::move(config);
    co_await std::move(accesses);
    if (LoginPageState* page = run.page.data()) {
        page->setBusy(false);
        page->dismissProgress();
    }
    if (const auto& showAd = accountSeams().showPlacementAd)
        showAd(QStringLiteral("login"));
    // Fetched again because the hook above runs outside code, after which the earlier pointer may
    // no longer hold.
    LoginPageState* page = run.page.data();
    if (!run.alive || !page)
        co_return;
    // Not awaited: the flow closes while the nodes are still loading.
    run.dependencies.reloadNodes();
    page->closeFlow();
}

void LoginPageState::closeFlow()
{
    closeUntilPrevious(m_context, m_args.prev);
}

QCoro::Task<void> LoginPageState::showFailure(std::exception_ptr error)
{
    MessageDialogOptions options;
    options.title = pageText("login_failed");
    // Red, as every other failure's title.
    options.titleColor = QColor::fromRgba(0xFFF44336u);
    // An error without a message leaves the text empty, and the dialog still shows its title.
    options.message = errorMessageOf(error).value_or(QString());
    options.topImage = DialogView::errorImage();
    auto showing = showMessageDialog(m_context, std::move(options));
    (void)co_await std::move(showing);
}

RoutePage buildLoginPage(const NavigationContext& context, LoginRouteArgs args)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/LoginPage.qml"));
    page.state = std::make_unique<LoginPageState>(context, std::move(args), LoginPageState::fromServiceLocator());
    return page;
}

} // namespace velmor::app
