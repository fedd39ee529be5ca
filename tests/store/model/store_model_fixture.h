// The store model against the stand-in service over HTTPS, on the app's router (a page
// can be mounted), with an account model signed in as a stand-in user, a fake app store
// and bracketed translations ("[key]").
#pragma once

#include "app/account/model/account_error.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/store/model/store_model.h"
#include "standins/service/store_endpoints.h"
#include "tests/account/account_harness.h"
#include "tests/support/fakes/fake_store_purchases.h"
#include "tests/support/run_task.h"
#include "tests/support/service/standin_harness.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace velmor::app::testing {

inline constexpr const char* kRegularToken = "standin-regular-token";
inline constexpr const char* kRegularUid = "5002";

class StoreModelTest : public AppRouterTest {
protected:
    StoreModelTest()
    {
        h.start();
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        m_port = m_harness.listen();
        useApiKind(QStringLiteral("3"));
        m_api->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("appstore")};
        };
        m_api->context().language = [this] { return m_language; };
        h.signInAs(kRegularToken, kRegularUid);
        makeModel();
    }
    ~StoreModelTest() override
    {
        m_model.reset();
        settle();
    }

    // A new model on the stand-in; the account model stays.
    void makeModel(bool withAccount = true)
    {
        StoreModel::Dependencies dependencies;
        dependencies.api = m_api;
        dependencies.purchases = [this] { return m_store; };
        dependencies.userModel = [this, withAccount]() -> UserModel* { return withAccount ? &h.model() : nullptr; };
        dependencies.storeIdentity = [] {
            return std::optional<StoreIdentity>(StoreIdentity{QStringLiteral("appstore"), QStringLiteral("com.velmor.mac")});
        };
        m_model = std::make_unique<StoreModel>(std::move(dependencies));
        m_notifications = std::make_unique<QSignalSpy>(m_model.get(), &StoreModel::changed);
    }

    // Makes the stand-in the current host, with that API kind ("1": the legacy family).
    void useApiKind(const QString& kind)
    {
        const QString base = m_harness.baseUrl(m_port);
        ApiHosts::setApiVersion(kind);
        ApiHosts::setWorkingHosts({base});
        ApiHosts::setCurrent(base);
        ApiHosts::setHostAnswered(true);
    }

    // A page on the root navigator, so that an ended session can be shown.
    void mountHomePage()
    {
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }

    [[nodiscard]] standins::StoreEndpoints& endpoints() const
    {
        return *m_harness.service().endpointModule<standins::StoreEndpoints>();
    }

    // The orders that payments booked, in order: the order book without the upgrade being
    // paid that the users fixture brings (booked with its fixture record as "access").
    [[nodiscard]] std::vector<Json> bookedOrders() const
    {
        std::vector<Json> booked;
        for (const Json& order : endpoints().orders()) {
            if (!order.contains("access"))
                booked.push_back(order);
        }
        return booked;
    }

    // The requests that reached the stand-in, by path.
    [[nodiscard]] std::vector<standins::RecordedRequest> requestsTo(const std::string& path) const
    {
        std::vector<standins::RecordedRequest> found;
        for (const auto& request : m_harness.service().requests(m_port)) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }

    CallOutcome load(QString method, QString token = QString::fromLatin1(kRegularToken),
                     std::optional<std::chrono::milliseconds> maxAge = std::nullopt, bool withProducts = false)
    {
        m_loaded.clear();
        m_errors.clear();
        auto loading = m_model->loadPlans(
            std::move(method), std::move(token), [this](std::exception_ptr error) { m_errors << messageOf(error); },
            maxAge,
            [this](const std::vector<Plan>& plans) {
                QStringList pids;
                for (const Plan& plan : plans)
                    pids << plan.pid.value_or(QStringLiteral("-"));
                m_loaded << pids.join(QLatin1Char(','));
            },
            withProducts);
        return runTask(std::move(loading), std::chrono::seconds(15));
    }

    struct PayResult {
        CallOutcome outcome = CallOutcome::NotRun;
        std::vector<Json> results;
        QStringList errors;
    };

    PayResult pay(const QString& method, Json body)
    {
        PayResult result;
        auto paying = m_model->pay(
            NavigationContext(), [&result](std::exception_ptr error) { result.errors << messageOf(error); }, method,
            std::move(body), [&result](const Json& reply) { result.results.push_back(reply); });
        result.outcome = runTask(std::move(paying), std::chrono::seconds(15));
        return result;
    }

    static QString messageOf(const std::exception_ptr& error)
    {
        return errorMessageOf(error).value_or(QStringLiteral("<no message>"));
    }

    static QStringList pidsOf(const std::vector<Plan>& plans)
    {
        QStringList pids;
        for (const Plan& plan : plans)
            pids << plan.pid.value_or(QStringLiteral("-"));
        return pids;
    }

    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        // Requests are signed at the virtual clock's time.
        options.timestampWindow = std::chrono::hours(24 * 365 * 20);
        return options;
    }

    AccountHarness h{m_clock};
    test::StandinHarness m_harness{serviceOptions()};
    int m_port = 0;
    QString m_language = QStringLiteral("en");
    std::shared_ptr<ApiClient> m_api = std::make_shared<ApiClient>();
    std::shared_ptr<fakes::FakeStorePurchases> m_store = std::make_shared<fakes::FakeStorePurchases>();
    std::unique_ptr<StoreModel> m_model;
    std::unique_ptr<QSignalSpy> m_notifications;
    QStringList m_loaded;
    QStringList m_errors;
};

} // namespace velmor::app::testing
