#pragma once
// The init page, the router's first page, and the start-up sequence it runs after its
// first frame: launch and install times, the cached configuration, an administrator's
// override host or the discovery of an API host, the initial loads with short time-outs,
// the device registration, the routing mode, the privacy-policy consent, and at last the
// start link's navigation, which opens the start-up gate.
//
// The page shows progress and, when the loads fail, the error text; it has no controls.
// The sequence outlives the page (its last steps run after the navigation took the page
// away), so its steps work on a shared run record and touch the page only while it is
// mounted.
#include "app/foundation/storage/preferences.h"
#include "app/foundation/text/json.h"
#include "app/shell/router/navigator.h"
#include "app/shell/router/route_value.h"
#include "app/shell/views/dialog_view.h"
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmor::app {

class AnalyticsService;
class ApiClient;
class ConnectionController;
class LocaleModel;
class Preferences;
class SecureStore;
class UserModel;

inline constexpr const char* kAppInstallTimeKey = "appInstallTime";
inline constexpr const char* kOverrideHostKey = "host";
inline constexpr const char* kAppIdKey = "app";
inline constexpr const char* kDefaultAppId = "brello";

struct InitPageDependencies {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<ConnectionController> connection;
    // Looked up at first use: analytics may become ready later.
    std::function<std::shared_ptr<AnalyticsService>()> analytics;
    QPointer<UserModel> userModel;
    QPointer<LocaleModel> localeModel;
    // Registers the installation; by default with the app context's identity.
    std::function<QCoro::Task<void>(std::shared_ptr<ApiClient> api)> registerDevice;
    // The bound of each initial load.
    std::chrono::milliseconds loadTimeout{5000};
    // The launch ad waits this often for the ads load, this many times.
    std::chrono::milliseconds adPollInterval{500};
    int adPollLimit = 120;

    // The services of the locator and the app's models.
    [[nodiscard]] static InitPageDependencies fromApp();
};

// Whether the privacy policy was agreed to (the preference holds true).
[[nodiscard]] bool isPrivacyPolicyAgreed(const Preferences* preferences);

// The consent dialog's content: the policy text, shown as HTML when it contains HTML
// (containsHtml), else as plain text.
[[nodiscard]] DialogView privacyPolicyView(const QString& policy);

// The consent dialog on `context`'s root navigator; it can only be left by agreeing (or
// by code that pops it, which answers nothing). Completes with whether the user agreed.
QCoro::Task<bool> showPrivacyPolicyDialog(NavigationContext context);
// The host re-check's prompt: the same dialog; agreeing stores the consent.
QCoro::Task<void> promptPrivacyConsent(NavigationContext context, std::shared_ptr<Preferences> preferences);

struct StartupRun;

class InitPageState : public ScreenState {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InitPageState)
    Q_PROPERTY(int progressSteps READ progressSteps NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorTextChanged)
    Q_PROPERTY(QString logoPath READ logoPath NOTIFY imagesChanged)
    Q_PROPERTY(QString loadingImagePath READ loadingImagePath NOTIFY imagesChanged)
    Q_PROPERTY(QString backgroundImage READ backgroundImage CONSTANT)
    Q_PROPERTY(bool consentShown READ consentShown NOTIFY consentShownChanged)

public:
    // Starts the sequence on the next turn of the event loop unless `autoStart` is off.
    InitPageState(NavigationContext context, InitPageDependencies dependencies, bool autoStart = true);
    ~InitPageState() override;

    [[nodiscard]] int progressSteps() const { return m_steps; }
    // steps / 6, full from 6 steps on.
    [[nodiscard]] double progressValue() const;
    // The value in percent without decimals ("17%").
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] QString errorText() const { return m_errorText.value_or(QString()); }
    [[nodiscard]] bool hasError() const { return m_errorText.has_value(); }
    [[nodiscard]] QString logoPath() const { return m_logoPath; }
    [[nodiscard]] QString loadingImagePath() const { return m_loadingImagePath; }
    [[nodiscard]] QString backgroundImage() const { return m_backgroundImage; }
    // The consent dialog is up.
    [[nodiscard]] bool consentShown() const { return m_consentShown; }

    // The sequence's steps; each may be awaited or left to run.
    QCoro::Task<void> prepareStart();
    QCoro::Task<void> loadInitData(Json errors = Json::array());
    QCoro::Task<void> goToNextScreen(Json errors = Json::array());
    void showPrivacyPolicy(Json errors);
    QCoro::Task<void> onPrivacyPolicyAnswer(RouteValue answer, Json errors);

    void advanceProgress();
    void setErrorText(const QString& text);
    void setConsentShown(bool shown);
    void setImages(const QString& logo, const QString& loading);

signals:
    void progressChanged();
    void errorTextChanged();
    void imagesChanged();
    void consentShownChanged();

private:
    std::shared_ptr<StartupRun> m_run;
    int m_steps = 0;
    std::optional<QString> m_errorText;
    QString m_logoPath;
    QString m_loadingImagePath;
    QString m_backgroundImage;
    bool m_consentShown = false;
};

// The page of the route "init".
[[nodiscard]] RoutePage buildInitPage(const NavigationContext& context);
// Makes buildInitPage the route table's builder of "init".
void installInitPage();

// How many start-up runs have steps still to finish (a run outlives its page).
[[nodiscard]] int liveStartupRunsForTesting();

} // namespace velmor::app
