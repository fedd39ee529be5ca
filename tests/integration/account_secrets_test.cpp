// No password, verification code or session token of an account call reaches what the app
// writes to its data folder: a sign-in, code requests, a sign-up, a password change, a
// contact change and a password set over HTTPS against the stand-in, with both loggers, the local analytics recorder and the preference file in a temporary
// folder.
#include "integration_fixture.h"

#include "app/account/model/account_error.h"
#include "app/account/model/user_model.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/loggers.h"
#include "platform/file_preference_store.h"
#include "platform/local_analytics_recorder.h"

#include <QFile>
#include <QTemporaryDir>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Adds nothing to StandinTest and only names the suite. Its one test wires a UserModel to logs,
// analytics and preferences kept as files in one temporary folder and drives the account calls
// through it, with later calls relying on the account state earlier ones left. At the end it reads
// the three files back and searches them for the secrets that were typed or received.
class AccountSecrets : public StandinTest {};

// A file that cannot be opened reads as empty, just like one with nothing in it, so a caller has
// to look for text it knows was written before an absent secret proves anything.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(AccountSecrets, NoPasswordCodeOrTokenIsWrittenToTheDataFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The logging functions act on shared state, so it is reset first, then pointed at the folder,
    // and only then are the loggers created.
    resetLoggingForTesting();
    setLogFolder(folder.path());
    createLoggers();
    hostWith();

    const QString preferencesPath = folder.filePath(QStringLiteral("preferences.json"));
    const QString analyticsPath = folder.filePath(QStringLiteral("analytics.jsonl"));
    auto api = std::make_shared<ApiClient>();
    // The model gets a client of its own, so the identity held by the fixture's client has to be
    // carried over to it.
    api->context().identity = m_client.context().identity;
    auto analytics = std::make_shared<AnalyticsService>(std::make_shared<platform::LocalAnalyticsRecorder>(analyticsPath));
    UserModel::Dependencies dependencies;
    dependencies.api = api;
    dependencies.preferences = std::make_shared<Preferences>(
        std::make_shared<platform::FilePreferenceStore>(preferencesPath), Preferences::Hooks{});
    // The lambda holds its own shared pointer, which keeps the analytics service alive as long as
    // the model can ask for it.
    dependencies.analytics = [analytics] { return analytics; };
    dependencies.loadStoredSession = false;
    UserModel model(std::move(dependencies));

    // The refused sign-in comes first so that a password that went down the error path is among
    // the strings searched for later.
    std::optional<QString> refused;
    (void)runTask(model.signIn(QStringLiteral("regular_user"), QStringLiteral("wrong-secret-77"), std::nullopt, {},
                               [&refused](std::exception_ptr e) { refused = errorMessageOf(e); }),
                  15s);
    EXPECT_TRUE(refused);
    // Success fills one optional and failure the other, so a sign-in that fails here stops the
    // test with its error message.
    std::optional<User> session;
    std::optional<QString> failure;
    (void)runTask(model.signIn(QStringLiteral("regular_user"), QStringLiteral("regular-pass-1"), std::nullopt,
                               [&session](const User& installed) { session = installed; },
                               [&failure](std::exception_ptr e) { failure = errorMessageOf(e); }),
                  15s);
    ASSERT_TRUE(session) << failure.value_or(QStringLiteral("-")).toStdString();
    // An empty token would count as contained in any file, because a search for an empty byte
    // array matches at position 0.
    ASSERT_FALSE(session->token.isEmpty());
    // Sets the flag whose name, isNewUser, is looked for at the end as the sign that the
    // preference file was written.
    model.setNewUser(true);

    bool sent = false;
    runTask(model.sendVerificationCode(std::nullopt, QStringLiteral("register"), QStringLiteral("walker@example.com"),
                                       std::nullopt, [&sent](const Json&) { sent = true; }),
            15s);
    runTask(model.sendVerificationCode(std::nullopt, QStringLiteral("register"), QStringLiteral("walker_name")), 15s);
    EXPECT_TRUE(sent);
    const auto emailCode = m_harness.service().accounts().lastCode("walker@example.com", "signup");
    const auto imageCode = m_harness.service().accounts().lastCode("walker_name", "signup");
    ASSERT_TRUE(emailCode);
    ASSERT_TRUE(imageCode);

    // The new account signs up, changes its password, its e-mail address (its name with
    // it) and sets a password with a code.
    const auto noError = [](std::exception_ptr e) { ADD_FAILURE() << errorMessageOf(e).value_or(QString()).toStdString(); };
    std::optional<User> signedUp;
    (void)runTask(model.signUp(QStringLiteral("email"), std::nullopt, QString::fromStdString(*emailCode), QString(), true,
                               QStringLiteral("walker-secret-1"), QStringLiteral("walker@example.com"),
                               [&signedUp](const User& installed) { signedUp = installed; }, noError),
                  15s);
    ASSERT_TRUE(signedUp);
    bool changed = false;
    runTask(model.changePassword(QStringLiteral("walker-secret-2"), {}, [&changed] { changed = true; }, noError), 15s);
    EXPECT_TRUE(changed);
    const QString address = QStringLiteral("walker.new@example.com");
    // This request carries the current password, so it has to follow the change to
    // walker-secret-2.
    runTask(model.requestContactCode(address, QStringLiteral("email"), QStringLiteral("walker-secret-2"), address, {}, {},
                                     noError),
            15s);
    // The code is filed under the new address, not the one the account still has at this point.
    const auto contactCode = m_harness.service().accounts().lastCode(toUtf8String(address), "contact");
    ASSERT_TRUE(contactCode);
    std::optional<User> moved;
    (void)runTask(model.changeContact(QString::fromStdString(*contactCode), address, QStringLiteral("email"),
                                      QStringLiteral("walker-secret-2"), {},
                                      [&moved](const User& installed) { moved = installed; }, noError),
                  15s);
    ASSERT_TRUE(moved);
    // The account's name has moved with its address, which is why the password code is requested
    // under the new address next.
    EXPECT_EQ(moved->name, address);
    runTask(model.sendVerificationCode(std::nullopt, QStringLiteral("pass_set"), address), 15s);
    const auto resetCode = m_harness.service().accounts().lastCode(toUtf8String(address), "password_reset");
    ASSERT_TRUE(resetCode);
    std::optional<User> reset;
    (void)runTask(model.setPasswordWithCode(QString::fromStdString(*resetCode), QStringLiteral("walker-secret-3"), address,
                                            [&reset](const User& installed) { reset = installed; }, noError),
                  15s);
    ASSERT_TRUE(reset);
    // Logged after the last account call, so finding this line shows the log covers the whole run.
    logProduction("end of run");
    // Gives queued work a chance to run before the files are read.
    processPendingEvents();

    const QByteArray log = contentsOf(folder.filePath(QStringLiteral("logs.txt")));
    const QByteArray events = contentsOf(analyticsPath);
    const QByteArray preferences = contentsOf(preferencesPath);
    // Each file was written to, so finding nothing in it means something.
    EXPECT_TRUE(log.contains("end of run"));
    EXPECT_TRUE(events.contains("\"user_id\"")) << events.toStdString();
    EXPECT_TRUE(preferences.contains("isNewUser")) << preferences.toStdString();
    // Covers passwords accepted and refused, the tokens of three sessions and the four codes, and
    // looks for each of them in each of the three files.
    for (const QByteArray& secret :
         {QByteArray("regular-pass-1"), QByteArray("wrong-secret-77"), session->token.toUtf8(),
          QByteArray::fromStdString(*emailCode), QByteArray::fromStdString(*imageCode), QByteArray("walker-secret-1"),
          QByteArray("walker-secret-2"), QByteArray("walker-secret-3"), signedUp->token.toUtf8(), reset->token.toUtf8(),
          QByteArray::fromStdString(*contactCode), QByteArray::fromStdString(*resetCode)}) {
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(events.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(preferences.contains(secret)) << secret.toStdString();
    }
    // Runs before the temporary folder goes out of scope and is deleted, so the loggers are let go
    // while their folder still exists.
    resetLoggingForTesting();
}

} // namespace
} // namespace velmor::app
