// A fresh process for the remote configuration: an API client, a secure store and
// preferences in the service locator (in memory), hooks that record what the apply step
// starts, and every process-wide table reset before and after.
#pragma once

#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/transport/api_client.h"
#include "app/foundation/transport/api_hosts.h"
#include "app/foundation/transport/transport_translation.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/qstring_printer.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <ostream>

namespace velmor::app {

inline const QString kTestAppKey = QStringLiteral("AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=");

// Tests derive from this and read m_started to learn which loads ran and in what order. The
// default member initialisers run before the constructor body, so the client, the store and the
// preferences exist when they are registered. The destructor body runs while the members are still
// alive, so the hooks that capture this fixture are dropped before the data they use.
class ConfigTest : public ::testing::Test {
protected:
    ConfigTest()
    {
        // Must come first: it empties the service locator and the hooks that the rest of the
        // constructor fills, and clears what an earlier test left.
        resetProcess();
        // The identity the app context hands the request routine at start-up.
        m_client->context().identity = [] {
            return ApiClient::Identity{QStringLiteral("brello"), QStringLiteral("1.2.3"), QStringLiteral("device-1"),
                                       QStringLiteral("seo")};
        };
        serviceLocator().registerInstance<ApiClient>(m_client);
        serviceLocator().registerInstance<SecureStore>(m_secureStore);
        serviceLocator().registerInstance<Preferences>(m_preferences);
        // Reads m_identity at the time of the call, so a test can change the member after
        // construction and the configuration code sees the new values.
        configSeams().identity = [this] { return m_identity; };
        recordSeams();
    }
    ~ConfigTest() override { resetProcess(); }

    // Used on both sides of a test. Resetting the seams and the locator also drops the lambdas and
    // shared pointers that belong to the fixture, so a later test cannot reach them.
    static void resetProcess()
    {
        RemoteConfig::resetForTesting();
        resetConfigSeams();
        ApiHosts::resetForTesting();
        serviceLocator().resetForTesting();
        setTransportTranslator({});
    }

    // Every hook of the apply step writes its name (and language) to m_started.
    void recordSeams()
    {
        ConfigSeams& seams = configSeams();
        seams.loadSplitCapabilities = [this] { m_started << QStringLiteral("splitCapabilities"); };
        seams.loadInternetTestConfig = [this] { m_started << QStringLiteral("internetTest"); };
        seams.loadRemoteMenus = [this] { m_started << QStringLiteral("menus"); };
        // The language becomes part of the entry, so "inAppMessages:en" and
        // "inAppMessages:zh_hans" are told apart; the timeout is ignored.
        seams.fetchInAppMessages = [this](const QString& language, OptionalTimeout) {
            m_started << QStringLiteral("inAppMessages:") + language;
        };
        seams.loadRemoteTranslations = [this](const QString& language, OptionalTimeout) {
            m_started << QStringLiteral("translations:") + language;
        };
        seams.loadNodeRegions = [this](const QString& language, OptionalTimeout) {
            m_started << QStringLiteral("regions:") + language;
        };
        // This hook takes the timeout first and the language second, the reverse of the three
        // above.
        seams.loadTours = [this](OptionalTimeout, const QString& language) {
            m_started << QStringLiteral("tours:") + language;
        };
        seams.notifyLocaleListeners = [this] { m_started << QStringLiteral("notify"); };
        // Both lists go into one entry, with "-" for an absent one: domains "a|b" without needles
        // give "hosts:a|b/-". An empty list that is present stays distinct from an absent one.
        seams.mergeHostLists = [this](const std::optional<QString>& domains, const std::optional<QString>& needles) {
            m_started << QStringLiteral("hosts:") + domains.value_or(QStringLiteral("-")) + QStringLiteral("/")
                    + needles.value_or(QStringLiteral("-"));
        };
        seams.clearFailedAdUnits = [this] { m_started << QStringLiteral("clearAdUnits"); };
    }

    [[nodiscard]] static Json parse(const char* text) { return Json::parse(text); }

    // Starts with the defaults of AppIdentityView. It is separate from the identity given to the
    // API client, so changing it leaves the client's requests alone.
    AppIdentityView m_identity;
    QStringList m_started;
    std::shared_ptr<ApiClient> m_client = std::make_shared<ApiClient>();
    // Declared before the store because open() receives its address; members are initialised in
    // declaration order and destroyed in reverse, so the plugin also outlives the fixture's own
    // hold on the store.
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secureStore =
        SecureStore::open(&m_securePlugin, secureStoreOptions(QStringLiteral("brello")), AppCipher(kTestAppKey));
    // Comes before m_preferences, whose initialiser takes it.
    std::shared_ptr<fakes::FakePreferenceStore> m_preferenceStore = std::make_shared<fakes::FakePreferenceStore>();
    std::shared_ptr<Preferences> m_preferences = std::make_shared<Preferences>(m_preferenceStore, Preferences::Hooks{});
};

} // namespace velmor::app
