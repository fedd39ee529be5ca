/*
 * Holds the text of the redeem field, decides whether a redemption may start and turns its outcome
 * into dialogs on the root navigator. redeem() tests the sign-in, then the characters, then claims
 * m_action, and only after that spawns runRedemption(), a static coroutine that works through weak
 * pointers. The callbacks given to redeemCard lead back to onRedeemFailed(), onRedeemed() and
 * onRedeemDone(), and the last one ends the busy state. Dialogs are spawned on their own, so the
 * busy state does not wait for the user to close them.
 */
#include "app/store/screens/redeem_code_view_state.h"

#include "app/account/model/account_error.h"
#include "app/account/model/input_rules.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/install_params.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/style/brand_style.h"
#include "app/shell/style/material_icons.h"
#include "app/store/model/card_redeem.h"
#include "app/store/model/store_model.h"

namespace velmor::app {

namespace {

// Does nothing when the root navigator has no context; the dialog's answer is dropped.
void showRedeemDialog(MessageDialogOptions options)
{
    if (const std::optional<NavigationContext> root = rootNavigatorKey().currentContext())
        spawn(showMessageDialog(*root, std::move(options)));
}

} // namespace

RedeemCodeViewState::RedeemCodeViewState(std::optional<QString> initialCode, Dependencies dependencies,
                                         QObject* parent)
    : ScreenState(parent)
    , m_deps(std::move(dependencies))
    , m_code(initialCode.value_or(QString()))
    , m_action(progressOn(), [this] { emit busyChanged(); })
{
    // userModel and translate have no default in the header, so they are filled here, before the
    // listeners below call userModel.
    if (!m_deps.userModel)
        m_deps.userModel = appUserModel;
    if (!m_deps.translate)
        m_deps.translate = translateFirstOfApp;
    // The install parameters are read at start-up, before any view: a gift code handed over
    // with a user reference fills an empty field.
    if (!initialCode) {
        // Both parameters must be non-empty, so "sc" without "u" leaves the field blank. An
        // initialCode that is present but empty skips this block too, because the test is on the
        // optional and not on its text.
        const QString handedCode = m_deps.installParam(QStringLiteral("sc")).value_or(QString());
        const QString user = m_deps.installParam(QStringLiteral("u")).value_or(QString());
        if (!handedCode.isEmpty() && !user.isEmpty())
            m_code = handedCode;
    }
    // The getters depend on the session and the language, which are not members here, so both
    // models' changes are passed on as changed().
    if (UserModel* user = m_deps.userModel())
        addListener(connect(user, &UserModel::changed, this, &RedeemCodeViewState::changed));
    if (LocaleModel* locale = appLocaleModel())
        addListener(connect(locale, &LocaleModel::changed, this, &RedeemCodeViewState::changed));
}

RedeemCodeViewState::~RedeemCodeViewState()
{
    // A virtual call made from the base destructor would no longer reach this class's onDispose(),
    // and m_action would be gone by then.
    dispose();
}

void RedeemCodeViewState::onDispose()
{
    // A redemption still running ends without this view: its progress goes with it.
    m_action.dismissIfBusy();
}

void RedeemCodeViewState::setCode(const QString& code)
{
    // An equal text emits nothing, so a field bound both ways does not start a loop of
    // notifications.
    if (code == m_code)
        return;
    m_code = code;
    emit codeChanged();
}

bool RedeemCodeViewState::showDescription() const
{
    const UserModel* user = m_deps.userModel();
    if (!user || !user->isLoggedIn())
        return false;
    const QString type = user->accessType();
    return type == QLatin1String("vip") || type == QLatin1String("regular");
}

QString RedeemCodeViewState::text(const char* key) const
{
    return m_deps.translate({QString::fromLatin1(key)}, {});
}

// l10n-keys: redeem_code, placeholder_redeem_code, redeem_desc, redeem_button
QString RedeemCodeViewState::heading() const
{
    return text("redeem_code");
}

QString RedeemCodeViewState::hint() const
{
    // The empty last key is what an untranslated list falls back to.
    return m_deps.translate({QStringLiteral("placeholder_redeem_code"), QString()}, {});
}

QString RedeemCodeViewState::description() const
{
    return text("redeem_desc");
}

QString RedeemCodeViewState::buttonLabel() const
{
    return text("redeem_button");
}

void RedeemCodeViewState::redeem()
{
    // The sign-in comes first: a signed-out user with a bad code gets the prompt, not the
    // character dialog. The redemption is not resumed after the prompt.
    const UserModel* user = m_deps.userModel();
    if (!user || !user->isLoggedIn()) {
        m_deps.requireAccount();
        return;
    }
    if (containsInvalidCharacters(m_code)) {
        showInvalidCharacterDialog();
        return;
    }
    // A false begin() means one is already running, so the second press is dropped. After a true
    // one the view stays busy until onRedeemDone().
    if (!m_action.begin())
        return;
    // The trimmed copy is what gets sent, so editing the field during the call does not change the
    // code redeemed.
    spawn(runRedemption(QPointer<RedeemCodeViewState>(this), QPointer<StoreModel>(m_deps.storeModel()),
                        m_code.trimmed()));
}

QCoro::Task<void> RedeemCodeViewState::runRedemption(QPointer<RedeemCodeViewState> self, QPointer<StoreModel> store,
                                                     QString code)
{
    // No callback will come without a store, so the busy state begun in redeem() is ended by hand.
    if (!store) {
        if (self)
            self->onRedeemDone();
        co_return;
    }
    // The view may be destroyed while the request runs, so each callback tests self again.
    auto redeeming = redeemCard(
        *store, std::move(code),
        [self](std::exception_ptr error) {
            if (self)
                self->onRedeemFailed(std::move(error));
        },
        [self] {
            if (self)
                self->onRedeemDone();
        },
        [self](const Json&) {
            if (self)
                self->onRedeemed();
        });
    co_await std::move(redeeming);
}

void RedeemCodeViewState::onRedeemDone()
{
    m_action.end();
}

void RedeemCodeViewState::onRedeemFailed(std::exception_ptr error)
{
    showRedeemDialog(redeemFailedDialog(std::move(error)));
}

MessageDialogOptions RedeemCodeViewState::redeemFailedDialog(std::exception_ptr error) const
{
    // l10n-keys: redeem_failed
    MessageDialogOptions options;
    options.title = text("redeem_failed");
    options.message = errorMessageOf(error).value_or(QString());
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(kFailureRed);
    return options;
}

void RedeemCodeViewState::showInvalidCharacterDialog()
{
    // l10n-keys: invalid_character
    MessageDialogOptions options;
    options.title = text("redeem_failed");
    options.message = text("invalid_character");
    options.topImage = DialogView::errorImage();
    options.titleColor = QColor::fromRgba(kFailureRed);
    showRedeemDialog(std::move(options));
}

void RedeemCodeViewState::onRedeemed()
{
    // l10n-keys: redeem_success
    MessageDialogOptions options;
    options.title = text("redeem_success");
    options.topImage = DialogView::icon(iconNamed("check_circle"), 60, currentBrandStyle().accentColor());
    spawn(showSuccess(QPointer<RedeemCodeViewState>(this), std::move(options)));
}

QCoro::Task<void> RedeemCodeViewState::showSuccess(QPointer<RedeemCodeViewState> self, MessageDialogOptions options)
{
    // Without a root context no dialog appears and the code stays in the field.
    const std::optional<NavigationContext> root = rootNavigatorKey().currentContext();
    if (!root)
        co_return;
    auto showing = showMessageDialog(*root, std::move(options));
    co_await std::move(showing);
    if (self && self->mounted())
        self->setCode(QString());
}

} // namespace velmor::app
