#pragma once
// The account pages on the app router against the stand-in's account store, in process:
// every request goes to the store after a millisecond of clock time and is recorded (or
// gets the reply or data map a test scripted for its path); the
// login page is built with the fixture's dependencies, other pages by the test pages
// unless a test sets their builder. Translations show as "[key]"; a key list shows the
// text of its first key in m_texts, else its last key. The remote configuration starts
// empty.
#include "standins/service/account_endpoints.h"
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/test_paths.h"

#include "app/account/screens/login_page_state.h"
#include "app/foundation/config/remote_config.h"
#include "app/shell/router/route_table.h"
#include "app/shell/views/message_dialog.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <algorithm>
#include <map>

namespace velmor::app::testing {

using standins::AccountEndpoints;

// The code request paths of both modes.
inline const QString kSignUpCodePath = QStringLiteral("/api/v3/send_verification/signup");
inline const QString kResetCodePath = QStringLiteral("/api/v3/send_verification/password_reset");

class AccountPagesTest : public AppRouterTest {
protected:
    ~AccountPagesTest() override { RemoteConfig::resetForTesting(); }

    // Installs a configuration of these values, as a load does.
    static void configure(const Json& values) { RemoteConfig::setConfigMap(Json{{"config", values}}, QStringLiteral("en")); }

    AccountPagesTest()
    {
        h.start();
        h.useRoutine([this](QString path, RequestOptions options) {
            Json fields = options.body.value_or(Json::object());
            m_paths.push_back(path);
            m_bodies.push_back(fields);
            fields["device"] = m_deviceField;
            return answer(this, std::move(path), std::move(fields));
        });
        setAppUserModel(&h.model());
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        // Keys of m_texts have a translation; a list without one shows its last key.
        shellSeams().translateFirst = [this](const QStringList& keys) {
            for (const QString& key : keys) {
                if (const auto found = m_texts.find(key); found != m_texts.end())
                    return found->second;
            }
            return keys.isEmpty() ? QString() : keys.last();
        };
        RemoteConfig::resetForTesting();
        routePageBuilders().login = [this](const NavigationContext& context, LoginRouteArgs args) {
            LoginPageState::Dependencies dependencies;
            dependencies.userModel = &h.model();
            dependencies.preferences = h.m_preferences;
            dependencies.secureStore = h.m_secure;
            dependencies.analytics = [this] { return h.m_analytics; };
            dependencies.reloadConfig = [this] { return count(&m_configReloads); };
            dependencies.reloadNodes = [this] { ++m_nodeReloads; };
            auto state = std::make_unique<LoginPageState>(context, std::move(args), std::move(dependencies));
            m_login = state.get();
            RoutePage page;
            page.state = std::move(state);
            return page;
        };
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }

    // The store's answer after a millisecond of clock time, as a service would take; a path
    // with a scripted data map gets that instead.
    static QCoro::Task<ReplyEnvelope> answer(AccountPagesTest* test, QString path, Json fields)
    {
        co_await delay(std::chrono::milliseconds(1));
        if (const auto scripted = test->m_scriptedReplies.find(path); scripted != test->m_scriptedReplies.end())
            co_return scripted->second;
        if (const auto scripted = test->m_scriptedData.find(path); scripted != test->m_scriptedData.end())
            co_return Json{{"data", scripted->second}};
        auto answering = test::answerInProcess(test->m_store.get(), std::move(path), std::move(fields));
        co_return co_await std::move(answering);
    }

    // The body of the last request to `path`.
    [[nodiscard]] Json lastBodyTo(const QString& path) const
    {
        for (std::size_t i = m_paths.size(); i-- > 0;) {
            if (m_paths[i] == path)
                return m_bodies[i];
        }
        return Json();
    }

    static RouteMap extras(std::initializer_list<std::pair<const char*, RouteValue>> values)
    {
        RouteMap map;
        for (const auto& [key, value] : values)
            map.insertOrAssign(QString::fromLatin1(key), value);
        return map;
    }

    // The title and the first line of the dialog on top of the root navigator; empty when none.
    [[nodiscard]] std::pair<QString, QString> topDialogTexts() const
    {
        const auto dialog = topDialog();
        const auto* shown = dialog ? qobject_cast<MessageDialogState*>(dialog->pageState()) : nullptr;
        if (!shown)
            return {};
        return {shown->title(), shown->lines().value(0).toMap().value(QStringLiteral("text")).toString()};
    }

    static QCoro::Task<void> count(int* counter)
    {
        ++*counter;
        co_return;
    }

    void storeCredentials(const QString& name, const QString& password)
    {
        ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("username"), name)));
        ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("password"), password)));
    }

    // Opens the login page over home, with `extra` as its extra map.
    LoginPageState& open(RouteMap extra = {})
    {
        router().pushNamed(QStringLiteral("login"), extra.empty() ? RouteValue() : RouteValue(std::move(extra)));
        settle();
        runFor(std::chrono::milliseconds(1));
        EXPECT_TRUE(m_login);
        return *m_login;
    }

    void runFor(std::chrono::milliseconds span)
    {
        m_clock.advance(span);
        settle();
    }

    std::vector<QString> names() { return pageNames(shell()); }
    [[nodiscard]] QString topName()
    {
        const auto all = pageNames(shell());
        return all.empty() ? QString() : all.back();
    }

    [[nodiscard]] int sentTo(const QString& path) const
    {
        return static_cast<int>(std::count(m_paths.begin(), m_paths.end(), path));
    }

    std::unique_ptr<AccountEndpoints> m_store =
        std::make_unique<AccountEndpoints>(test::readFixtureFile(velmor::test::paths::usersFixture()));
    QPointer<LoginPageState> m_login;
    std::vector<QString> m_paths;
    std::vector<Json> m_bodies;
    std::map<QString, Json> m_scriptedData;
    std::map<QString, QString> m_texts;
    // Whole envelopes (error replies too), ahead of the data maps.
    std::map<QString, ReplyEnvelope> m_scriptedReplies;
    std::string m_deviceField = "device-1";
    int m_configReloads = 0;
    int m_nodeReloads = 0;
    // Last, so that it goes first: the requests it drains when it ends still find the store
    // and the scripted replies.
    AccountHarness h{m_clock};
};

} // namespace velmor::app::testing
