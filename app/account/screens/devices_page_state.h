#pragma once
// The devices page (route "unbind"): the devices signed in to the account, each with a
// button that signs it out. In account mode the page loads the list itself and an unbind
// deletes that device's token; in login-limit mode it shows the list the sign-in handed
// over and an unbind is a sign-in that replaces the chosen device.
#include "app/foundation/text/json.h"
#include "app/shell/desktop/app_context.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace velmor::app {

class AnalyticsService;
class UserModel;

// The texts of one device row: name (or `unknown_device`), model, platform line and the
// last-used line ("yyyy-MM-dd HH:mm" local; unavailable when absent or before 2000).
struct DeviceRowTexts {
    QString name;
    QString model;
    QString platform;
    QString lastUsed;
};
[[nodiscard]] DeviceRowTexts deviceRowTexts(const Json& record);

class DevicesPageState : public ScreenState {
    Q_OBJECT
    // Maps {objectName, name, model, platform, lastUsed, current, loading}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    // A status request is running.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY rowsChanged)
    Q_PROPERTY(bool loginMode READ loginMode CONSTANT)

public:
    struct Dependencies {
        // Empty: the app's account model.
        UserModel* userModel = nullptr;
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        // This device's id: AppContext's.
        std::function<QString()> deviceId = [] { return AppContext::deviceId(); };
    };
    [[nodiscard]] static Dependencies fromServiceLocator();

    DevicesPageState(NavigationContext context, DevicesRouteArgs args, Dependencies dependencies,
                     QObject* parent = nullptr);
    ~DevicesPageState() override;
    Q_DISABLE_COPY_MOVE(DevicesPageState)

    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] const std::vector<Json>& devices() const { return m_devices; }
    [[nodiscard]] bool refreshing() const;
    [[nodiscard]] bool loginMode() const { return static_cast<bool>(m_login); }

    // The dependency hook: on first show and whenever the account model notifies.
    void refreshDevices();
    // The unbind button of row `index`.
    Q_INVOKABLE void unbind(int index);

signals:
    void rowsChanged();

private:
    static QCoro::Task<void> unbindDevice(AliveFlag alive, DevicesPageState* self, QString id);
    QCoro::Task<void> showUnbindError(std::exception_ptr error, bool afterLoad);
    [[nodiscard]] UserModel* userModel() const;
    void setLoading(const QString& id, bool loading);
    void logUnbind();

    NavigationContext m_context;
    Dependencies m_dependencies;
    LoginCallback m_login;
    std::vector<Json> m_devices;
    bool m_needsRefresh = false;
    bool m_wasSignedIn = false;
};

// The route table's page for "unbind".
[[nodiscard]] RoutePage buildDevicesPage(const NavigationContext& context, DevicesRouteArgs args);

} // namespace velmor::app
