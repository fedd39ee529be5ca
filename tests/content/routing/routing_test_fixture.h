// The routing-mode page and its rule editor over a connection controller on a real engine,
// with the fake runner on the VPN channel, in-memory preferences, the app's router on
// virtual time, and a logo service that answers after a set latency.
#pragma once

#include "app/connection/model/connection_controller.h"
#include "app/content/screens/routing/routing_mode_page.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/text_form.h"
#include "app/shell/views/message_dialog.h"
#include "app/shell/views/snack_bar.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fake_runner/fake_runner.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/run_task.h"
#include "velmor/engine/engine.h"

#include <QBuffer>
#include <QImage>

#include <map>
#include <memory>

namespace velmor::app::testing {

// Answers each logo request after `latency` on the clock service with the logo kept for
// its link (none: an "ok" answer without a logo).
struct LogoService {
    std::chrono::milliseconds latency{1000};
    std::map<QString, QString> logos;
    QStringList asked;
};

inline QCoro::Task<ReplyEnvelope> answerLogo(LogoService* service, QString /*path*/, RequestOptions options)
{
    const QString url = options.body ? textOfKey(*options.body, "url").value_or(QString()) : QString();
    service->asked << url;
    co_await delay(service->latency);
    Json data = Json::object();
    data["status"] = "ok";
    const auto it = service->logos.find(url);
    if (it != service->logos.end())
        data["base64_logo"] = toUtf8String(it->second);
    Json reply = Json::object();
    reply["data"] = std::move(data);
    co_return reply;
}

// A small PNG of one colour as base64 text.
inline QString pngLogo(QRgb colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

inline Json routingModes(const char* splitDomain)
{
    Json modes = Json::object();
    modes["split_app"] = false;
    modes["split_domain"] = splitDomain;
    return modes;
}

class RoutingTest : public AppRouterTest {
protected:
    using Mode = FakeRunner::Mode;

    RoutingTest()
    {
        RemoteConfig::resetForTesting();
        openGate();
        router().go(QStringLiteral("/store"));
        settle();
        snackBarQueue().clear();
    }
    ~RoutingTest() override
    {
        m_page.reset();
        drain();
        snackBarQueue().clear();
        m_controller.reset();
        m_runner.reset();
        RemoteConfig::resetForTesting();
    }

    // The runner and the controller on fresh preferences; `splitDomain` is the
    // configuration's "split_domain", and the three preferences (when given) choose the
    // stored mode.
    void start(Mode mode, const char* splitDomain, std::optional<bool> global = std::nullopt,
               std::optional<bool> proxy = std::nullopt, std::optional<QString> filter = std::nullopt)
    {
        // The old page and controller go first; the controller before the runner.
        m_page.reset();
        m_controller.reset();
        m_runner.reset();
        drain();
        m_preferences = std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
        m_runner = std::make_unique<FakeRunner>(m_engine.hostMessenger(), mode);
        if (global)
            (void)runTask(m_clock, m_preferences->setBool(QStringLiteral("globalMode"), *global));
        if (proxy)
            (void)runTask(m_clock, m_preferences->setBool(QStringLiteral("proxyPreferred"), *proxy));
        if (filter)
            (void)runTask(m_clock, m_preferences->setString(QStringLiteral("splitModeFilter"), *filter));
        ConnectionController::Dependencies dependencies;
        dependencies.messenger = &m_engine.appMessenger();
        dependencies.preferences = m_preferences;
        dependencies.hasPacketTunnel = mode == Mode::PacketTunnel;
        dependencies.osVersionText = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        dependencies.publicIpServices = ConnectionController::PublicIpServices{};
        m_controller = std::make_shared<ConnectionController>(std::move(dependencies));
        m_controller->loadSplitCapabilities(routingModes(splitDomain));
    }
    // The split mode that filters by included domains, in helper mode, configurable.
    void startInIncludedSplitMode()
    {
        start(Mode::Helper, "dynamic", false, true, QStringLiteral("domain_included"));
        ASSERT_EQ(m_controller->modeName(), QStringLiteral("split_proxy_domain_included"));
    }

    RoutingModePageState& openPage()
    {
        RoutingModePageState::Dependencies dependencies;
        dependencies.preferences = m_preferences;
        dependencies.controller = m_controller;
        dependencies.analytics = [] { return serviceLocator().get<AnalyticsService>(); };
        dependencies.locale = &m_locale;
        dependencies.canOpen = [this](QString link) { return answerCanOpen(this, std::move(link)); };
        dependencies.logoRoutine = [this](QString path, RequestOptions options) {
            return answerLogo(&m_logos, std::move(path), std::move(options));
        };
        m_page = std::make_unique<RoutingModePageState>(pageContext(), std::move(dependencies));
        m_page->start();
        settle();
        return *m_page;
    }
    static QCoro::Task<bool> answerCanOpen(RoutingTest* self, QString link)
    {
        self->m_askedToOpen << link;
        co_return self->m_canOpen;
    }

    [[nodiscard]] SplitRoutingEditorState* editor() const
    {
        RoutingRulesPageState* section = m_page ? m_page->rulesSection() : nullptr;
        return section ? section->editor() : nullptr;
    }
    // A field of every row of a list of maps.
    [[nodiscard]] static QStringList column(const QVariantList& rows, const char* field)
    {
        QStringList values;
        for (const QVariant& row : rows)
            values << row.toMap().value(QString::fromLatin1(field)).toString();
        return values;
    }
    [[nodiscard]] QVariantMap modeRow(const QString& key) const
    {
        for (const QVariant& row : m_page->modeRows()) {
            if (row.toMap().value(QStringLiteral("key")).toString() == key)
                return row.toMap();
        }
        return {};
    }
    [[nodiscard]] MessageDialogState* dialog() const { return topDialogState<MessageDialogState>(); }
    [[nodiscard]] Json storedRules() const
    {
        return parseJsonOrNone(toUtf8String(m_preferences->getString(QStringLiteral("splitRouteRules")).value_or(QString())))
            .value_or(Json());
    }
    [[nodiscard]] QString tr(const char* key) const { return m_locale.translate(QString::fromLatin1(key)); }

    // Brings the tunnel up as the app sees it after a connection.
    void bringUp()
    {
        m_runner->setTunnelRunning(true);
        (void)runTask(m_clock, m_controller->refreshStatus(true));
        ASSERT_TRUE(m_controller->tunneled());
        m_runner->clearCalls();
    }
    void drain() { m_clock.runUntilIdle(200); }

    engine::Engine m_engine;
    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    std::unique_ptr<FakeRunner> m_runner;
    std::shared_ptr<ConnectionController> m_controller;
    LocaleModel m_locale;
    LogoService m_logos;
    bool m_canOpen = false;
    QStringList m_askedToOpen;
    std::unique_ptr<RoutingModePageState> m_page;
};

} // namespace velmor::app::testing
