// The account calls against the stand-in's account store in process: the requests sent,
// translations limited to a table of texts, and the message a failed call carries.
#pragma once

#include "app/account/model/account_calls.h"
#include "app/account/model/account_error.h"
#include "app/account/model/account_reasons.h"
#include "standins/service/account_endpoints.h"
#include "standins/service/in_app_message_endpoints.h"
#include "tests/account/account_harness.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmor::app::testing {

using standins::AccountEndpoints;

struct Sent {
    QString path;
    Json body;
    std::optional<QString> protocol;
};

class AccountCalls : public AccountTest {
protected:
    AccountCalls()
    {
        h.start();
        h.useRoutine(routine());
        // Only the keys of the table have a text; the last key of a list stands otherwise.
        shellSeams().translateFirst = [this](const QStringList& keys) {
            for (const QString& key : keys) {
                if (const auto it = m_texts.find(key); it != m_texts.end())
                    return it->second;
            }
            return keys.isEmpty() ? QString() : keys.last();
        };
        shellSeams().translate = [this](const QString& key, const std::optional<QString>& fallback) {
            const auto it = m_texts.find(key);
            return it != m_texts.end() ? it->second : fallback.value_or(key);
        };
    }
    ~AccountCalls() override { ApiHosts::setApiVersion(QStringLiteral("3")); }

    static Json fixture() { return test::readFixtureFile(velmor::test::paths::usersFixture()); }

    // Sends to the store as the request routine would; `m_device`, when set, is added as
    // the common "device" field (not recorded in m_sent).
    RequestRoutine routine()
    {
        return [this](QString path, RequestOptions options) {
            Json fields = options.body.value_or(Json::object());
            // The mailbox fetch of a new session is not one of the account calls.
            if (path == QLatin1String(kInAppMessagePath))
                return test::answerInProcess(&m_mailbox, std::move(path), std::move(fields));
            m_sent.push_back({path, fields, options.protocol});
            if (m_device)
                fields["device"] = *m_device;
            return test::answerInProcess(m_store.get(), std::move(path), std::move(fields));
        };
    }

    static void useLegacyHost(bool legacy) { ApiHosts::setApiVersion(QString::fromLatin1(legacy ? "1" : "3")); }

    // The message a failed call carries; none for a call that succeeded.
    template<typename T>
    std::optional<QString> failureOf(QCoro::Task<T> task)
    {
        try {
            (void)h.run(std::move(task));
        } catch (...) {
            return errorMessageOf(std::current_exception()).value_or(QStringLiteral("<no message>"));
        }
        return std::nullopt;
    }

    standins::InAppMessageEndpoints m_mailbox;
    std::unique_ptr<AccountEndpoints> m_store = std::make_unique<AccountEndpoints>(fixture());
    std::vector<Sent> m_sent;
    std::optional<std::string> m_device;
    std::map<QString, QString> m_texts{{"invalid_character", "Remove # & ;"},
                                       {"login_required_fields", "Enter your account and password"},
                                       {"device_limit_reached", "Too many devices"},
                                       {"unexpected_error", "Something went wrong"}};
};

} // namespace velmor::app::testing
