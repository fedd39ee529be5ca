#pragma once
// What the account model needs of the tunnel: whether it is up, switching it off (at a
// logout and an account's deletion), the credentials for the helper, the tunnel core's properties that sign a guest's
// request, and a way to hand it the session it sends with its token step. The connection
// controller, a floor higher, is the one implementation; the app root hands it over.
#include "app/account/model/user.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmor::app {

class AccountTunnel {
public:
    virtual ~AccountTunnel() = default;

    [[nodiscard]] virtual bool tunneled() const = 0;
    // Whether the tunnel runs in the privileged helper, which must know who is signed in.
    [[nodiscard]] virtual bool helperMode() const = 0;
    // Hands the session's credentials to the tunnel's side.
    virtual QCoro::Task<void> pushSessionToNative() = 0;
    virtual QCoro::Task<void> disconnectAndWait(bool notify = true) = 0;
    // Reads the security version and sign properties from the tunnel core.
    virtual QCoro::Task<void> loadTunnelProperties() = 0;
    [[nodiscard]] virtual const QString& securityVersionProperty() const = 0;
    [[nodiscard]] virtual const QString& signProperty() const = 0;
    // The account model's session as the token step reads it; none while there is no model.
    virtual void readAccountSessionFrom(std::function<std::optional<std::optional<User>>()> reader) = 0;
};

} // namespace velmor::app
