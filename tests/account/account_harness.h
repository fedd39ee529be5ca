// The account model on virtual time with everything it talks to under the test's control:
// a scripted service behind the request routine, in-memory preferences and secure store,
// recorded analytics, and a connection controller on a real engine with the fake runner on
// the other side of the VPN channel.
#pragma once

#include "app/account/model/account_seams.h"
#include "app/account/model/in_app_messages.h"
#include "app/account/model/user_model.h"
#include "app/connection/model/connection_controller.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/shell/router/shell_seams.h"

#include "tests/shell/shell_test_support.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "tests/support/virtual_clock.h"
#include "tests/support/virtual_time_test.h"
#include "velmor/engine/engine.h"

#include <QObject>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmor::app::testing {

// Answers the request routine from queues of envelopes per path and records every request.
// The in-app message fetch that every change of account starts is refused unless a test
// scripts it (the model drops that refusal without a word and fetches again next time),
// and only requestsTo() lists it, so requests() and the notifications keep to the calls a
// test makes.
class ScriptedService {
public:
    struct Request {
        QString path;
        Json body;
        std::optional<std::chrono::milliseconds> timeout;
    };

    // The next request to `path` gets `envelope`, after `delay` of clock time.
    void reply(const QString& path, ReplyEnvelope envelope, std::chrono::milliseconds delay = {})
    {
        m_replies[path].push_back({std::move(envelope), delay});
    }

    [[nodiscard]] RequestRoutine routine()
    {
        return [this](QString path, RequestOptions options) { return answer(this, std::move(path), std::move(options)); };
    }

    [[nodiscard]] std::vector<Request> requests() const
    {
        std::vector<Request> found;
        for (const Request& request : m_requests) {
            if (request.path != QLatin1String(kInAppMessagePath))
                found.push_back(request);
        }
        return found;
    }
    [[nodiscard]] std::vector<Request> requestsTo(const QString& path) const
    {
        std::vector<Request> found;
        for (const Request& request : m_requests) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }
    void clear() { m_requests.clear(); }

private:
    struct Scripted {
        ReplyEnvelope envelope;
        std::chrono::milliseconds delay;
    };

    static QCoro::Task<ReplyEnvelope> answer(ScriptedService* service, QString path, RequestOptions options)
    {
        service->m_requests.push_back({path, options.body.value_or(Json::object()), options.timeout});
        auto& queue = service->m_replies[path];
        if (queue.empty() && path == QLatin1String(kInAppMessagePath))
            co_return Json{{"data", {{"status", "fail"}, {"reason", "not scripted"}}}};
        if (queue.empty()) {
            ADD_FAILURE() << "no scripted reply for " << path.toStdString();
            co_return Json{{"error", {{"message", "no scripted reply"}, {"reason", "test"}}}};
        }
        Scripted next = std::move(queue.front());
        queue.pop_front();
        co_await delay(next.delay);
        co_return next.envelope;
    }

    std::map<QString, std::deque<Scripted>> m_replies;
    std::vector<Request> m_requests;
};

// Records analytics calls into a shared log, in the order they are made.
class LoggingAnalytics final : public engine::plugins::AnalyticsBackend {
public:
    explicit LoggingAnalytics(std::vector<std::string>* log) : m_log(log) {}

    QCoro::Task<bool> logEvent(std::string name, engine::EncodableMap) override
    {
        m_log->push_back("event:" + name);
        co_return true;
    }
    QCoro::Task<bool> setDefaultEventParameters(engine::EncodableMap) override { co_return true; }
    QCoro::Task<bool> setUserProperty(std::string name, std::optional<std::string> value) override
    {
        m_log->push_back("property:" + name + "=" + value.value_or("null"));
        co_return true;
    }
    QCoro::Task<bool> setUserId(std::optional<std::string> id) override
    {
        m_log->push_back("userId:" + id.value_or("null"));
        co_return true;
    }
    QCoro::Task<bool> setSessionTimeout(std::int64_t) override { co_return true; }
    QCoro::Task<bool> logBeginCheckout(double, std::string, std::vector<engine::plugins::AnalyticsItem>,
                                       std::optional<std::string>) override
    {
        co_return true;
    }

private:
    std::vector<std::string>* m_log;
};

inline const QString kStatusPath = QStringLiteral("/api/v3/user/get");
inline const QString kTokenDeletePath = QStringLiteral("/api/v3/user/token/delete");

// The data map of a status reply for a signed-in account.
struct AccountReply {
    QString uid = QStringLiteral("1001");
    QString name = QStringLiteral("alice");
    QString token = QStringLiteral("tok-alice");
    qint64 tokenId = 42;
    QString type = QStringLiteral("vip");
    QString status = QStringLiteral("ok");
    std::optional<QString> reason;
    QString endtime = QStringLiteral("2024-06-01 00:00:00");
    std::optional<QString> oid = QStringLiteral("ord-1");
    std::optional<QString> roles;
    std::optional<QString> email;
    int devices = 0;

    [[nodiscard]] Json data() const
    {
        Json user = Json::object();
        user["uid"] = toUtf8String(uid);
        user["name"] = toUtf8String(name);
        if (oid)
            user["oid"] = toUtf8String(*oid);
        if (email)
            user["email"] = toUtf8String(*email);
        user["access"] = {{"type", toUtf8String(type)}};
        user["endtime"] = toUtf8String(endtime);
        user["allflow"] = "1073741824";
        if (roles)
            user["roles"] = toUtf8String(*roles);
        Json data = Json::object();
        data["status"] = toUtf8String(status);
        if (reason)
            data["reason"] = toUtf8String(*reason);
        data["token"] = {{"token", toUtf8String(token)}, {"id", tokenId}};
        data["user"] = user;
        if (devices > 0) {
            data["tokens"] = Json::array();
            for (int i = 0; i < devices; ++i)
                data["tokens"].push_back({{"id", 100 + i}, {"device", "dev-" + std::to_string(i)}});
        }
        return data;
    }
    [[nodiscard]] ReplyEnvelope envelope() const { return Json{{"data", data()}}; }
    [[nodiscard]] User session() const { return User::fromResponse(data()); }
};

class AccountHarness {
public:
    using Mode = FakeRunner::Mode;

    explicit AccountHarness(VirtualClock& clock) : m_clock(clock)
    {
        ApiHosts::resetForTesting();
        ApiHosts::setHostAnswered(true);
        resetAccountSeams();
        resetConfigSeams();
        resetShellSeams();
        setAppUserModel(nullptr);
        m_secure = std::make_shared<SecureStore>(
            m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
        m_analytics = std::make_shared<AnalyticsService>(std::make_shared<LoggingAnalytics>(&m_log));
    }

    ~AccountHarness()
    {
        m_model.reset();
        drain();
        m_connection.reset();
        m_runner.reset();
        drain();
        setAppUserModel(nullptr);
        resetAccountSeams();
        resetConfigSeams();
        resetShellSeams();
        ApiHosts::resetForTesting();
        resetCurrentSessionForTesting();
    }

    AccountHarness(const AccountHarness&) = delete;
    AccountHarness& operator=(const AccountHarness&) = delete;

    // Changes the controller's dependencies before start() builds it (services a test wants
    // to behave otherwise).
    std::function<void(ConnectionController::Dependencies&)> adjustConnection;

    // Builds runner, controller and model. The model does not load the stored session
    // unless asked to.
    void start(Mode mode = Mode::Helper, bool loadStoredSession = false)
    {
        m_model.reset();
        m_connection.reset();
        m_runner.reset();
        drain();
        resetCurrentSessionForTesting();
        m_notifications = 0;
        m_runner = std::make_unique<FakeRunner>(m_engine.hostMessenger(), mode);
        ConnectionController::Dependencies connection;
        connection.messenger = &m_engine.appMessenger();
        connection.preferences = m_preferences;
        connection.hasPacketTunnel = mode == Mode::PacketTunnel;
        connection.osVersionText = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        connection.resolveHost = [](QString) -> QCoro::Task<std::optional<QString>> { return noAddress(); };
        // No STUN server, no lookup service and no request client: a public-IP detection
        // finds nothing, at once.
        connection.publicIpServices = ConnectionController::PublicIpServices{};
        connection.apiClient = [] { return std::shared_ptr<ApiClient>(); };
        if (adjustConnection)
            adjustConnection(connection);
        m_connection = std::make_shared<ConnectionController>(std::move(connection));
        m_connection->setIdentityReader([] {
            return std::optional<ConnectionController::AppIdentity>(
                ConnectionController::AppIdentity{QStringLiteral("brello"), QStringLiteral("device-1"), QStringLiteral("1.0.0")});
        });

        UserModel::Dependencies dependencies;
        dependencies.api = m_api;
        dependencies.request = m_service.routine();
        dependencies.preferences = m_preferences;
        dependencies.secureStore = m_secure;
        dependencies.connection = m_connection;
        dependencies.analytics = [this] { return m_analytics; };
        dependencies.globalStatus = &m_status;
        dependencies.loadStoredSession = loadStoredSession;
        m_model = std::make_unique<UserModel>(std::move(dependencies));
        installAccountHooks(*m_model);
        setAppUserModel(m_model.get());
        QObject::connect(m_model.get(), &UserModel::changed, [this] { ++m_notifications; });
    }

    // Replaces the model by one on another request routine (a stand-in's endpoints, say),
    // without analytics and hooks.
    void useRoutine(RequestRoutine routine)
    {
        UserModel::Dependencies dependencies;
        dependencies.api = m_api;
        dependencies.request = std::move(routine);
        dependencies.preferences = m_preferences;
        dependencies.secureStore = m_secure;
        dependencies.connection = m_connection;
        dependencies.globalStatus = &m_status;
        dependencies.loadStoredSession = false;
        m_model = std::make_unique<UserModel>(std::move(dependencies));
    }

    UserModel& model() { return *m_model; }
    ConnectionController& connection() { return *m_connection; }
    FakeRunner& runner() { return *m_runner; }

    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return runTask(m_clock, std::move(task));
    }

    // Lets detached work (spawned writes, queued runner commands) finish.
    void drain()
    {
        m_clock.runUntilIdle(500);
    }

    // Installs `session` as a signed-in sign-up would have, without notifications counted.
    void signIn(const AccountReply& reply = {})
    {
        m_model->setSession(reply.session());
        drain();
        m_notifications = 0;
        m_log.clear();
        m_runner->clearCalls();
    }

    // Installs the default account under another token and user id (a user of the stand-in's
    // fixtures, say) and lets the work it starts finish.
    void signInAs(const char* token, const char* uid)
    {
        User session = AccountReply{}.session();
        session.token = QString::fromLatin1(token);
        session.uid = QString::fromLatin1(uid);
        m_model->setSession(session);
        drain();
    }

    void bringTunnelUp()
    {
        m_runner->setTunnelRunning(true);
        run(m_connection->refreshStatus(true));
        ASSERT_TRUE(m_connection->tunneled());
        m_runner->clearCalls();
    }

    // The stored record under "user", decoded; none when nothing is stored.
    std::optional<Json> storedRecord() { return run(m_secure->readJson(QStringLiteral("user"))); }
    void storeRecord(const Json& record)
    {
        ASSERT_TRUE(run(m_secure->write(QStringLiteral("user"), toQString(record.dump()))));
    }

    VirtualClock& m_clock;
    engine::Engine m_engine;
    std::unique_ptr<FakeRunner> m_runner;
    std::shared_ptr<fakes::FakePreferenceStore> m_preferenceStore = std::make_shared<fakes::FakePreferenceStore>();
    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(m_preferenceStore, Preferences::Hooks{});
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secure;
    std::shared_ptr<ApiClient> m_api = std::make_shared<ApiClient>();
    std::vector<std::string> m_log;
    std::shared_ptr<AnalyticsService> m_analytics;
    GlobalStatus m_status;
    ScriptedService m_service;
    std::shared_ptr<ConnectionController> m_connection;
    std::unique_ptr<UserModel> m_model;
    int m_notifications = 0;

private:
    static QCoro::Task<std::optional<QString>> noAddress() { co_return std::nullopt; }
};

// A test on virtual time with the harness.
class AccountTest : public VirtualTimeTest {
protected:
    AccountHarness h{m_clock};
};

} // namespace velmor::app::testing
