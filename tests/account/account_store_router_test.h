// The account and account management pages on the app router against the stand-in's
// account store: the pages fixture, with key lists answered from a table of texts, the
// fixture's users signed in through the status refresh, and the dialogs on top.
#pragma once

#include "tests/account/account_pages_fixture.h"

#include "app/shell/views/message_dialog.h"

#include <map>
#include <optional>

namespace velmor::app::testing {

class AccountStoreRouterTest : public AccountPagesTest {
protected:
    AccountStoreRouterTest()
    {
        // The first key of a list that the test's table has, else the last key.
        shellSeams().translateFirst = [this](const QStringList& keys) {
            for (const QString& key : keys) {
                if (const auto it = m_texts.find(key); it != m_texts.end())
                    return it->second;
            }
            return keys.isEmpty() ? QString() : keys.last();
        };
        shellSeams().isLoggedIn = [this] { return h.model().isLoggedIn(); };
    }

    // Signs in as a fixture user through the status refresh, with the credentials and the
    // order a sign-in and the remaining-time view would have stored.
    void signInAs(const QString& token, const QString& name, const QString& password)
    {
        StatusRefreshOptions options;
        options.token = token;
        auto refreshing = h.model().refreshUserStatus(options);
        runFor(std::chrono::milliseconds(1));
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

    std::map<QString, QString> m_texts;
};

} // namespace velmor::app::testing
