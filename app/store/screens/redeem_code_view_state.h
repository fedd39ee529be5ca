#pragma once
// The redeem-code view: a field for a store-credit code (a gift code), an explanation for
// paying users and the redeem button. A redemption asks for an account when nobody is
// signed in, refuses codes with characters the service does not take, runs one at a time
// under a progress dialog, and ends in a success dialog (which empties the field when it
// closes) or a failure dialog with the reason.
#include "app/account/model/user_model.h"
#include "app/foundation/async/spawn.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/desktop/install_params.h"
#include "app/shell/router/account_guard.h"
#include "app/shell/router/app_routes.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/busy_action.h"
#include "app/shell/views/screen_state.h"
#include "app/store/model/store_model.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

namespace velmor::app {

class StoreModel;

class RedeemCodeViewState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its page")
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool showDescription READ showDescription NOTIFY changed)
    Q_PROPERTY(bool tablet READ tablet NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)

public:
    // The colour of the failure dialogs' titles.
    static constexpr QRgb kFailureRed = 0xFFF44336u;

    struct Dependencies {
        // Written out, not defaulted: so the defaults below can serve the `= {}` argument of
        // the enclosing class's constructor.
        Dependencies() {}
        std::function<UserModel*()> userModel;
        std::function<StoreModel*()> storeModel = appStoreModel;
        TranslateFirst translate;
        // An install parameter read at start-up; none when it was not read.
        std::function<std::optional<QString>(const QString& key)> installParam = [](const QString& key) {
            return velmor::app::installParam(key);
        };
        std::function<bool()> isTablet = [] { return AppContext::isTablet(); };
        // The sign-in prompt.
        std::function<void()> requireAccount = [] {
            if (const std::optional<NavigationContext> root = rootNavigatorKey().currentContext())
                spawn(velmor::app::requireAccount(*root));
        };
    };

    explicit RedeemCodeViewState(std::optional<QString> initialCode = std::nullopt, Dependencies dependencies = {},
                                 QObject* parent = nullptr);
    ~RedeemCodeViewState() override;

    [[nodiscard]] const QString& code() const { return m_code; }
    void setCode(const QString& code);
    [[nodiscard]] bool busy() const { return m_action.busy(); }
    // Signed in with the access type "vip" or "regular".
    [[nodiscard]] bool showDescription() const;
    [[nodiscard]] bool tablet() const { return m_deps.isTablet(); }
    [[nodiscard]] QString heading() const;
    // Empty when "placeholder_redeem_code" has no text.
    [[nodiscard]] QString hint() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString buttonLabel() const;

    // The redeem button and the field's submit action.
    Q_INVOKABLE void redeem();

    // The ends of a redemption.
    void onRedeemDone();
    void onRedeemFailed(std::exception_ptr error);
    void onRedeemed();

    // The failure dialog's options for an error: "redeem_failed" and the error's message.
    [[nodiscard]] MessageDialogOptions redeemFailedDialog(std::exception_ptr error) const;

signals:
    void codeChanged();
    void busyChanged();
    void changed();

protected:
    void onDispose() override;

private:
    [[nodiscard]] QString text(const char* key) const;
    void showInvalidCharacterDialog();
    static QCoro::Task<void> runRedemption(QPointer<RedeemCodeViewState> self, QPointer<StoreModel> store,
                                           QString code);
    static QCoro::Task<void> showSuccess(QPointer<RedeemCodeViewState> self, MessageDialogOptions options);

    Dependencies m_deps;
    QString m_code;
    BusyAction m_action;
};

} // namespace velmor::app
