/*
 * Runs the page that takes an e-mail address, phone number or username and requests a code for it.
 * The constructor picks a first method from the route's arguments and the configuration at hand;
 * once the configuration is reloaded, applyMethodRules settles the method again. Typing and method
 * switches change the entries and m_method, from which the texts, the buttons and the current
 * contact are derived. Sending records the outcome for each contact and leads to the completion
 * page, which opens directly if a code was sent and nothing was edited since.
 */
#include "app/account/screens/code_request_page_state.h"

#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/account/model/input_rules.h"
#include "app/account/screens/code_sent_texts.h"
#include "app/account/screens/page_steps.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/router/open_route.h"
#include "app/shell/views/message_dialog.h"

#include <QPointer>

namespace velmor::app {

CodeRequestPageState::CodeRequestPageState(NavigationContext context, CodeRouteArgs args, Dependencies dependencies,
                                           QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_args(std::move(args))
    , m_dependencies(std::move(dependencies))
    , m_mode(codePageMode(m_args.type))
    , m_email(own(std::make_unique<EmailCompletionState>()))
    , m_phone(own(std::make_unique<PhoneEntryState>()))
{
    // The first values, as the first build takes them.
    const bool passSet = m_mode == QLatin1String(kModePassSet);
    // The handed name goes into exactly one entry: the e-mail entry in pass-set mode or when it is
    // an address, else the username. The two conditions below must stay opposites, or the name
    // would show twice or be lost.
    const bool nameIsEmail = isEmailAddress(m_args.name);
    // Only what is typed here is lower-cased; a handed name shows as it came.
    m_username = !passSet && !nameIsEmail ? m_args.name : QString();
    m_email->setText(passSet || nameIsEmail ? m_args.name : QString());
    m_phone->setOfferedCountries(phoneCountries());
    m_phone->setNumber(startingPhoneNumber(m_args.phone));
    m_phoneOffered = phoneSignUpAllowed(m_mode);
    m_usernameOffered = usernameSignUpAllowed(m_mode);
    m_suggestionsAllowed = usernameSuggestionsAllowed(m_mode);
    // The phone comes first only if no name was handed in, and then only if it is the configured
    // preference or a number came along. With the name "anna" and a number, the username keeps the
    // page. The entries must be filled before this line.
    m_phoneChosen = m_phoneOffered && m_email->text().isEmpty() && m_username.isEmpty()
                    && (defaultRegisterMethod() == QString::fromLatin1(kMethodPhone) || !m_phone->number().nationalPart().isEmpty());
    m_method = chooseMethod();

    // Connected after the starting values are set, so filling them in cannot mark the page as
    // edited.
    addListener(connect(m_email, &EmailCompletionState::edited, this, [this] { markEdited(); }));
    addListener(connect(m_email, &EmailCompletionState::submitted, this, [this] { send(); }));
    addListener(connect(m_phone, &PhoneEntryState::reported, this, [this] { markEdited(); }));
    addListener(connect(m_phone, &PhoneEntryState::submitted, this, [this] { send(); }));

    spawn(resolvePageLogo(aliveFlag(), [this](QUrl logo) {
        m_logo = std::move(logo);
        emit logoChanged();
    }));
    spawn(reloadAndApply(aliveFlag(), this));
}

UserModel* CodeRequestPageState::userModel() const
{
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

// "phone" while the phone is chosen; else "email" without the username method; else the
// username when one is typed, the e-mail when one is typed, then the configured preference.
QString CodeRequestPageState::chooseMethod() const
{
    if (m_phoneChosen)
        return QString::fromLatin1(kMethodPhone);
    if (!m_usernameOffered)
        return QString::fromLatin1(kMethodEmail);
    if (!m_username.isEmpty())
        return QString::fromLatin1(kMethodUsername);
    if (!m_email->text().isEmpty())
        return QString::fromLatin1(kMethodEmail);
    return defaultRegisterMethod() == QString::fromLatin1(kMethodUsername) ? QString::fromLatin1(kMethodUsername) : QString::fromLatin1(kMethodEmail);
}

QCoro::Task<void> CodeRequestPageState::reloadAndApply(AliveFlag alive, CodeRequestPageState* self)
{
    auto reloading = self->m_dependencies.reloadConfig();
    co_await std::move(reloading);
    if (!alive)
        co_return;
    self->applyMethodRules();
}

void CodeRequestPageState::applyMethodRules()
{
    m_phoneOffered = phoneSignUpAllowed(m_mode);
    // The reload can take the phone choice away but not make it: if phone sign-up becomes allowed
    // only now, the page stays with another method.
    m_phoneChosen = m_phoneChosen && m_phoneOffered;
    m_usernameOffered = usernameSignUpAllowed(m_mode);
    m_suggestionsAllowed = usernameSuggestionsAllowed(m_mode);
    m_method = chooseMethod();
    // If the username method is no longer offered, a name already there moves into the e-mail
    // entry instead of vanishing from view. An address typed in the meantime is left alone.
    if (!m_username.isEmpty() && m_method == QString::fromLatin1(kMethodEmail) && m_email->text().isEmpty())
        m_email->setText(m_username);
    // In pass-set mode the e-mail entry stands for a phone number as well, so a handed number is
    // shown there.
    if (m_mode == QLatin1String(kModePassSet) && m_email->text().isEmpty() && !m_phone->text().isEmpty())
        m_email->setText(m_phone->text());
    const QStringList countries = phoneCountries();
    m_phone->setOfferedCountries(countries);
    // A number whose country is unset or not offered is replaced by a new one for the first
    // offered country.
    if (!m_phone->number().isoCode || !countries.contains(*m_phone->number().isoCode))
        m_phone->setNumber(PhoneNumber::ofCountry(countries.first()));
    // The list behind the method buttons is taken the first time only; a later call still updates
    // the chosen method but not this list.
    if (!m_configApplied) {
        m_methods = offeredRegistrationMethods(m_mode);
        m_configApplied = true;
    }
    emit changed();
}

// ---------------------------------------------------------------- what the view shows

QVariantList CodeRequestPageState::methodButtons() const
{
    QVariantList buttons;
    // Switching is offered only while registering and with at least two methods. The current one
    // is skipped below, so three methods give two buttons.
    if (m_mode != QLatin1String(kModeRegister) || m_methods.size() < 2)
        return buttons;
    for (const QString& kind : m_methods) {
        if (kind == m_method)
            continue;
        buttons.append(QVariantMap{
            {QStringLiteral("kind"), kind},
            {QStringLiteral("key"), kind + QStringLiteral("_register_button")},
            {QStringLiteral("label"), shellSeams().translateFirst(reasonKeys({"code_KIND_MODE_button", "KIND_MODE_button"}, kind, m_mode))},
        });
    }
    return buttons;
}

// The generic ends of the key lists below:
// l10n-keys: register_title pass_set_title email phone username email_or_phone phone_number
// l10n-keys: create_username_option username_title placeholder_email placeholder_email_or_phone
// l10n-keys: placeholder_phone placeholder_username code_send next_step
// l10n-keys: email_register_button phone_register_button username_register_button
QVariantMap CodeRequestPageState::texts() const
{
    const QString& kind = m_method;
    const bool passSet = m_mode == QLatin1String(kModePassSet);
    const auto keys = [&](std::initializer_list<const char*> patterns) { return reasonKeys(patterns, kind, m_mode); };

    QStringList label = keys({"code_user_account_MODE", "user_account_MODE"});
    if (passSet)
        label += keys({"KIND_or_phone"});
    if (kind == QString::fromLatin1(kMethodUsername))
        label.append(m_suggestions.isEmpty() ? QStringLiteral("create_username_option") : QStringLiteral("username_title"));
    if (m_phoneChosen)
        label.append(QStringLiteral("phone_number"));
    // The bare kind, such as "email", closes the list as the fallback, so more specific keys have
    // to be added before it.
    label.append(kind);

    QStringList emailHint = keys({"placeholder_user_account_MODE", "placeholder_email_MODE"});
    emailHint += passSet ? keys({"placeholder_email_or_phone_MODE", "placeholder_email_or_phone"})
                         : keys({"placeholder_email_MODE", "placeholder_email"});
    emailHint.append(QStringLiteral("placeholder_email"));

    const QString phoneHint = firstPageText(keys({"placeholder_phone_MODE", "placeholder_phone"}));
    const QString usernameHint = firstPageText(keys({"placeholder_username_MODE", "placeholder_username"}));
    const QString emailHintText = firstPageText(emailHint);
    // Looked up for the contact as it stands now: after a successful sending the button reads
    // "next_step", and typing a different address brings "code_send" back. The username method
    // shows "next_step" in either case.
    const bool sent = m_sent.value(currentContact(), false);
    return QVariantMap{
        {QStringLiteral("title"),
         shellSeams().translateFirst(keys({"code_KIND_MODE_title", "code_MODE_title", "KIND_MODE_title", "MODE_title"}))},
        {QStringLiteral("label"), shellSeams().translateFirst(label)},
        {QStringLiteral("phoneHint"), phoneHint},
        {QStringLiteral("emailHint"), emailHintText},
        {QStringLiteral("usernameHint"), usernameHint},
        {QStringLiteral("sendLabel"), pageText(sent || kind == QString::fromLatin1(kMethodUsername) ? "next_step" : "code_send")},
    };
}

QString CodeRequestPageState::currentContact() const
{
    // The result is both what is sent to the service and the key into m_sent, so a change in
    // trimming or number format here also changes which contacts count as sent. A phone number
    // without a full form gives an empty string.
    if (m_method == QString::fromLatin1(kMethodEmail))
        return m_email->text().trimmed();
    if (m_method == QString::fromLatin1(kMethodPhone))
        return m_phone->number().fullNumberWithoutPlus().value_or(QString());
    // A chosen suggestion goes before the typed username.
    if (m_selected >= 0 && m_selected < m_suggestions.size())
        return m_suggestions.at(m_selected);
    return m_username.trimmed();
}

// ---------------------------------------------------------------- the entries

void CodeRequestPageState::markEdited()
{
    m_edited = true;
    emit changed();
}

QString CodeRequestPageState::editUsername(const QString& text)
{
    const QString lower = text.toLower();
    // Compared after lower-casing, so typing "Anna" over "anna" is no edit. The stored form is
    // returned for the caller to show.
    if (lower != m_username) {
        m_username = lower;
        markEdited();
    }
    return m_username;
}

void CodeRequestPageState::chooseSuggestion(int index)
{
    // An index outside the list clears the choice, and the typed username counts again.
    m_selected = index >= 0 && index < m_suggestions.size() ? index : -1;
    markEdited();
}

void CodeRequestPageState::copyUsername()
{
    m_dependencies.copyText(m_context, m_username);
}

void CodeRequestPageState::setMethod(const QString& kind)
{
    m_method = kind;
    // Both fields must change together: currentContact goes by m_method, while openCompletion goes
    // by m_phoneChosen.
    m_phoneChosen = kind == QString::fromLatin1(kMethodPhone);
    emit changed();
}

void CodeRequestPageState::setBusy(bool busy, const QString& button)
{
    m_busy = busy;
    m_busyButton = busy ? button : QString();
    emit changed();
}

void CodeRequestPageState::switchMethod(const QString& kind)
{
    spawn(switchMethodFlow(kind));
}

QCoro::Task<void> CodeRequestPageState::switchMethodFlow(QString kind)
{
    // Names are fetched only for a switch to the username method, with none loaded yet and
    // suggestions allowed. Every other switch takes effect at once, even while the page is busy.
    if (kind != QString::fromLatin1(kMethodUsername) || !m_suggestions.isEmpty() || !m_suggestionsAllowed) {
        setMethod(kind);
        co_return;
    }
    if (m_busy)
        co_return;
    // A source given in the dependencies goes before the account model.
    auto fetch = m_dependencies.suggestions;
    if (!fetch) {
        UserModel* model = userModel();
        if (!model)
            co_return;
        fetch = [model](std::function<void(const QStringList&)> onSuccess, std::function<void(std::exception_ptr)> onError) {
            return model->fetchUsernameSuggestions(std::move(onSuccess), std::move(onError));
        };
    }
    setBusy(true, QString::fromLatin1(kMethodUsername));
    // Taken before the wait, because aliveFlag() is a member and cannot be called once the page is
    // gone.
    const AliveFlag alive = aliveFlag();
    std::optional<QStringList> loaded;
    // The callback writes into a local of this coroutine, which keeps its place while the
    // coroutine is suspended. The error is dropped, leaving loaded empty.
    auto fetching = fetch([&loaded](const QStringList& names) { loaded = names; }, [](std::exception_ptr) {});
    co_await std::move(fetching);
    if (!alive)
        co_return;
    setBusy(false, QString());
    // A failure leaves the page with the username method and no suggestion; nothing is shown.
    m_suggestions = loaded.value_or(QStringList());
    // The first suggestion is chosen in advance, so it becomes the current contact without a tap.
    m_selected = m_suggestions.isEmpty() ? -1 : 0;
    setMethod(kind);
}

// ---------------------------------------------------------------- the send action

void CodeRequestPageState::send()
{
    spawn(sendFlow());
}

QCoro::Task<void> CodeRequestPageState::sendFlow()
{
    // Copied before the wait, as the method below is, so the outcome is recorded for the contact
    // that was sent even if the entries change meanwhile.
    const QString contact = currentContact();
    // Both tests are needed: changing an address and typing it back leaves its entry in m_sent
    // true, but the edit makes the page send again.
    if (m_sent.value(contact, false) && !m_edited) {
        openCompletion();
        co_return;
    }
    UserModel* model = userModel();
    if (m_busy || !model)
        co_return;
    setBusy(true, QStringLiteral("send"));
    const AliveFlag alive = aliveFlag();
    const QString kind = m_method;
    // The method is named to the service only when registering; other modes pass none.
    const std::optional<QString> sentKind = m_mode == QLatin1String(kModeRegister) ? std::optional<QString>(kind) : std::nullopt;

    std::optional<Json> reply;
    std::exception_ptr failure;
    auto sending = model->sendVerificationCode(
        sentKind, m_mode, contact, std::nullopt, [&reply](const Json& data) { reply = data; },
        [&failure](std::exception_ptr error) { failure = std::move(error); });
    co_await std::move(sending);
    if (!alive)
        co_return;
    setBusy(false, QString());
    // Success is judged by the reply alone, so a call that reports neither reply nor error is
    // handled as a failure too.
    if (!reply) {
        const QString message = errorMessageOf(failure).value_or(QString());
        // This one refusal shows no error: the user goes on to the completion page, and m_sent
        // stays as it was.
        if (message == QLatin1String("over limit")) {
            openCompletion();
            co_return;
        }
        // Overwrites an earlier success for the same contact, so the next press sends again
        // instead of going straight on.
        m_sent.insert(contact, false);
        emit changed();
        spawn(showMessageDialog(m_context, codeSendFailureDialog(kind, m_mode, message)));
        co_return;
    }
    m_sent.insert(contact, true);
    // This also clears an edit made during the wait, but a contact changed by it has no success of
    // its own in m_sent and still gets its own sending.
    m_edited = false;
    emit changed();
    const QString message = codeSentMessage(CodeTextKeys::CodeRequestPage, *reply, kind, m_mode);
    if (!message.isEmpty()) {
        auto showing = showCodeSent(codeSentTitle(CodeTextKeys::CodeRequestPage, kind, m_mode), message);
        co_await std::move(showing);
        // The message can stay open longer than the page lives, so the flag is tested again before
        // the members are used.
        if (!alive)
            co_return;
    }
    openCompletion();
}

QCoro::Task<void> CodeRequestPageState::showCodeSent(QString title, QString message)
{
    MessageDialogOptions options;
    options.title = std::move(title);
    options.message = std::move(message);
    auto showing = showMessageDialog(m_context, std::move(options));
    (void)co_await std::move(showing);
}

void CodeRequestPageState::openCompletion()
{
    QString name;
    if (!m_phoneChosen) {
        name = keptAccountName(m_email->text().trimmed());
    }
    // The same order as in currentContact, a valid suggestion before the typed name, so the
    // completion page receives the name the code was requested for.
    const QString username =
        m_selected >= 0 && m_selected < m_suggestions.size() ? m_suggestions.at(m_selected) : m_username.trimmed();
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("type"), RouteValue(m_mode));
    extra.insertOrAssign(QStringLiteral("name"), RouteValue(name));
    extra.insertOrAssign(QStringLiteral("username"), RouteValue(username));
    extra.insertOrAssign(QStringLiteral("prev"), RouteValue(m_args.prev));
    // The number travels only while the phone is chosen; otherwise the key is still set, with an
    // empty value. In the phone case it is the name above that stays empty.
    extra.insertOrAssign(QStringLiteral("phone"), m_phoneChosen ? RouteValue::object(m_phone->number()) : RouteValue());
    extra.insertOrAssign(QStringLiteral("accType"), RouteValue(m_method));
    extra.insertOrAssign(QStringLiteral("captchaImageBase64"), RouteValue(QString()));
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(extra));
    openRoute(QStringLiteral("register"), m_context, std::move(options));
}

void CodeRequestPageState::openLogin()
{
    // Coming from the login page, the way back is a pop, which avoids a stack of login, code,
    // login. If nothing can be popped, no route is opened.
    if (m_args.prev == QLatin1String("login")) {
        if (NavigatorStack* navigator = m_context.navigator(); navigator && navigator->canPop())
            navigator->pop();
        return;
    }
    RouteMap extra;
    extra.insertOrAssign(QStringLiteral("prev"), RouteValue(QStringLiteral("code")));
    OpenRouteOptions options;
    options.extra = RouteValue(std::move(extra));
    openRoute(QStringLiteral("login"), m_context, std::move(options));
}

RoutePage buildCodeRequestPage(const NavigationContext& context, CodeRouteArgs args)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/CodeRequestPage.qml"));
    page.state = std::make_unique<CodeRequestPageState>(context, std::move(args), CodeRequestPageState::Dependencies{});
    return page;
}

} // namespace velmor::app
