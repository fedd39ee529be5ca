// The controller's public-IP state without the web services: the country selection, the
// per-IP cache across restarts, the tunnel guard and the shared detection, with a scripted
// STUN peer on loopback and virtual time.
#include "app/connection/model/country_selection.h"
#include "app/foundation/telemetry/global_status.h"

#include "tests/connection/controller_harness.h"
#include "tests/support/udp/udp_responder.h"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

// Milliseconds, the unit of the clock's nowMs() and of the "_at" times in the cache.
constexpr qint64 kHourMs = 60LL * 60 * 1000;

// A Binding success answer for `request` mapping 198.51.100.23:5000.
QByteArray mappedAnswer(const QByteArray& request)
{
    // The 20-byte STUN header: the success type 0101, body length 12 (a 4-byte attribute header
    // plus an 8-byte value) and the magic cookie. The transaction id is bytes 8 to 19 of the
    // request, echoed because a client matches an answer to its request by it.
    QByteArray answer = QByteArray::fromHex("0101000c2112a442") + request.mid(8, 12);
    // The XOR-MAPPED-ADDRESS attribute with an 8-byte value: family 1 (IPv4), then the port. 5000
    // is 0x1388, and XOR with the cookie's upper half 0x2112 gives 0x329a.
    answer += QByteArray::fromHex("00200008") + QByteArray::fromHex("0001") + QByteArray::fromHex("329a");  // 5000 ^ 0x2112
    answer += QByteArray::fromHex("e721c055");  // 198.51.100.23 ^ cookie
    return answer;
}

class CountrySelectionTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture, so a selection must not outlive it. Selections made within
    // one test share the same preferences, status and counter.
    CountrySelection make()
    {
        CountrySelection::Dependencies dependencies;
        dependencies.preferences = [this] { return m_preferences; };
        dependencies.globalStatus = [this] { return &m_status; };
        dependencies.notifyViews = [this] { ++m_notified; };
        return CountrySelection(std::move(dependencies));
    }

    std::optional<QString> stored() const { return m_preferences->getString(QStringLiteral("countryCode")); }
    void store(const QString& text) { runTask(m_preferences->setString(QStringLiteral("countryCode"), text)); }
    // The setters of the selection return no task to wait for, so a test lets pending events run
    // before it reads what was stored.
    void settle() { processPendingEvents(); }

    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(nullptr, Preferences::Hooks{});
    GlobalStatus m_status;
    int m_notified = 0;
};

TEST_F(CountrySelectionTest, ReadsThePreferenceText)
{
    struct Case {
        std::optional<QString> preference;
        QString effective;
        bool automatic;
        QString detected;
    };
    // The text is "<country in effect>_<detected>", where "auto" on either side means automatic.
    // "FR_DE" is FR picked by hand while DE was detected; "DE_auto" follows DE, so DE is also the
    // detected one. In "auto_JP" the left part is taken literally, so the effective country reads
    // "auto".
    const Case cases[] = {
        {std::nullopt, {}, true, {}},
        {QStringLiteral("DE_auto"), QStringLiteral("DE"), true, QStringLiteral("DE")},
        {QStringLiteral("FR_DE"), QStringLiteral("FR"), false, QStringLiteral("DE")},
        {QStringLiteral("FR"), QStringLiteral("FR"), false, {}},
        {QStringLiteral("auto_JP"), QStringLiteral("auto"), true, QStringLiteral("JP")},
    };
    for (const Case& c : cases) {
        // The cases share one store, so the case without a preference has to remove the key;
        // otherwise it would read the text of the case before it.
        if (c.preference)
            store(*c.preference);
        else
            runTask(m_preferences->remove(QStringLiteral("countryCode")));
        CountrySelection selection = make();
        const QString label = c.preference.value_or(QStringLiteral("(none)"));
        EXPECT_EQ(selection.effectiveCountry(), c.effective) << label.toStdString();
        EXPECT_EQ(selection.autoCountry(), c.automatic) << label.toStdString();
        EXPECT_EQ(selection.detectedCountry(), c.detected) << label.toStdString();
    }
}

TEST_F(CountrySelectionTest, FirstDetectionIsFollowedAndStoredWithAuto)
{
    CountrySelection selection = make();
    selection.setDetectedCountry(QStringLiteral("DE"));
    settle();
    EXPECT_EQ(selection.effectiveCountry(), QStringLiteral("DE"));
    EXPECT_EQ(selection.detectedCountry(), QStringLiteral("DE"));
    EXPECT_EQ(stored(), QStringLiteral("DE_auto"));
    EXPECT_EQ(m_status.values().value("country", ""), "DE");
    // "country_manual" carries the effective country even when it was followed automatically, not
    // picked.
    EXPECT_EQ(m_status.values().value("country_manual", ""), "DE");
    EXPECT_EQ(m_notified, 1);

    // The same country again: nothing is stored, reported or rebuilt.
    store(QStringLiteral("sentinel"));
    selection.setDetectedCountry(QStringLiteral("DE"));
    settle();
    // Any write would have replaced the sentinel, so its survival shows that the repeated
    // detection stored nothing.
    EXPECT_EQ(stored(), QStringLiteral("sentinel"));
    EXPECT_EQ(m_notified, 1);
}

TEST_F(CountrySelectionTest, AHandPickedCountryStaysWhileTheDetectedOneChanges)
{
    store(QStringLiteral("FR_DE"));
    CountrySelection selection = make();
    selection.setDetectedCountry(QStringLiteral("JP"));
    settle();
    // Only the detected half of the text moves, from DE to JP. The effective country stays FR, so
    // the views are not notified and no "country_manual" is reported.
    EXPECT_EQ(stored(), QStringLiteral("FR_JP"));
    EXPECT_EQ(selection.effectiveCountry(), QStringLiteral("FR"));
    EXPECT_EQ(m_notified, 0);
    EXPECT_FALSE(m_status.values().contains("country_manual"));

    // Back to automatic (the country page), then picking by hand again.
    selection.setAutoCountry(true);
    selection.storeCountryCode();
    settle();
    // Automatic mode keeps FR in effect until a new detection, and "auto" takes the place of the
    // detected JP in the text.
    EXPECT_EQ(stored(), QStringLiteral("FR_auto"));
    selection.setManualCountry(QStringLiteral("SE"));
    settle();
    // setManualCountry stores by itself, without a storeCountryCode call. Automatic mode was not
    // turned off in between, so the suffix is still "auto".
    EXPECT_EQ(stored(), QStringLiteral("SE_auto"));
    EXPECT_EQ(m_notified, 1);
}

class PublicIpTest : public ControllerTest {
public:
    // Only the preferences are supplied; the status and view callbacks stay empty. The harness
    // gets a plain pointer, and ownership stays with m_selection.
    PublicIpTest()
    {
        CountrySelection::Dependencies dependencies;
        dependencies.preferences = [this] { return m_preferences; };
        m_selection = std::make_unique<CountrySelection>(std::move(dependencies));
        m_countries = m_selection.get();
    }

    // The controller goes before the selection it points to.
    ~PublicIpTest() override
    {
        // Members of this class are destroyed before those of the base, so without the reset the
        // controller would outlive the selection. Draining first lets pending work finish while
        // both still exist.
        drain();
        m_controller.reset();
    }

    // The tests call this before start(), so that the controller is created with the loopback peer
    // as its only built-in STUN server.
    void useStunPeer()
    {
        m_publicIpServices.builtInStunServers = {{QStringLiteral("127.0.0.1"), m_stun.port()}};
    }

    std::unique_ptr<CountrySelection> m_selection;
    test::UdpResponder m_stun;
};

TEST_F(PublicIpTest, WhileTheTunnelIsUpNothingIsMeasured)
{
    // The peer would answer properly, so an empty request list later means that nothing was sent,
    // not that an answer got lost.
    m_stun.setScript([](const QByteArray& request) { return QList<QByteArray>{mappedAnswer(request)}; });
    useStunPeer();
    start(Mode::Helper);
    bringUp();
    run(controller().lookUpPublicIp());
    run(controller().lookUpIsp(QStringLiteral("198.51.100.23")));
    drain();
    EXPECT_TRUE(m_stun.received().isEmpty());
    EXPECT_TRUE(controller().publicIp().isEmpty());
    EXPECT_FALSE(controller().publicIpLookupPending());
}

TEST_F(PublicIpTest, ARetryLoopStopsWhenTheTunnelComesUpDuringItsWait)
{
    // A silent STUN peer and no web services: every round finds nothing.
    useStunPeer();
    start(Mode::Helper);
    // Round one ends at about 2.5 s and its wait at about 4.5 s, so 3 s falls inside the wait.
    // Both the runner and the controller are told that the tunnel is up.
    const TimerHandle up = clock().singleShot(3s, [this] {
        runner().setTunnelRunning(true);
        controller().setTunneled(true);
    });
    // Round one takes about 2.5 s (two attempts and a pause), then the 2 s wait.
    run(controller().detectIpAndCountry(/*retry=*/true));
    // Two requests are the two attempts of round one; a second round would have added more.
    EXPECT_EQ(m_stun.received().size(), 2);
    EXPECT_TRUE(m_selection->detectedCountry().isEmpty());
}

TEST_F(PublicIpTest, TwoCallersShareOneDetection)
{
    m_stun.setScript([](const QByteArray& request) { return QList<QByteArray>{mappedAnswer(request)}; });
    useStunPeer();
    start(Mode::Helper);
    // The lookup starts at the call, before run() waits for it, which is why it is already pending
    // on the next line. The second call then joins it, and the peer sees one request.
    auto first = controller().lookUpPublicIp();
    EXPECT_TRUE(controller().publicIpLookupPending());
    auto second = controller().lookUpPublicIp();
    run(std::move(first));
    run(std::move(second));
    drain();
    EXPECT_EQ(m_stun.received().size(), 1);
    EXPECT_EQ(controller().publicIp(), QStringLiteral("198.51.100.23"));
    EXPECT_FALSE(controller().publicIpLookupPending());
}

TEST_F(PublicIpTest, TheCacheOfTheLastIpServesAfterARestart)
{
    const qint64 now = m_clock.nowMs();
    // Seeds the preferences as an earlier run would have left them: the ISP one hour old, the
    // country thirty.
    start(Mode::Helper, [now](Preferences& preferences) {
        const QString cache = QStringLiteral(R"({"198.51.100.23": {"isp": "Rhein Net", "isp_keyword": "rhein",
            "isp_at": %1, "country": "DE", "country_at": %2}})")
                                  .arg(now - kHourMs)
                                  .arg(now - 30 * kHourMs);
        runTask(preferences.setString(QStringLiteral("ip_meta_cache"), cache));
    });
    // publicIp() holds only what this run found, while the effective getters fall back to the
    // cached entry.
    EXPECT_TRUE(controller().publicIp().isEmpty());
    EXPECT_EQ(controller().effectivePublicIp(), QStringLiteral("198.51.100.23"));
    EXPECT_EQ(controller().effectiveIsp(), QStringLiteral("Rhein Net"));
    EXPECT_EQ(controller().effectiveIspKeyword(), QStringLiteral("rhein"));
    // The ISP is fresh, the country (30 hours old) is not.
    EXPECT_FALSE(controller().cachedCountryForIp(QStringLiteral("198.51.100.23")).has_value());
    // A fresh cached ISP answers the lookup without a request, and isp() is filled from it.
    run(controller().lookUpIsp(QStringLiteral("198.51.100.23")));
    EXPECT_EQ(controller().isp(), QStringLiteral("Rhein Net"));
    EXPECT_EQ(controller().ispKeyword(), QStringLiteral("rhein"));

    // A country stored now is written back with both times as integers.
    controller().storeCountryForIp(QStringLiteral("198.51.100.23"), QStringLiteral("AT"));
    drain();
    const Json written = Json::parse(m_preferences->getString(QStringLiteral("ip_meta_cache")).value().toStdString());
    const Json& entry = written.at("198.51.100.23");
    EXPECT_EQ(entry.at("country"), "AT");
    EXPECT_EQ(entry.at("country_at"), m_clock.nowMs());
    // Storing a country leaves the ISP's time alone, so it does not make an old ISP look fresh.
    EXPECT_EQ(entry.at("isp_at"), now - kHourMs);
    EXPECT_EQ(controller().cachedCountryForIp(QStringLiteral("198.51.100.23")), QStringLiteral("AT"));
    // An age of exactly 24 hours already counts as expired.
    m_clock.advance(std::chrono::hours(24));
    EXPECT_FALSE(controller().cachedCountryForIp(QStringLiteral("198.51.100.23")).has_value());
}

TEST_F(PublicIpTest, ACorruptCacheIsIgnored)
{
    // Text that does not parse, an array, an entry that is not an object, and a bare string. The
    // third is valid JSON with an IP as its key, yet that IP must not be served.
    for (const char* corrupt : {"{not json", "[1, 2]", R"({"198.51.100.23": "text"})", "\"x\""}) {
        start(Mode::Helper, [corrupt](Preferences& preferences) {
            runTask(preferences.setString(QStringLiteral("ip_meta_cache"), QString::fromUtf8(corrupt)));
        });
        EXPECT_TRUE(controller().effectivePublicIp().isEmpty()) << corrupt;
        EXPECT_TRUE(controller().ipMeta().empty()) << corrupt;
    }
}

TEST_F(PublicIpTest, AFailedIspLookupOfANewIpKeepsTheLastIspForReaders)
{
    const qint64 now = m_clock.nowMs();
    start(Mode::Helper, [now](Preferences& preferences) {
        runTask(preferences.setString(QStringLiteral("ip_meta_cache"),
                                      QStringLiteral(R"({"198.51.100.23": {"isp": "Rhein Net", "isp_at": %1}})").arg(now)));
    });
    // Makes the cached ISP the current one, so that the next lookup has a value to replace.
    run(controller().lookUpIsp(QStringLiteral("198.51.100.23")));
    ASSERT_EQ(controller().isp(), QStringLiteral("Rhein Net"));
    // No request client: the lookup of the new IP fails.
    run(controller().lookUpIsp(QStringLiteral("203.0.113.9")));
    drain();
    // The new IP is taken over although its lookup failed. isp() is cleared because the old name
    // does not belong to that IP, while effectiveIsp() still gives readers the last known one.
    EXPECT_EQ(controller().publicIp(), QStringLiteral("203.0.113.9"));
    EXPECT_TRUE(controller().isp().isEmpty());
    EXPECT_EQ(controller().effectiveIsp(), QStringLiteral("Rhein Net"));
}

} // namespace
} // namespace velmor::app
