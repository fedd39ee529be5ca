/*
 * Runs the page that finishes a sign-up or a password reset with a verification code. The
 * constructor seeds the fields from the route arguments, and the opening steps then fill gaps from
 * the install parameters and apply the reloaded configuration. A submit calls the account model,
 * then finishSignIn stores the credentials and refreshes what depends on the session, and a
 * success dialog precedes closing the page. Resending a code runs beside this with its own
 * countdown and sending mark. The flows are coroutines that can outlast the page, so they copy
 * what they need before a call and check that the page still exists before touching it again.
 */
#include "app/account/screens/completion_page_state.h"

#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "app/account/model/account_seams.h"
#include "app/account/model/input_rules.h"
#include "app/account/screens/code_sent_texts.h"
#include "app/account/screens/page_steps.h"
#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/node_catalog.h"
#include "app/foundation/assets/brand_assets.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/desktop/install_params.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/shell/style/theme_data.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/shared_views.h"

#include <QPointer>

namespace velmor::app {

namespace {

// An unset hook counts as an empty text, so a missing seam reads the same as a value not yet
// known.
QString hookText(const std::function<QString()>& hook)
{
    return hook ? hook() : QString();
}

// The account kind the page starts with: always "email" for a password set; else the
// handed kind, a phone when a number came, a username when one came, else "email".
QString startingKind(const CompletionRouteArgs& args, const QString& mode)
{
    if (mode == QLatin1String(kModePassSet))
        return QString::fromLatin1(kMethodEmail);
    if (args.accType)
        return *args.accType;
    if (args.phone)
        return QString::fromLatin1(kMethodPhone);
    if (!args.username.isEmpty())
        return QString::fromLatin1(kMethodUsername);
    return QString::fromLatin1(kMethodEmail);
}

// Builds the method label of the login event after a password reset. A name that is neither an
// e-mail address nor a phone number, such as a plain username, is logged as unknown.
QString newPasswordMethod(const QString& name)
{
    if (isEmailAddress(name))
        return QStringLiteral("email - new pass");
    if (isPhoneNumber(name))
        return QStringLiteral("phone - new pass");
    return QStringLiteral("unknown - new pass");
}

} // namespace

// The secure store is looked up once, when the page is built, whereas analytics is a function
// asked at the moment of logging, so a service that becomes ready later is still found.
CompletionPageState::Dependencies CompletionPageState::fromServiceLocator()
{
    Dependencies dependencies;
    dependencies.secureStore = serviceLocator().getIfReady<SecureStore>();
    dependencies.analytics = [] { return serviceLocator().getIfReady<AnalyticsService>(); };
    return dependencies;
}

CompletionPageState::CompletionPageState(NavigationContext context, CompletionRouteArgs args,
                                         Dependencies dependencies, QObject* parent)
    : ScreenState(parent)
    , m_context(std::move(context))
    , m_args(std::move(args))
    , m_dependencies(std::move(dependencies))
    , m_mode(codePageMode(m_args.type))
    , m_email(own(std::make_unique<EmailCompletionState>()))
    , m_phone(own(std::make_unique<PhoneEntryState>()))
{

    // Needs m_mode, because a password set starts as an e-mail whatever kind was handed over. This
    // is a first guess; applyConfig corrects it once the configuration is there.
    m_kind = startingKind(m_args, m_mode);
    m_username = m_args.username;
    m_email->setText(m_args.name);
    m_phone->setOfferedCountries(phoneCountries());
    m_phone->setNumber(startingPhoneNumber(m_args.phone));
    m_code = m_args.code.value_or(QString());
    const Json known = m_dependencies.installParams();
    // A handed referral takes precedence over the installed one, even when it is empty. On a
    // sign-up, readParams may still fill an empty one later.
    m_referral = m_args.referral ? *m_args.referral : textOfKey(known, "u").value_or(QString());
    m_newsletter = m_args.sub.value_or(true);
    m_channel = textOfKey(known, "channel").value_or(QString());

    // Submitting either contact entry moves the focus on to the password instead of sending the
    // form.
    addListener(connect(m_email, &EmailCompletionState::submitted, this,
                        [this] { emit focusRequested(QStringLiteral("password")); }));
    addListener(connect(m_phone, &PhoneEntryState::submitted, this,
                        [this] { emit focusRequested(QStringLiteral("password")); }));
    addListener(connect(m_phone, &PhoneEntryState::reported, this, [this] { emit changed(); }));

    spawn(resolvePageLogo(aliveFlag(), [this](QUrl logo) {
        m_logo = std::move(logo);
        emit logoChanged();
    }));
    // Comes last because the steps read the mode and fields set above. They take the alive flag
    // and the page as arguments so that the flag can be tested after a wait, before the page is
    // used.
    spawn(openingSteps(aliveFlag(), this));
}

CompletionPageState::~CompletionPageState()
{
    // Disposal has to happen while this class's part of the object still exists: from the base
    // class destructor a virtual call would no longer reach onDispose here.
    dispose();
}

void CompletionPageState::onDispose()
{
    // The repeating timer calls tick on this page, so it must not run past disposal.
    m_countdownTimer.cancel();
}

UserModel* CompletionPageState::userModel() const
{
    // The injected model wins over the app's own. The result can be null, which codeImage,
    // resendFlow and submitFlow check for.
    return m_dependencies.userModel ? m_dependencies.userModel : appUserModel();
}

// ---------------------------------------------------------------- opening

QCoro::Task<void> CompletionPageState::openingSteps(AliveFlag alive, CompletionPageState* self)
{
    spawn(readParams(alive, self));
    const bool registering = self->m_mode == QLatin1String(kModeRegister);
    // The reload is started here and awaited further down, so the address lookup and the opening
    // delay do not have to wait for it.
    auto reloading = self->m_dependencies.reloadConfig();
    // The lookup is made for a sign-up alone, and just when the country or the public address is
    // still unknown; one missing value is enough.
    if (registering && (hookText(accountSeams().detectedCountry).isEmpty()
                        || hookText(accountSeams().effectivePublicIp).isEmpty()))
        self->m_dependencies.lookUpPublicIp();
    spawn(endOpeningSending(alive, self));
    co_await std::move(reloading);
    if (!alive)
        co_return;
    // Reached after the reload has ended, so the kinds and countries are taken from the refreshed
    // configuration.
    self->applyConfig();
}

// The sending mark of the opening falls one second in: the image code shows.
QCoro::Task<void> CompletionPageState::endOpeningSending(AliveFlag alive, CompletionPageState* self)
{
    co_await delay(std::chrono::seconds(1));
    if (alive)
        self->setSending(false);
}

QCoro::Task<void> CompletionPageState::readParams(AliveFlag alive, CompletionPageState* self)
{
    auto reading = self->m_dependencies.readInstallParams();
    const Json params = co_await std::move(reading);
    // The mode is tested after the reading, so a password set also reads the parameters but takes
    // nothing from them.
    if (!alive || self->m_mode != QLatin1String(kModeRegister))
        co_return;
    // Only blanks are filled. A channel found at construction stays, and so does a referral the
    // user typed while the reading ran.
    if (self->m_channel.isEmpty())
        self->m_channel = textOfKey(params, "channel").value_or(QString());
    const QString referral = textOfKey(params, "u").value_or(QString());
    if (!referral.isEmpty() && self->m_referral.isEmpty()) {
        self->m_referral = referral;
        emit self->changed();
    }
}

void CompletionPageState::applyConfig()
{
    // The configuration may not offer the kind guessed at construction. Whether a username was
    // handed over is part of the decision, judged by the route argument and not by later edits.
    m_kind = correctedRegistrationMethod(m_kind, m_mode, !m_args.username.isEmpty());
    // A password set has a single account field, the e-mail entry, so a contact that came as a
    // phone or username is moved there. With no phone text and the username "anna" the field shows
    // "anna"; a text already present is kept.
    if (m_mode == QLatin1String(kModePassSet) && m_email->text().isEmpty())
        m_email->setText(!m_phone->text().isEmpty() ? m_phone->text() : m_username);
    const QStringList countries = phoneCountries();
    m_phone->setOfferedCountries(countries);
    // A number whose country is still offered is left alone. Otherwise the entry's number is
    // replaced by one of the first offered country, which requires phoneCountries to return at
    // least one.
    if (!m_phone->number().isoCode || !countries.contains(*m_phone->number().isoCode))
        m_phone->setNumber(PhoneNumber::ofCountry(countries.first()));
    m_configApplied = true;
    emit changed();
}

// ---------------------------------------------------------------- what the view shows

QString CompletionPageState::accountName() const
{
    // This is the name sent to the service. The phone form carries the calling code without a plus
    // sign, unlike the remembered name built in finishSteps, and a number that has no full form
    // yet gives an empty name.
    if (m_kind == QLatin1String(kMethodPhone))
        return m_phone->number().fullNumberWithoutPlus().value_or(QString());
    if (m_kind == QLatin1String(kMethodUsername))
        return m_username.trimmed();
    return m_email->text().trimmed();
}

QUrl CompletionPageState::codeImage() const
{
    // The image is looked up under the username the page was opened with. Without a model, or
    // without a decodable image under that name, the placeholder is shown.
    if (const UserModel* model = userModel()) {
        const QUrl image = decodedImageUrl(model->verificationImages().value(m_args.username));
        if (!image.isEmpty())
            return image;
    }
    return assetUrl(QString::fromLatin1(kPlaceholderImage));
}

bool CompletionPageState::reloadShown() const
{
    // Both marks matter: the countdown can reach zero while a request is still under way, and a
    // finished request can leave the countdown running.
    return m_kind == QLatin1String(kMethodUsername) && !m_sending && m_countdown == 0;
}

// l10n-keys: register pass_set referral_code_field optional code_resend second_unit
// l10n-keys: placeholder_verification_code placeholder_referral_code code_over_limit
// l10n-keys: register_success_title register_success_msg register_success_button register_failed
// l10n-keys: pass_set_succuss_title pass_set_succuss_msg pass_set_succuss_button pass_set_failed
QVariantMap CompletionPageState::texts() const
{
    const bool passSet = m_mode == QLatin1String(kModePassSet);
    const auto keys = [this](std::initializer_list<const char*> patterns) { return reasonKeys(patterns, m_kind, m_mode); };

    // Keys go from specific to general. For an e-mail in a password set they are
    // user_account_pass_set, email_or_phone and email; for a phone in a sign-up,
    // user_account_register, phone_number and phone.
    QStringList label = keys({"user_account_MODE"});
    if (passSet)
        label += keys({"KIND_or_phone"});
    if (m_kind == QLatin1String(kMethodPhone))
        label.append(QStringLiteral("phone_number"));
    label.append(m_kind);

    QString hint;
    if (m_kind == QLatin1String(kMethodPhone)) {
        hint = firstPageText(keys({"placeholder_phone_MODE", "placeholder_phone"}));
    } else if (m_kind == QLatin1String(kMethodUsername)) {
        hint = firstPageText(keys({"placeholder_username_MODE", "placeholder_username"}));
    } else {
        // In a password set this field also accepts a phone number, so the hints naming both are
        // tried before the plain placeholder_email, which ends the list in either mode.
        QStringList emailHint = keys({"placeholder_user_account_MODE", "placeholder_email_MODE"});
        emailHint += passSet ? keys({"placeholder_email_or_phone_MODE", "placeholder_email_or_phone"})
                             : keys({"placeholder_email_MODE", "placeholder_email"});
        emailHint.append(QStringLiteral("placeholder_email"));
        hint = firstPageText(emailHint);
    }

    // While counting, the label is the number with the unit text directly behind it, with no space
    // added here; at zero it becomes the resend text.
    const QString resend = m_countdown > 0 ? QString::number(m_countdown) + pageText("second_unit")
                                           : pageText("code_resend");
    const QString referralLabel = shellSeams().fillPlaceholders(
        pageText("referral_code_field"), PlaceholderValues{{QStringLiteral("optional"), pageText("optional")}});
    return QVariantMap{
        {QStringLiteral("title"), shellSeams().translateFirst(keys({"KIND_MODE_title", "MODE_title"}))},
        {QStringLiteral("accountLabel"), shellSeams().translateFirst(label)},
        {QStringLiteral("accountHint"), hint},
        {QStringLiteral("codeHint"), pageText("placeholder_verification_code", QString())},
        {QStringLiteral("resendLabel"), resend},
        {QStringLiteral("referralLabel"), referralLabel},
        {QStringLiteral("referralHint"), pageText("placeholder_referral_code", QString())},
        {QStringLiteral("submitLabel"), shellSeams().translate(m_mode, std::nullopt)},
    };
}

// ---------------------------------------------------------------- the fields

QString CompletionPageState::editUsername(const QString& text)
{
    // The kept text is returned so that the field can show it: typing "Anna" keeps and returns
    // "anna". Typing "ANNA" afterwards changes nothing and emits no signal.
    const QString lower = text.toLower();
    if (lower != m_username) {
        m_username = lower;
        emit changed();
    }
    return m_username;
}

QString CompletionPageState::editCode(const QString& text)
{
    // The comparison uses the reduced text, so typing a character that digitsOf drops leaves the
    // code as it was and emits nothing. The returned value lets the field remove that character.
    const QString digits = digitsOf(text);
    if (digits != m_code) {
        m_code = digits;
        emit changed();
    }
    return m_code;
}

void CompletionPageState::editPassword(const QString& text)
{
    // The same text written back by the view ends here, which keeps a bound field from causing
    // another round of change signals.
    if (text == m_password)
        return;
    m_password = text;
    emit changed();
}

void CompletionPageState::editReferral(const QString& text)
{
    if (text == m_referral)
        return;
    m_referral = text;
    emit changed();
}

void CompletionPageState::togglePasswordVisible()
{
    m_passwordVisible = !m_passwordVisible;
    emit changed();
}

void CompletionPageState::toggleNewsletter()
{
    m_newsletter = !m_newsletter;
    emit changed();
}

void CompletionPageState::copyUsername()
{
    m_dependencies.copyText(m_context, m_username);
}

void CompletionPageState::enter(const QString& field)
{
    // Enter walks password, code, referral and newsletter in a sign-up. A password set has no
    // referral step, so Enter in the code field clears the focus with an empty name and submits.
    // In the username field it submits in both modes.
    if (field == QLatin1String("username")) {
        submit();
    } else if (field == QLatin1String("password")) {
        emit focusRequested(QStringLiteral("code"));
    } else if (field == QLatin1String("code")) {
        if (m_mode == QLatin1String(kModeRegister)) {
            emit focusRequested(QStringLiteral("referral"));
        } else {
            emit focusRequested(QString());
            submit();
        }
    } else if (field == QLatin1String("referral")) {
        emit focusRequested(QStringLiteral("newsletter"));
    }
}

void CompletionPageState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit changed();
}

void CompletionPageState::setSending(bool sending)
{
    if (sending == m_sending)
        return;
    m_sending = sending;
    emit changed();
}

void CompletionPageState::logEvent(const Finish& finish, const QString& name, Json parameters)
{
    // Everything comes from finish and the arguments, not from page members, because this is
    // called after the account call, when the page may be gone. Without an analytics service the
    // event is dropped.
    if (const std::shared_ptr<AnalyticsService> analytics = finish.analytics ? finish.analytics() : nullptr)
        spawn(analytics->logEvent(name, std::move(parameters)));
}

// ---------------------------------------------------------------- the resend

std::optional<QString> CompletionPageState::sentKind() const
{
    // The account kind goes to the service for a sign-up only; a password set sends none.
    return m_mode == QLatin1String(kModeRegister) ? std::optional<QString>(m_kind) : std::nullopt;
}

void CompletionPageState::startCountdown()
{
    // A username has its own waiting time, as its code is an image on the page and not a message
    // to be delivered.
    m_countdown = static_cast<int>(
        (m_kind == QLatin1String(kMethodUsername) ? kUsernameCountdown : kCodeCountdown).count());
    // A running timer is cancelled first; two timers together would count down twice as fast.
    m_countdownTimer.cancel();
    m_countdownTimer = clock().repeating(std::chrono::seconds(1), [this] { tick(); }, this);
    emit changed();
}

void CompletionPageState::tick()
{
    // The timer ends one tick after the value reaches zero. From 2 the ticks give 1 and 0, and the
    // third tick cancels the timer without a signal.
    if (m_countdown > 0) {
        --m_countdown;
        emit changed();
    } else {
        m_countdownTimer.cancel();
    }
}

void CompletionPageState::resendCode()
{
    spawn(resendFlow());
}

QCoro::Task<void> CompletionPageState::resendFlow()
{
    UserModel* model = userModel();
    if (!model)
        co_return;
    // The countdown and the sending mark are set before the request, so reloadShown turns false at
    // once and not when the reply arrives.
    startCountdown();
    setSending(true);
    const AliveFlag alive = aliveFlag();
    // Copied because applyConfig can correct m_kind while the request runs, and the dialogs must
    // name the kind the code was requested for.
    const QString kind = m_kind;
    // The callbacks write into these locals, which live in the coroutine's frame across the wait;
    // they do not touch the page.
    std::optional<Json> reply;
    std::exception_ptr failure;
    auto sending = model->sendVerificationCode(
        sentKind(), m_mode, accountName(), true, [&reply](const Json& data) { reply = data; },
        [&failure](std::exception_ptr error) { failure = std::move(error); });
    co_await std::move(sending);
    if (!alive)
        co_return;
    setSending(false);
    // A reply without a translated message counts as success with no dialog. The countdown keeps
    // running in both cases.
    if (reply) {
        const QString message = codeSentMessage(CodeTextKeys::CompletionPage, *reply, kind, m_mode);
        if (!message.isEmpty()) {
            MessageDialogOptions options;
            options.title = codeSentTitle(CodeTextKeys::CompletionPage, kind, m_mode);
            options.message = message;
            spawn(showMessageDialog(m_context, std::move(options)));
        }
        co_return;
    }
    QString message = errorMessageOf(failure).value_or(QString());
    // At the limit the countdown stays, so the user has to wait before asking again, and the
    // service's wording is replaced by a translated text. Other failures keep their message.
    const bool overLimit = message == QLatin1String("over limit");
    if (overLimit) {
        message = pageText("code_over_limit");
    } else {
        // The code may be asked for again at once.
        m_countdownTimer.cancel();
        m_countdown = 0;
        emit changed();
    }
    spawn(showMessageDialog(m_context, codeSendFailureDialog(kind, m_mode, message)));
}

// ---------------------------------------------------------------- the submit

void CompletionPageState::submit()
{
    if (m_busy)
        return;
    spawn(submitFlow());
}

QCoro::Task<void> CompletionPageState::submitFlow()
{
    // Tested again here, before the mark is set, so a second start of the flow is turned away too.
    // Without a model the page does not become busy.
    if (m_busy || !userModel())
        co_return;
    // Set before the first wait, so a second press already finds it. The called flow clears it on
    // failure, and finishSignIn clears it on success.
    setBusy(true);
    const AliveFlag alive = aliveFlag();
    if (m_mode == QLatin1String(kModeRegister)) {
        auto signingUp = signUpFlow(alive);
        co_await std::move(signingUp);
    } else {
        auto setting = setPasswordFlow(alive);
        co_await std::move(setting);
    }
}

QCoro::Task<void> CompletionPageState::signUpFlow(AliveFlag alive)
{
    // The pointer tells whether the object still exists, the flag whether the page is still in
    // use. An existing page gets its busy mark cleared, but dialogs and navigation also need the
    // flag.
    QPointer<CompletionPageState> self(this);
    // The user may submit before readParams has delivered the channel, so it is read once more. If
    // it is still empty, the sign-up is sent without a channel.
    if (m_channel.isEmpty()) {
        auto reading = m_dependencies.readInstallParams();
        const Json params = co_await std::move(reading);
        if (!self || !alive)
            co_return;
        m_channel = textOfKey(params, "channel").value_or(QString());
    }
    // The kind, return route, context and finishing steps are copied before the call, since no
    // member may be read afterwards if the page has gone.
    const QString kind = m_kind;
    const QString prev = m_args.prev;
    const NavigationContext context = m_context;
    Finish finish = finishSteps();
    std::optional<User> session;
    std::exception_ptr failure;
    auto signingUp = userModel()->signUp(
        kind, m_channel.isEmpty() ? std::nullopt : std::optional<QString>(m_channel), m_code.trimmed(),
        m_referral.trimmed(), m_newsletter, m_password, accountName(), [&session](const User& user) { session = user; },
        [&failure](std::exception_ptr error) { failure = std::move(error); });
    const CallOutcome outcome = co_await std::move(signingUp);
    // A session is the proof of success: a call that ran but delivered no user is handled as a
    // failure as well.
    if (outcome == CallOutcome::NotRun || !session) {
        // A sign-up dropped because another session change runs ends busy without a dialog.
        if (!self)
            co_return;
        setBusy(false);
        if (failure && alive)
            spawn(showFailure("register_failed", failure));
        co_return;
    }
    // The account exists and is signed in: what follows runs even when the page is gone.
    logEvent(finish, QStringLiteral("sign_up"), Json{{"method", toUtf8String(kind)}});
    spawn(logAttributionEvent(Json{{"af_registration_method", toUtf8String(kind)}}));
    // A new account drops the earlier node selection, which a password set keeps. This comes
    // before finishSignIn, whose last step reloads the nodes.
    finish.clearNodeSelection();
    // Moves finish away, so logging and clearing the selection, which use it, have to come first.
    auto finishing = finishSignIn(alive, self, std::move(finish), *session);
    co_await std::move(finishing);
    if (!self || !alive)
        co_return;
    // Read after finishSignIn has awaited the configuration reload, so a text changed there is
    // picked up. An absent or empty value falls back on the translation.
    QString message = RemoteConfig::value(QStringLiteral("register_success_msg")).value_or(QString());
    if (message.isEmpty())
        message = pageText("register_success_msg");
    auto showing = showSuccess("register_success_title", message, "register_success_button");
    co_await std::move(showing);
    if (!self || !alive)
        co_return;
    // The hook is optional and runs after the success dialog's task has ended, before the pages
    // close.
    if (const auto& showAd = accountSeams().showPlacementAd)
        showAd(QStringLiteral("signup"));
    closeUntilPrevious(context, prev);
}

QCoro::Task<void> CompletionPageState::setPasswordFlow(AliveFlag alive)
{
    QPointer<CompletionPageState> self(this);
    const QString prev = m_args.prev;
    const NavigationContext context = m_context;
    Finish finish = finishSteps();
    std::optional<User> session;
    std::exception_ptr failure;
    // The account name is taken from the e-mail entry whatever the kind, because applyConfig puts
    // a handed phone or username there as well.
    auto setting = userModel()->setPasswordWithCode(
        m_code.trimmed(), m_password, m_email->text().trimmed(), [&session](const User& user) { session = user; },
        [&failure](std::exception_ptr error) { failure = std::move(error); });
    const CallOutcome outcome = co_await std::move(setting);
    if (outcome == CallOutcome::NotRun || !session) {
        if (!self)
            co_return;
        setBusy(false);
        if (failure && alive)
            spawn(showFailure("pass_set_failed", failure));
        co_return;
    }
    // The service holds the new password now: it is remembered even when the page is gone.
    logEvent(finish, QStringLiteral("login"),
             Json{{"method", toUtf8String(newPasswordMethod(session->name.value_or(QString())))}});
    // The steps are shared with the sign-up; finish is moved here and must not be used below.
    auto finishing = finishSignIn(alive, self, std::move(finish), *session);
    co_await std::move(finishing);
    if (!self || !alive)
        co_return;
    auto showing = showSuccess("pass_set_succuss_title", pageText("pass_set_succuss_msg"), "pass_set_succuss_button");
    co_await std::move(showing);
    if (!self || !alive)
        co_return;
    closeUntilPrevious(context, prev);
}

CompletionPageState::Finish CompletionPageState::finishSteps() const
{
    // Gathers copies of the services and credentials so that finishSignIn can store them without
    // the page. It has to be called before the account call, so that edits made during the wait do
    // not alter what is remembered.
    Finish finish;
    finish.reloadConfig = m_dependencies.reloadConfig;
    finish.secureStore = m_dependencies.secureStore;
    finish.analytics = m_dependencies.analytics;
    finish.clearNodeSelection = m_dependencies.clearNodeSelection;
    // A phone is remembered by its whole number, calling code first, so that the next
    // sign-in names the account the sign-up made, whichever country it is of.
    if (m_kind == QLatin1String(kMethodPhone)) {
        const std::optional<QString> full = m_phone->number().fullNumberWithoutPlus();
        // The full number 4912345 is remembered as "+4912345". A number with no full form gives an
        // empty name instead of a lone plus sign.
        finish.rememberedName = full ? QLatin1Char('+') + *full : QString();
    } else if (m_kind == QLatin1String(kMethodUsername)) {
        finish.rememberedName = m_username.trimmed();
    } else {
        finish.rememberedName = m_email->text().trimmed();
    }
    // Kept untrimmed, exactly as it is sent to the service; a trimmed copy could fail at the next
    // sign-in.
    finish.password = m_password;
    return finish;
}

QCoro::Task<void> CompletionPageState::finishSignIn(AliveFlag alive, QPointer<CompletionPageState> self, Finish finish,
                                                    User session)
{
    // Both tasks are started before the store is written and awaited after it, so they overlap
    // with the writes. The session's token is used for loading its accesses.
    auto config = finish.reloadConfig();
    auto accesses = loadSessionAccesses(session.token);
    // Without a store the credentials are simply not remembered and the sign-in still completes.
    // The name is written before the password, one after the other.
    if (const std::shared_ptr<SecureStore> store = finish.secureStore) {
        auto writingName = store->write(QStringLiteral("username"), finish.rememberedName);
        co_await std::move(writingName);
        auto writingPassword = store->write(QStringLiteral("password"), finish.password);
        co_await std::move(writingPassword);
    }
    co_await std::move(config);
    co_await std::move(accesses);
    // The page is first needed here, after the credentials are written. A page that exists but is
    // disposed of still loses its busy mark, while the nodes are reloaded only for one in use.
    if (!self)
        co_return;
    self->setBusy(false);
    if (alive)
        self->m_dependencies.reloadNodes();
}

// The flows spawn this without waiting, after clearing the busy mark, so the form can be used
// again independently of the dialog. An error without a message leaves the text empty.
QCoro::Task<void> CompletionPageState::showFailure(const char* titleKey, std::exception_ptr error)
{
    MessageDialogOptions options;
    options.title = pageText(titleKey);
    options.message = errorMessageOf(error).value_or(QString());
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(0xFFF44336u);
    auto showing = showMessageDialog(m_context, std::move(options));
    (void)co_await std::move(showing);
}

// Awaited by both flows, unlike showFailure, because closing the pages must not overtake the
// dialog. The message is taken by value so that it belongs to the coroutine.
QCoro::Task<void> CompletionPageState::showSuccess(const char* titleKey, QString message, const char* buttonKey)
{
    MessageDialogOptions options;
    options.topImage = DialogView::icon(iconNamed("check_circle"), 60.0, buildThemeData(currentBrandStyle()).colorScheme.primary);
    options.title = pageText(titleKey);
    options.message = std::move(message);
    options.buttonLabel = pageText(buttonKey);
    auto showing = showMessageDialog(m_context, std::move(options));
    (void)co_await std::move(showing);
}

RoutePage buildCompletionPage(const NavigationContext& context, CompletionRouteArgs args)
{
    RoutePage page;
    page.view = QUrl(QStringLiteral("qrc:/Velmor/Account/qml/CompletionPage.qml"));
    // The services are looked up at each opening. If the secure store is not ready at this moment,
    // this page will not remember the credentials, even if the store becomes ready later.
    page.state = std::make_unique<CompletionPageState>(context, std::move(args), CompletionPageState::fromServiceLocator());
    return page;
}

} // namespace velmor::app
