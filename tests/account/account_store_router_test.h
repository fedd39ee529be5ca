// The account pages on the app router against the stand-in's account store in process:
// the requests sent (paths and bodies), scripted replies for chosen paths, the fixture's
// users signed in through the status refresh, and the dialogs on top of the router.
#pragma once

#include "standins/service/account_endpoints.h"
#include "tests/account/account_harness.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/service/endpoint_in_process.h"

#include "app/shell/router/shell_seams.h"
#include "app/shell/views/message_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmor::app::testing {

class AccountStoreRouterTest : public AppRouterTest {
protected:
    AccountStoreRouterTest()
    {
        h.start();
        h.useRoutine([this](QString path, RequestOptions options) {
            Json fields = options.body.value_or(Json::object());
            m_paths.push_back(path);
            m_bodies.push_back(fields);
            if (const auto scripted = m_scripted.find(path); scripted != m_scripted.end())
                return answerLater(this, std::move(path), std::move(fields), scripted->second);
            fields["device"] = "device-1";
            return answerLater(this, std::move(path), std::move(fields), std::nullopt);
        });
        setAppUserModel(&h.model());
        shellSeams().translate = [](const QString& key, const std::optional<QString>&) {
            return QStringLiteral("[") + key + QStringLiteral("]");
        };
        // The first key of a list that the test's table has, else the last key.
        shellSeams().translateFirst = [this](const QStringList& keys) {
            for (const QString& key : keys) {
                if (const auto it = m_texts.find(key); it != m_texts.end())
                    return it->second;
            }
            return keys.isEmpty() ? QString() : keys.last();
        };
        shellSeams().isLoggedIn = [this] { return h.model().isLoggedIn(); };
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }

    // The store's answer, or the scripted reply, after `m_replyDelay` of clock time.
    static QCoro::Task<ReplyEnvelope> answerLater(AccountStoreRouterTest* test, QString path, Json fields,
                                                  std::optional<ReplyEnvelope> scripted)
    {
        const std::chrono::milliseconds wait = test->m_replyDelay;
        if (wait.count() > 0)
            co_await delay(wait);
        if (scripted)
            co_return *scripted;
        auto answering = test::answerInProcess(test->m_store.get(), std::move(path), std::move(fields));
        co_return co_await std::move(answering);
    }

    void runFor(std::chrono::milliseconds span)
    {
        m_clock.advance(span);
        settle();
    }

    // Signs in as a fixture user through the status refresh, with the credentials and the
    // order a sign-in and the remaining-time view would have stored.
    void signInAs(const QString& token, const QString& name, const QString& password)
    {
        StatusRefreshOptions options;
        options.token = token;
        auto refreshing = h.model().refreshUserStatus(options);
        runFor(m_replyDelay);
        h.run(std::move(refreshing));
        ASSERT_TRUE(h.model().isLoggedIn());
        ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("username"), name)));
        ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("password"), password)));
        ASSERT_TRUE(h.run(h.m_secure->write(QStringLiteral("lastOid"), QStringLiteral("ord-5001"))));
        ASSERT_TRUE(h.storedRecord().has_value());
        h.drain();
        m_paths.clear();
        m_bodies.clear();
    }
    void signInAsFreeUser()
    {
        signInAs(QStringLiteral("standin-free-token"), QStringLiteral("free_user"), QStringLiteral("free-pass-1"));
    }

    template<class State>
    State* dialogState() const
    {
        const auto dialog = topDialog();
        return dialog ? qobject_cast<State*>(dialog->pageState()) : nullptr;
    }

    [[nodiscard]] QString dialogTitle() const
    {
        if (auto* message = dialogState<MessageDialogState>())
            return message->title();
        // The shell's own dialogs (the device-logged-out one).
        if (auto* shell = dialogState<ShellDialogState>())
            return shell->title();
        return QString();
    }
    [[nodiscard]] QStringList dialogLines() const
    {
        auto* message = dialogState<MessageDialogState>();
        return message ? message->messageLines() : QStringList();
    }
    // Closes the top dialog with its main button.
    void dismissDialog()
    {
        if (auto* message = dialogState<MessageDialogState>())
            message->pressMain();
        settle();
    }

    [[nodiscard]] std::optional<QString> stored(const char* key)
    {
        return h.run(h.m_secure->read(QString::fromLatin1(key)));
    }

    [[nodiscard]] int sentTo(const QString& path) const
    {
        return static_cast<int>(std::count(m_paths.begin(), m_paths.end(), path));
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

    AccountHarness h{m_clock};
    std::unique_ptr<standins::AccountEndpoints> m_store =
        std::make_unique<standins::AccountEndpoints>(test::readFixtureFile(VELMOR_USERS_FIXTURE));
    std::map<QString, ReplyEnvelope> m_scripted;
    std::chrono::milliseconds m_replyDelay{0};
    std::vector<QString> m_paths;
    std::vector<Json> m_bodies;
    std::map<QString, QString> m_texts;
};

} // namespace velmor::app::testing
