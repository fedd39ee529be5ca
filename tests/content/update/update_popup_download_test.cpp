// The update popup on the app's router, downloading from the stand-in service on loopback
// (HTTPS, and plain HTTP, which it must refuse) on virtual time, and handing the package to
// the fake runner; and the whole road from a configured newer version to the runner's
// answer.
#include "tests/content/update/update_fixture.h"

#include "app/connection/screens/home_seams.h"
#include "standins/service/download_endpoints.h"
#include "tests/support/service/standin_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmor::app::testing {
namespace {

using namespace std::chrono_literals;
using standins::DownloadEndpoints;
using Outcome = FakeRunner::InstallOutcome;

class UpdatePopupDownload : public UpdateFixture {
protected:
    UpdatePopupDownload() { m_port = m_harness.listen(); }

    [[nodiscard]] QString link(const char* path) const
    {
        return m_harness.baseUrl(m_port) + QString::fromLatin1(path) + QStringLiteral("?v=2.1.0");
    }
    [[nodiscard]] QString packagePath() const
    {
        return QDir(m_data.path()).filePath(QStringLiteral("updates/velmor_mac.pkg"));
    }
    // Opens the popup on the root navigator; its state.
    UpdatePopupDialogState* open(const QString& url, bool forced = false)
    {
        m_answer = std::make_shared<std::optional<RouteValue>>();
        m_handedBefore = m_runner.installerPaths().size();
        spawn(awaitPopup(showUpdatePopup(url, QStringLiteral("Update"), forced), m_answer));
        processPendingEvents();
        return topPopup();
    }
    static QCoro::Task<void> awaitPopup(QCoro::Task<RouteValue> popup, std::shared_ptr<std::optional<RouteValue>> answer)
    {
        *answer = co_await popup;
    }
    // Waits (real time: the bytes come over loopback) until the popup failed or the runner
    // got the package.
    bool settles(UpdatePopupDialogState* popup)
    {
        const std::size_t before = m_handedBefore;
        return processEventsUntil([&] { return popup->popup()->finished() || m_runner.installerPaths().size() > before; },
                                  std::chrono::seconds(20));
    }

    test::StandinHarness m_harness;
    int m_port = 0;
    std::shared_ptr<std::optional<RouteValue>> m_answer;
    // Packages the runner had been handed when the last popup opened.
    std::size_t m_handedBefore = 0;
};

// The runner's helper installs the package: the popup says so and can be closed, with no
// browser button (there is nothing to download by hand).
TEST_F(UpdatePopupDownload, APackageThatArrivesInTimeAndInstallsSaysSoAndCanBeClosed)
{
    configure(Json{{"version", "2.1.0"}, {"sha256", DownloadEndpoints::packageSha256()}});
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kPackagePath));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title(), QStringLiteral("Update"));
    ASSERT_TRUE(settles(popup));
    processPendingEvents();
    UpdatePopupState* state = popup->popup();
    ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }));
    EXPECT_DOUBLE_EQ(state->progress(), 100.0);
    EXPECT_TRUE(state->installed());
    EXPECT_EQ(state->errorKeyText(), QStringLiteral("update_ota_installed"));
    EXPECT_FALSE(state->openDownloadPage().has_value()) << "the download page is not opened";
    advance(1min);
    EXPECT_TRUE(m_launcher->launched.isEmpty());
    ASSERT_EQ(m_runner.installerPaths(), std::vector<std::string>{packagePath().toStdString()});
    // The package lies whole in the app's own folder, for this user alone.
    QFile package(packagePath());
    ASSERT_TRUE(package.open(QIODevice::ReadOnly));
    EXPECT_EQ(package.readAll().toStdString(), DownloadEndpoints::package());
    EXPECT_EQ(package.permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_EQ(QFileInfo(QFileInfo(packagePath()).path()).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_FALSE(m_answer->has_value()) << "only the dismiss button closes it";
    popup->dismiss();
    processPendingEvents();
    ASSERT_TRUE(m_answer->has_value());
    EXPECT_EQ(dialogCount(), 0);
}

TEST_F(UpdatePopupDownload, WithoutATotalTheRingStaysAtZeroAndTheBrowserButtonComesAfter30Seconds)
{
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kChunkedPath));
    ASSERT_NE(popup, nullptr);
    UpdatePopupState* state = popup->popup();
    std::vector<double> shown;
    QObject::connect(state, &UpdatePopupState::changed, state, [&shown, state] { shown.push_back(state->progress()); });
    advance(29999ms);
    EXPECT_TRUE(state->timerActive());
    advance(1ms);
    EXPECT_FALSE(state->timerActive()) << "the browser button shows; the download goes on";
    ASSERT_TRUE(settles(popup));
    processPendingEvents();
    // Until the download ends the size is unknown: the ring stays at 0 %.
    ASSERT_FALSE(shown.empty());
    for (std::size_t i = 0; i + 1 < shown.size(); ++i)
        EXPECT_DOUBLE_EQ(shown[i], 0.0) << i;
    ASSERT_TRUE(processEventsUntil([&] { return state->finished(); }));
    EXPECT_TRUE(state->installed()) << state->errorKeyText().toStdString();
    EXPECT_EQ(m_runner.installerPaths().size(), 1U);
    popup->openWebDownload();
    ASSERT_TRUE(processEventsUntil([&] { return m_launcher->launched.size() == 1; }));
    EXPECT_EQ(m_launcher->launched.front(), link(DownloadEndpoints::kChunkedPath));
}

TEST_F(UpdatePopupDownload, AnInstallErrorKeepsTheFullRingOpensTheLinkOnceAndShowsBothButtons)
{
    m_runner.setInstallOutcome(Outcome::InstallerFailed);
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kPackagePath));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(settles(popup));
    ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }));
    UpdatePopupState* state = popup->popup();
    EXPECT_DOUBLE_EQ(state->progress(), 100.0);
    EXPECT_EQ(state->errorKeyText(), QStringLiteral("update_ota_install_error"));
    EXPECT_FALSE(state->timerActive()) << "the browser button";
    ASSERT_TRUE(processEventsUntil([&] { return !m_launcher->launched.isEmpty(); }));
    advance(1min);
    EXPECT_EQ(m_launcher->launched, QStringList{link(DownloadEndpoints::kPackagePath)});
    EXPECT_EQ(events("launch_url_update"), 1U);
    EXPECT_TRUE(QFile::exists(packagePath())) << "the package stays where it was handed over";

    popup->dismiss();
    processPendingEvents();
    ASSERT_TRUE(m_answer->has_value());
    EXPECT_EQ(**m_answer, RouteValue(true));
    EXPECT_EQ(dialogCount(), 0);
}

TEST_F(UpdatePopupDownload, EveryRunnerErrorAndASilentRunnerFailTheInstallation)
{
    for (const Outcome outcome : {Outcome::HelperNotInstallable, Outcome::NoHelperProxy, Outcome::TimedOut, Outcome::NoAnswer}) {
        SCOPED_TRACE(static_cast<int>(outcome));
        m_runner.setInstallOutcome(outcome);
        UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kPackagePath));
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return m_runner.pendingAnswers() > 0 || popup->popup()->finished(); },
                                       std::chrono::seconds(20)));
        // The runner's own guard answers after 40 s; one that never answers is given up after
        // the longest the runner may take.
        advance(kInstallAnswerLimit);
        ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }));
        EXPECT_EQ(popup->popup()->errorKeyText(), QStringLiteral("update_ota_install_error"));
        EXPECT_EQ(topPopup(), popup) << dialogViews().toStdString();
        popup->dismiss();
        processPendingEvents();
        ASSERT_EQ(dialogCount(), 0) << dialogViews().toStdString();
    }
}

// A runner that installs its helper first (waiting for the user's approval) answers late;
// the popup waits for that answer and never shows a failure while the runner works.
TEST_F(UpdatePopupDownload, ARunnerThatInstallsItsHelperFirstIsWaitedFor)
{
    m_runner.setInstallOutcome(Outcome::InstalledLate);
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kPackagePath));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return m_runner.pendingAnswers() > 0 || popup->popup()->finished(); },
                                   std::chrono::seconds(20)));
    advance(FakeRunner::kHelperInstallLimit + FakeRunner::kInstallerGuard);
    processPendingEvents();
    EXPECT_EQ(m_runner.pendingAnswers(), 0) << "the runner has answered";
    ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }));
    EXPECT_TRUE(popup->popup()->installed()) << popup->popup()->errorKeyText().toStdString();
    EXPECT_EQ(m_runner.installerPaths().size(), 1U);
}

TEST_F(UpdatePopupDownload, DownloadsThatMustFailFailWithTheDownloadErrorAndLeaveNoPackage)
{
    standins::StandinService& service = m_harness.service();
    const int plain = service.listenPlain();
    const QString plainLink = QStringLiteral("http://127.0.0.1:%1%2").arg(plain).arg(QString::fromLatin1(DownloadEndpoints::kPackagePath));
    struct Case {
        const char* name;
        QString link;
        std::optional<std::string> sha256;
    };
    const Case cases[] = {
        {"a digest that does not match", link(DownloadEndpoints::kPackagePath), std::string(64, '0')},
        {"plain http", plainLink, std::nullopt},
        {"404", link("/downloads/none.pkg"), std::nullopt},
        {"larger than 2 GiB", link(DownloadEndpoints::kHugePath), std::nullopt},
        // Without a digest in the block the package is taken as it comes, but only whole and
        // only when it is one.
        {"a body cut short of its length", link(DownloadEndpoints::kShortPath), std::nullopt},
        {"a web page answered with 200", link(DownloadEndpoints::kPagePath), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A package of an earlier run lies at the path: it goes too.
        QDir(m_data.path()).mkpath(QStringLiteral("updates"));
        QFile earlier(packagePath());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        configure(c.sha256 ? Json{{"version", "2.1.0"}, {"sha256", *c.sha256}} : Json{{"version", "2.1.0"}});
        UpdatePopupDialogState* popup = open(c.link);
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }, std::chrono::seconds(20)));
        EXPECT_EQ(popup->popup()->errorKeyText(), QStringLiteral("update_ota_download_error"));
        EXPECT_DOUBLE_EQ(popup->popup()->progress(), 0.0) << "a failed download is not shown complete";
        EXPECT_FALSE(QFile::exists(packagePath()));
        EXPECT_TRUE(QDir(QFileInfo(packagePath()).path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "no partial file either";
        EXPECT_TRUE(m_runner.installerPaths().empty());
        popup->dismiss();
        processPendingEvents();
    }
    EXPECT_TRUE(service.requests(plain).empty()) << "nothing was asked over plain http";
}

TEST_F(UpdatePopupDownload, ADownloadThatStallsFor60SecondsFails)
{
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kStallPath));
    ASSERT_NE(popup, nullptr);
    UpdatePopupState* state = popup->popup();
    ASSERT_TRUE(processEventsUntil([&] { return state->progress() >= 50.0; }, std::chrono::seconds(20)));
    EXPECT_DOUBLE_EQ(state->progress(), 50.0);
    advance(kDownloadStallLimit - 1ms);
    EXPECT_FALSE(state->finished());
    advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return state->finished(); }));
    EXPECT_EQ(state->errorKeyText(), QStringLiteral("update_ota_download_error"));
    EXPECT_FALSE(QFile::exists(packagePath()));
}

// Most servers send an HTML page with a redirect: only the reply at the end of the chain is
// taken as the package (its type, its length, its digest), whatever the redirects said.
TEST_F(UpdatePopupDownload, OnlyTheFinalReplyOfARedirectChainIsJudgedAsThePackage)
{
    configure(Json{{"version", "2.1.0"}, {"sha256", DownloadEndpoints::packageSha256()}});
    struct Case {
        const char* path;
        bool installs;
    };
    const Case cases[] = {
        {DownloadEndpoints::kMovedPath, true},         {DownloadEndpoints::kMovedTwicePath, true},
        {DownloadEndpoints::kMovedPlainPath, true},    {DownloadEndpoints::kMovedToPagePath, false},
        {DownloadEndpoints::kLoopPath, false},         {DownloadEndpoints::kToHttpPath, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        UpdatePopupDialogState* popup = open(link(c.path));
        ASSERT_NE(popup, nullptr);
        UpdatePopupState* state = popup->popup();
        ASSERT_TRUE(processEventsUntil([&] { return state->finished(); }, std::chrono::seconds(20)));
        if (c.installs) {
            EXPECT_TRUE(state->installed()) << state->errorKeyText().toStdString();
            EXPECT_DOUBLE_EQ(state->progress(), 100.0);
            ASSERT_EQ(m_runner.installerPaths().size(), m_handedBefore + 1);
            QFile package(packagePath());
            ASSERT_TRUE(package.open(QIODevice::ReadOnly));
            EXPECT_EQ(package.readAll().toStdString(), DownloadEndpoints::package());
        } else {
            EXPECT_EQ(state->errorKeyText(), QStringLiteral("update_ota_download_error"));
            EXPECT_FALSE(QFile::exists(packagePath()));
            EXPECT_EQ(m_runner.installerPaths().size(), m_handedBefore);
        }
        popup->dismiss();
        processPendingEvents();
    }
}

// A server that sends a byte now and then never trips the stall limit; the download still
// fails once it has taken longer than its size allows, as a stall does.
TEST_F(UpdatePopupDownload, ADownloadThatTricklesFailsOnceItTookLongerThanItsSizeAllows)
{
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kTricklePath));
    ASSERT_NE(popup, nullptr);
    UpdatePopupState* state = popup->popup();
    const std::chrono::milliseconds limit = downloadTimeLimit(DownloadEndpoints::kPackageSize);
    ASSERT_GT(limit, kDownloadTimeGrace);
    ASSERT_LT(limit, kDownloadTimeGrace + 10s);
    // Waits for the next byte, then lets `step` of virtual time pass.
    double shown = -1.0;
    const auto byteThenWait = [&](std::chrono::milliseconds step) {
        if (!processEventsUntil([&] { return state->progress() > shown || state->finished(); }, std::chrono::seconds(10)))
            return false;
        shown = state->progress();
        advance(step);
        return true;
    };
    std::chrono::milliseconds passed{0};
    while (passed + 20s < limit) {
        ASSERT_TRUE(byteThenWait(20s));
        passed += 20s;
        ASSERT_FALSE(state->finished()) << "failed after " << passed.count() << " ms of bytes";
    }
    ASSERT_TRUE(byteThenWait(limit - passed - 1ms));
    EXPECT_FALSE(state->finished());
    EXPECT_TRUE(state->downloading());
    ASSERT_TRUE(byteThenWait(1ms));
    ASSERT_TRUE(processEventsUntil([&] { return state->finished(); }));
    EXPECT_EQ(state->errorKeyText(), QStringLiteral("update_ota_download_error"));
    EXPECT_FALSE(QFile::exists(packagePath()));
    EXPECT_TRUE(m_runner.installerPaths().empty());
}

// While the package downloads the popup can always be left: its cancel button ends the
// download (nothing of it stays, nothing is handed over, no page opens) and closes it. Once
// the package is whole, there is nothing to cancel.
TEST_F(UpdatePopupDownload, TheCancelButtonEndsTheDownloadAndClosesThePopup)
{
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kStallPath));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->progress() >= 50.0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(popup->popup()->downloading());
    popup->cancelDownload();
    processPendingEvents();
    ASSERT_TRUE(m_answer->has_value()) << "the popup closed";
    EXPECT_EQ(**m_answer, RouteValue(true));
    EXPECT_EQ(dialogCount(), 0);
    const QDir updates(QFileInfo(packagePath()).path());
    ASSERT_TRUE(processEventsUntil([&] { return updates.entryList(QDir::Files | QDir::Hidden).isEmpty(); }))
        << "the partial file went with the download";
    advance(kDownloadStallLimit);
    EXPECT_TRUE(m_runner.installerPaths().empty());
    EXPECT_TRUE(m_launcher->launched.isEmpty());
    EXPECT_EQ(events("launch_url_update"), 0U);

    UpdatePopupDialogState* whole = open(link(DownloadEndpoints::kPackagePath));
    ASSERT_NE(whole, nullptr);
    ASSERT_TRUE(settles(whole));
    ASSERT_TRUE(processEventsUntil([&] { return whole->popup()->finished(); }));
    EXPECT_FALSE(whole->popup()->downloading());
    whole->cancelDownload();
    processPendingEvents();
    EXPECT_FALSE(m_answer->has_value()) << "only the dismiss button closes it now";
    EXPECT_TRUE(whole->popup()->installed());
}

TEST_F(UpdatePopupDownload, WithoutADataFolderThePathStepFails)
{
    *m_directories = fakes::FakeDirectories(std::nullopt);
    UpdatePopupDialogState* popup = open(link(DownloadEndpoints::kPackagePath));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }));
    EXPECT_EQ(popup->popup()->errorKeyText(), QStringLiteral("update_ota_error"));
    EXPECT_TRUE(m_harness.service().requests(m_port).empty());
}

TEST_F(UpdatePopupDownload, WithoutAMountedContextNothingShowsAndThePopupCompletesAtOnce)
{
    NavigationContext gone;
    auto showing = showUpdatePopup(link(DownloadEndpoints::kPackagePath), QStringLiteral("Update"), true, gone);
    EXPECT_EQ(runTask(std::move(showing)), RouteValue());
    EXPECT_EQ(dialogCount(), 0);
}

// From a configured newer version to the runner's answer: the home page's check prompts,
// the popup downloads the stand-in's package to 100 % and the answer either ends it there
// or leads to the failed state, whose dismiss button starts the forced check again.
TEST_F(UpdatePopupDownload, AConfiguredNewerVersionIsDownloadedAndHandedToTheRunner)
{
    m_client->context().identity = [] {
        return ApiClient::Identity{QStringLiteral("brello"), QString::fromLatin1(kAppVersion), QStringLiteral("device-1"),
                                   QStringLiteral("seo")};
    };
    ApiHosts::setWorkingHosts({m_harness.baseUrl(m_port)});
    ApiHosts::setCurrent(m_harness.baseUrl(m_port));
    for (const Outcome outcome : {Outcome::Installed, Outcome::InstallerFailed}) {
        SCOPED_TRACE(outcome == Outcome::Installed ? "installed" : "refused");
        m_runner.setInstallOutcome(outcome);
        m_harness.service().setAppUpdate(Json{{"version", "2.1.0"},
                                              {"force_version", "2.1.0"},
                                              {"url", m_harness.baseUrl(m_port).toStdString() + DownloadEndpoints::kPackagePath},
                                              {"sha256", DownloadEndpoints::packageSha256()}});
        RemoteConfig::LoadOptions options;
        options.cacheOnError = false;
        const std::optional<ConfigLoadFailure> failure = runTask(RemoteConfig::load(options), std::chrono::seconds(15));
        if (failure) {
            try {
                failure->rethrow();
            } catch (const std::exception& error) {
                FAIL() << "the configuration did not load: " << error.what();
            }
        }
        ASSERT_EQ(RemoteConfig::updateInfo().value("version", ""), "2.1.0");

        homeSeams().checkForUpdate();
        advance(kAutomaticPromptPause);
        MessageDialogState* prompt = topDialog();
        ASSERT_NE(prompt, nullptr);
        m_handedBefore = m_runner.installerPaths().size();
        prompt->pressMain();
        ASSERT_TRUE(processEventsUntil([&] { return topPopup() != nullptr; }));
        UpdatePopupDialogState* popup = topPopup();
        EXPECT_EQ(popup->link(), m_harness.baseUrl(m_port) + QString::fromLatin1(DownloadEndpoints::kPackagePath)
                                     + QStringLiteral("?v=2.1.0"));
        ASSERT_TRUE(settles(popup));
        EXPECT_DOUBLE_EQ(popup->popup()->progress(), 100.0);
        EXPECT_EQ(events("in_app_update"), 1U);
        if (outcome == Outcome::Installed) {
            ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }));
            EXPECT_TRUE(popup->popup()->installed());
            EXPECT_EQ(topPopup(), popup);
            EXPECT_EQ(m_runner.installerPaths().back(), packagePath().toStdString());
            popup->dismiss();
            processPendingEvents();
            ASSERT_TRUE(advanceUntil([&] { return topDialog() != nullptr; })) << "a forced update asks again";
            m_root->router()->rootNavigator()->pop();
            processPendingEvents();
            RemoteConfig::setUpdating(false);
            m_analytics->clear();
            continue;
        }
        ASSERT_TRUE(processEventsUntil([&] { return popup->popup()->finished(); }));
        EXPECT_EQ(popup->popup()->errorKeyText(), QStringLiteral("update_ota_install_error"));
        popup->dismiss();
        processPendingEvents();
        ASSERT_TRUE(advanceUntil([&] { return topDialog() != nullptr; })) << "the forced check runs again";
    }
}

} // namespace
} // namespace velmor::app::testing
