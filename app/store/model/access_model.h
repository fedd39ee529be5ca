#pragma once
// The app-wide model of the plans the user has bought ("accesses"): the enabled and the
// disabled ones, newest payment first. Its load also keeps the session's current access
// and the account's new-user and never-purchased flags up to date.
#include "app/account/model/user_model.h"
#include "app/foundation/text/json.h"
#include "app/store/model/access_requests.h"
#include "app/store/records/access.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app {

class ApiClient;

// The order of the access lists: the later pay time first; accesses without one last.
// A strict weak order, so a stable sort keeps the service's order among equals.
[[nodiscard]] bool compareAccessesByPayTime(const Access& a, const Access& b);

class AccessModel : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccessModel)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    struct Dependencies {
        std::shared_ptr<ApiClient> api;
        // The request routine; empty: api->request.
        RequestRoutine request;
        // The account model whose session the load reads and updates: the app's.
        std::function<UserModel*()> userModel = appUserModel;
    };

    [[nodiscard]] static Dependencies fromServiceLocator();

    explicit AccessModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AccessModel() override;

    [[nodiscard]] const Json& lastReply() const { return m_lastReply; }
    [[nodiscard]] const std::vector<Access>& enabledAccesses() const { return m_enabled; }
    [[nodiscard]] const std::vector<Access>& disabledAccesses() const { return m_disabled; }
    [[nodiscard]] bool loading() const { return m_loading; }

    // The first enabled access with that order id, else the first disabled one.
    [[nodiscard]] std::optional<Access> findAccess(const QString& oid) const;

    // Reloads the accesses of `token` and notifies; never fails. Dropped while a load runs.
    // A failure (no account model included, which keeps the lists) goes to handleError.
    QCoro::Task<void> load(QString token, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // The failure end of every operation: an error without a message becomes one with the
    // translation of "unexpected_error"; "invalid token" and "invalid user" end the session
    // through the account model when a page is mounted; every other error goes to onError,
    // then listeners are told when `notify`.
    void handleError(std::exception_ptr error, ErrorCallback onError = {}, bool notify = true);

    // The access of order `oid` and, when asked, its pending upgrade; empty on failure.
    QCoro::Task<OrderAccess> orderAccess(QString oid, QString token, bool includeUpgrade = false);

    // The price of moving order `fromOid` to plan `pid` with `devices`: onResult gets the
    // service's data map; a failure goes to handleError with onError, without notifying.
    QCoro::Task<void> upgradeDiscount(QString fromOid, qint64 devices, ErrorCallback onError,
                                      std::optional<QString> pid, std::function<void(const Json& reply)> onResult,
                                      QString token);

    // Cancels the upgrade being paid from order `fromOid`: true when the service did; a
    // failure goes to handleError without notifying and gives false.
    QCoro::Task<bool> cancelUpgrade(QString fromOid, QString token);

    // Forgets the last reply and both lists; no notification.
    void reset();

signals:
    void changed();

private:
    QCoro::Task<void> runLoad(QString token, std::optional<std::chrono::milliseconds> timeout);
    [[nodiscard]] UserModel* userModel() const;

    Dependencies m_dependencies;
    Json m_lastReply = Json::object();
    std::vector<Access> m_enabled;
    std::vector<Access> m_disabled;
    bool m_loading = false;
};

// The app's access model, for code without a view (null while there is none).
[[nodiscard]] AccessModel* appAccessModel();
void setAppAccessModel(AccessModel* model);

} // namespace velmor::app
