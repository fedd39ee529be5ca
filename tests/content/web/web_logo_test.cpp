// The site logos: the service call and its two outer layers, against the stand-in service
// (over HTTPS, and in process where the answer has to come late on the virtual clock).
#include "app/content/model/web/web_logo.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/transport/api_exceptions.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/time/clock.h"
#include "standins/service/web_logo_endpoints.h"
#include "tests/foundation/config/config_test_fixture.h"
#include "tests/support/service/endpoint_in_process.h"
#include "tests/support/service/standin_harness.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;
using standins::WebLogoEndpoints;

QCoro::Task<std::optional<QByteArray>> noBuiltInTable(QString /*path*/)
{
    co_return std::nullopt;
}

// The stand-in's answer after `late` on the clock service.
QCoro::Task<ReplyEnvelope> answerAfter(std::shared_ptr<WebLogoEndpoints> module, std::chrono::milliseconds late,
                                       QString path, RequestOptions options)
{
    // The coroutine is suspended here while its caller may already have returned, which is why the
    // module, path and options are taken by value and not by reference.
    co_await delay(late);
    auto answering = test::answerInProcess(module.get(), std::move(path), options.body.value_or(Json::object()));
    ReplyEnvelope reply = co_await std::move(answering);
    co_return reply;
}

class WebLogo : public ConfigTest {
protected:
    WebLogo()
    {
        // The member initialisers have run by now, so the clock is installed and the harness
        // exists. Listening comes first because the base address needs the port it returns.
        const int port = m_harness.listen();
        const QString host = m_harness.baseUrl(port);
        ApiHosts::setWorkingHosts({host});
        ApiHosts::setCurrent(host);
        ApiHosts::setHostAnswered(true);
        LocaleSeams& seams = localeSeams();
        seams.handleInvalidSession = [this](std::exception_ptr) { ++m_invalidSessions; };
    }
    // The session handler captures this fixture, and the seams outlive it. Resetting them here,
    // before the members go, leaves no handler pointing at a destroyed object.
    ~WebLogo() override { resetLocaleSeams(); }

    static standins::StandinService::Options serviceOptions()
    {
        standins::StandinService::Options options;
        options.timestampWindow = std::chrono::hours(24 * 7);
        return options;
    }

    // Runs loadWebLogo for the link; what reached which callback.
    struct Outcome {
        // Lists instead of single values, so that a callback that ran twice or not at all shows in
        // the size.
        QStringList logos;
        QStringList failures;
    };
    Outcome load(const char* url)
    {
        Outcome outcome;
        runTask(loadWebLogo(
                    m_model,
                    [&outcome](std::exception_ptr error) {
                        // An exception_ptr can be examined only by throwing it again.
                        try {
                            std::rethrow_exception(error);
                        } catch (const ApiException& failure) {
                            outcome.failures << failure.message();
                        } catch (...) {
                            // A fixed text that matches no expected reason, so an error of another
                            // type fails the comparison instead of escaping from the callback.
                            outcome.failures << QStringLiteral("(not an ApiException)");
                        }
                    },
                    [&outcome](const QString& logo) { outcome.logos << logo; }, QString::fromUtf8(url)),
                15s);
        return outcome;
    }

    VirtualClock m_clock{QDateTime::currentDateTimeUtc()};
    ScopedClockOverride m_installed{m_clock};
    test::StandinHarness m_harness{serviceOptions()};
    LocaleModel m_model{LocaleModel::Options{&noBuiltInTable, QStringLiteral("en_US")}};
    int m_invalidSessions = 0;
};

TEST_F(WebLogo, ALogoIsThePngTheServiceDrewForTheHost)
{
    const Outcome outcome = load("https://example.com/page");
    ASSERT_EQ(outcome.logos.size(), 1) << qPrintable(outcome.failures.join(u'|'));
    EXPECT_TRUE(outcome.failures.isEmpty());
    // The link had the path /page, yet the logo is the one for the bare host.
    EXPECT_EQ(outcome.logos[0], QString::fromStdString(WebLogoEndpoints::logoOf("example.com")));
    const QImage image = QImage::fromData(QByteArray::fromBase64(outcome.logos[0].toLatin1()), "PNG");
    EXPECT_EQ(image.size(), QSize(64, 64));
    const auto sent = m_harness.service().requests(m_harness.service().ports().front());
    ASSERT_FALSE(sent.empty());
    // The request carries the whole link, path included, so cutting it down to the host is left to
    // the service.
    EXPECT_EQ(Json::parse(sent.back().body)["url"], "https://example.com/page") << "the link as stored";
}

TEST_F(WebLogo, OkWithoutALogoCallsNoCallbackAndTheFetchGivesTheEmptyText)
{
    const Outcome outcome = load("nologo.example");
    EXPECT_TRUE(outcome.logos.isEmpty());
    EXPECT_TRUE(outcome.failures.isEmpty());
    // At the innermost layer a missing logo is an empty text, not an exception.
    EXPECT_EQ(runTask(webLogoRequest(*serviceLocator().get<ApiClient>(), QStringLiteral("nologo.example")), 15s),
              QString());

    std::vector<std::pair<QString, int>> done;
    runTask(fetchWebLogo(m_model, 4, QStringLiteral("nologo.example"),
                         [&done](const QString& logo, int index) { done.emplace_back(logo, index); }),
            15s);
    ASSERT_EQ(done.size(), 1u);
    // The 4 is the index passed in, handed back untouched so a caller can tell which entry the
    // answer belongs to.
    EXPECT_EQ(done[0], std::make_pair(QString(), 4));
}

TEST_F(WebLogo, AStatusOtherThanOkFailsWithTheReplysReason)
{
    const Outcome outcome = load("https://refused.example/");
    EXPECT_TRUE(outcome.logos.isEmpty());
    EXPECT_EQ(outcome.failures, QStringList{QString::fromLatin1(WebLogoEndpoints::kRefusalReason)});
    // An ordinary refusal must not be mistaken for a lost session.
    EXPECT_EQ(m_invalidSessions, 0);

    std::vector<QString> done;
    runTask(fetchWebLogo(m_model, 0, QStringLiteral("https://refused.example/"),
                         [&done](const QString& logo, int) { done.push_back(logo); }),
            15s);
    EXPECT_EQ(done, std::vector<QString>{QString()}) << "the fetch swallows the failure";
}

TEST_F(WebLogo, AnInvalidTokenWhileAViewIsUpGoesToTheAccountsSessionHandling)
{
    configSeams().hasViewContext = [] { return true; };
    const Outcome outcome = load("https://expired.example/");
    EXPECT_EQ(m_invalidSessions, 1);
    EXPECT_TRUE(outcome.failures.isEmpty()) << "the session handling takes it instead of the callback";
    EXPECT_TRUE(outcome.logos.isEmpty());

    configSeams().hasViewContext = [] { return false; };
    // The same reply with no view up takes the other route: the failure callback gets the message
    // and the handler's count stays at 1.
    EXPECT_EQ(load("https://expired.example/").failures, QStringList{QStringLiteral("invalid token")});
    EXPECT_EQ(m_invalidSessions, 1);
}

TEST_F(WebLogo, AnAnswerAfterFiveSecondsGivesTheEmptyTextAfterThreeOnce)
{
    auto module = std::make_shared<WebLogoEndpoints>();
    WebLogoRoutine late = [module](QString path, RequestOptions options) {
        return answerAfter(module, 5s, std::move(path), std::move(options));
    };
    std::vector<std::pair<QString, qint64>> done;
    const qint64 start = m_clock.nowMs();
    // Spawned, not run to its end, because the task has to stay suspended while the test moves the
    // clock. The callback captures locals by reference, so they must outlive it.
    spawn(fetchWebLogo(m_model, 2, QStringLiteral("https://slow.example/"),
                       [&](const QString& logo, int index) {
                           EXPECT_EQ(index, 2);
                           done.emplace_back(logo, m_clock.nowMs() - start);
                       },
                       late));
    // One millisecond short of the limit nothing may have been reported; the next step lands
    // exactly on 3000.
    m_clock.advance(2999ms);
    EXPECT_TRUE(done.empty());
    m_clock.advance(1ms);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0], std::make_pair(QString(), qint64(3000)));
    // Brings the total to 8000 ms, past the routine's answer at 5000, so a second callback would
    // have shown by now.
    m_clock.advance(5s);
    EXPECT_EQ(done.size(), 1u) << "the late logo is dropped";

    // The same routine in time gives the logo.
    done.clear();
    WebLogoRoutine quick = [module](QString path, RequestOptions options) {
        return answerAfter(module, 1s, std::move(path), std::move(options));
    };
    // One second is within the three-second limit. Only the logo matters here, so the time slot is
    // filled with 0.
    spawn(fetchWebLogo(m_model, 3, QStringLiteral("https://quick.example/"),
                       [&](const QString& logo, int) { done.emplace_back(logo, 0); }, quick));
    m_clock.advance(1s);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, QString::fromStdString(WebLogoEndpoints::logoOf("quick.example")));
}

} // namespace
} // namespace velmor::app
