/*
 * Changes the account password through the user model and then updates the stored copy.
 * confirmChange starts changeFlow, which hands the typed password and three callbacks to the
 * model; success leads on to rememberThenReset. The callbacks can outlive the section, so they
 * carry the alive flag and test it before touching self.
 */
#include "app/account/screens/password_reset_section.h"

#include "app/account/screens/page_texts.h"
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/storage/secure_store.h"

namespace velmor::app {

// l10n-keys: password pass_edit_desc

PasswordResetSection::PasswordResetSection(AccountEditDependencies dependencies, QObject* parent)
    : AccountEditSection(std::move(dependencies), parent)
{
}

PasswordResetSection::~PasswordResetSection()
{
    // Called here because virtual calls made during destruction reach this class's overrides only
    // until this destructor ends.
    dispose();
}

QString PasswordResetSection::title() const
{
    return pageText("password");
}

QString PasswordResetSection::description() const
{
    return pageText("pass_edit_desc");
}

QVariantMap PasswordResetSection::texts() const
{
    QVariantMap all = AccountEditSection::texts();
    all.insert(QStringLiteral("passwordHint"),
               firstPageText(pageKeys({"placeholder_pass_new", "placeholder_pass_pass_set", "placeholder_pass"}), true));
    return all;
}

QStringList PasswordResetSection::updateFailedKeys() const
{
    return pageKeys({"password_update_failed_title", "update_failed_title"});
}

QStringList PasswordResetSection::successTitleKeys() const
{
    return pageKeys({"password_update_success_title", "update_success_title"});
}

QStringList PasswordResetSection::successMessageKeys() const
{
    return pageKeys({"password_update_success_msg", "update_success_msg"});
}

void PasswordResetSection::confirmChange()
{
    // A second Enter during a running change is dropped here. The flow runs up to its first await
    // as soon as it is called, so startBusy has been reached before this method returns.
    if (busy())
        return;
    spawn(changeFlow(aliveFlag(), this));
}

QCoro::Task<void> PasswordResetSection::changeFlow(AliveFlag alive, PasswordResetSection* self)
{
    // Checked before startBusy: without a model no callback would ever come to end the busy state.
    UserModel* model = self->userModel();
    if (!model)
        co_return;
    self->startBusy(Button::Confirm);
    // Sent and remembered exactly as typed, outer blanks included.
    const QString typed = self->password();
    // The keys and the store are copied out of the section now, since self may be gone by the time
    // a callback needs them.
    const QStringList keys = self->updateFailedKeys();
    const std::shared_ptr<SecureStore> store = self->dependencies().secureStore;
    // The only callback that ends the busy state; onSuccess and onError leave that to it.
    DoneCallback onDone = [alive, self] {
        if (alive)
            self->stopBusy();
    };
    // The service holds the new password now: it is remembered whether or not the section
    // is still shown; only the dialog and the reset need the section.
    DoneCallback onSuccess = [alive, self, store, typed] {
        if (alive)
            spawn(self->showSuccess());
        spawn(rememberThenReset(alive, self, store, typed));
    };
    ErrorCallback onError = [alive, self, keys](std::exception_ptr error) {
        if (alive)
            spawn(self->showFailure(std::move(error), keys));
    };
    auto changing = model->changePassword(typed, std::move(onDone), std::move(onSuccess), std::move(onError));
    co_await std::move(changing);
}

QCoro::Task<void> PasswordResetSection::rememberThenReset(AliveFlag alive, PasswordResetSection* self,
                                                          std::shared_ptr<SecureStore> store, QString password)
{
    // Without a store the write is skipped and the reset still happens. The key is the same text
    // as LoginPageState::kPasswordKey, so the two have to change together.
    if (store) {
        auto writing = store->write(QStringLiteral("password"), std::move(password));
        (void)co_await std::move(writing);
    }
    // Tested again because the section can close while the write is pending.
    if (alive)
        self->reset();
}

} // namespace velmor::app
