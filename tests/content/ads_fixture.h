/*
 * Sets up what ad tests share and takes it down again. The constructor registers the services,
 * resets the process-wide singletons, builds the language and user models and only then sends the
 * router to its first page. Tests file records through `addAd`, which fills in missing fields and
 * passes them to the ad store, and read back the overlay's top ad or the recorded events. Pictures
 * come from a scripted cache in memory, so a test decides which addresses load and at what size.
 * Global pointers lead to objects the fixture owns, so the destructor unsets them before those
 * objects go.
 */
#pragma once
// The ads on the app's router and virtual time: a language model, a user model (no session:
// the class "anonymous"), recorded analytics, the ad store and the root overlay empty, and
// the image cache a recording one unless a test hands in another.
#include "app/account/model/user.h"
#include "app/account/model/user_model.h"
#include "app/content/model/ads/ad_store.h"
#include "app/content/screens/ads/ad_overlay.h"
#include "app/content/screens/ads/ad_view_state.h"
#include "app/content/screens/ads/root_overlay.h"
#include "app/foundation/config/config_seams.h"
#include "app/foundation/config/remote_config.h"
#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/services/service_locator.h"
#include "app/foundation/storage/preferences.h"
#include "app/foundation/storage/secure_store.h"
#include "app/foundation/transport/api_client.h"
#include "app/shell/html/cached_image.h"
#include "app/shell/router/shell_seams.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/fakes/fake_preference_store.h"
#include "tests/support/fakes/fake_secure_store.h"
#include "tests/support/run_task.h"
#include "velmor/engine/plugins/image_cache.h"

#include <QImage>
#include <QSize>
#include <QStringList>

#include <map>

namespace velmor::app::testing {

// Holds what it is told is cached; records every precache and look-up; loads a picture of
// the size given in `pictures` for its address, none for any other.
class ScriptedImageCache final : public engine::plugins::ImageCache {
public:
    // Addresses in the order they were asked for; repeats are kept, so a test can count them.
    QStringList precached;
    // Filled by the test alone: `precache` does not add to it, so an address stays uncached until
    // the test says otherwise.
    QStringList cached;
    std::map<QString, QSize> pictures;
    // Mutable because `isCached` is const and still has to count its calls.
    mutable int lookups = 0;

    // Records the request and answers false without fetching anything.
    QCoro::Task<bool> precache(QString url) override
    {
        precached << url;
        co_return false;
    }
    bool isCached(const QString& url) const override
    {
        ++lookups;
        return cached.contains(url);
    }
    QCoro::Task<std::shared_ptr<const QImage>> load(QString url, Progress /*progress*/,
                                                    QPointer<QObject> /*interest*/) override
    {
        // Stays null for an address that is not in `pictures`; that is how a test plays a picture
        // that cannot be loaded.
        std::shared_ptr<const QImage> picture;
        if (const auto it = pictures.find(url); it != pictures.end()) {
            auto drawn = std::make_shared<QImage>(it->second, QImage::Format_RGB32);
            // A new `QImage` holds uninitialised pixels, so it is filled to give the same picture
            // on each run.
            drawn->fill(Qt::darkCyan);
            picture = std::move(drawn);
        }
        co_return picture;
    }
};

class AdsTest : public AppRouterTest {
protected:
    AdsTest()
    {
        // The registrations come before `fromServiceLocator()` below, which builds the user
        // model's dependencies from the locator.
        serviceLocator().registerInstance<Preferences>(m_preferences);
        serviceLocator().registerInstance<SecureStore>(m_secure);
        serviceLocator().registerInstance<ApiClient>(std::make_shared<ApiClient>());
        // The configuration, the ad store and the overlay outlive a single test, so whatever an
        // earlier one left is dropped here.
        RemoteConfig::resetForTesting();
        AdStore::instance().resetForTesting();
        rootOverlay().clear();
        configSeams().setLanguage(QStringLiteral("en"));
        m_locale = std::make_unique<LocaleModel>();
        setAppLocaleModel(m_locale.get());
        // The shell translates through the language model, as the app root connects it.
        shellSeams().translate = [this](const QString& key, const std::optional<QString>& defaultText) {
            TranslateOptions options;
            options.defaultText = defaultText;
            return m_locale->translate(key, options);
        };
        shellSeams().fillPlaceholders = [](const QString& text, const PlaceholderValues& args) {
            return LocaleModel::fillPlaceholders(text, args);
        };
        UserModel::Dependencies dependencies = UserModel::fromServiceLocator();
        // No stored session is read, so the user stays signed out whatever the secure store holds.
        dependencies.loadStoredSession = false;
        m_user = std::make_unique<UserModel>(std::move(dependencies));
        setAppUserModel(m_user.get());
        // The global holds a plain pointer to a member. A test may replace it, and the destructor
        // sets it back to null.
        setContentImageCache(&m_cache);
        openGate();
        router().go(QStringLiteral("/"));
        settle();
    }
    // The overlay's entries go first, while the models they may use still exist. Each global
    // pointer is then cleared before its model is destroyed, so nothing can reach a dead object
    // through it.
    ~AdsTest() override
    {
        rootOverlay().clear();
        settle();
        AdStore::instance().resetForTesting();
        setContentImageCache(nullptr);
        setAppUserModel(nullptr);
        m_user.reset();
        setAppLocaleModel(nullptr);
        m_locale.reset();
        RemoteConfig::resetForTesting();
        configSeams().setLanguage(QStringLiteral("en"));
    }

    // A record for everyone, filed under `placement` in `language`; its stored record.
    AdRecordPtr addAd(const QString& placement, Json record, const QString& language = QStringLiteral("en"))
    {
        // The placement argument replaces any region in the record, so the look-up below searches
        // where the ad was filed.
        record["field_region"] = toUtf8String(placement);
        // Only missing fields get a default. A test that passes its own target or type keeps it,
        // for instance to hide an ad from the anonymous user.
        if (!record.contains("field_target"))
            record["field_target"] = "anonymous|guest|new|free|free_purchased|vip";
        if (!record.contains("field_type"))
            record["field_type"] = "text";
        AdStore::instance().takeRecord(language, record);
        // Reads back the last ad under the placement, as the store holds it. The result is null
        // when nothing is filed there, so a refused record shows up as null if the placement was
        // empty before.
        const auto& ads = AdStore::instance().adsByLanguage[language][placement];
        return ads.empty() ? nullptr : ads.back();
    }

    // Wraps the values in the "config" object, so tests pass only the inner keys.
    static void setConfig(Json values) { RemoteConfig::setConfigMap(Json{{"config", std::move(values)}}); }

    [[nodiscard]] std::vector<RecordedEvent> eventsNamed(const std::string& name) const
    {
        std::vector<RecordedEvent> found;
        for (const auto& event : m_analytics->events) {
            if (event.name == name)
                found.push_back(event);
        }
        return found;
    }
    // Accepts both integer widths and widens to 64 bits. A missing key and a value of another type
    // both give nullopt.
    [[nodiscard]] static std::optional<std::int64_t> number(const RecordedEvent& event, const std::string& key)
    {
        const auto* value = event.parameters.find(key);
        if (!value)
            return std::nullopt;
        if (const auto* n = value->getIf<std::int64_t>())
            return *n;
        if (const auto* n = value->getIf<std::int32_t>())
            return *n;
        return std::nullopt;
    }

    // The overlay's top entry's ad state; null when the overlay is empty.
    [[nodiscard]] static AdViewState* topOverlayAd()
    {
        const auto& entries = rootOverlay().entries();
        // The cast also gives null when the top entry belongs to something other than an ad.
        return entries.empty() ? nullptr : qobject_cast<AdViewState*>(entries.back()->state());
    }

    std::shared_ptr<Preferences> m_preferences =
        std::make_shared<Preferences>(std::make_shared<fakes::FakePreferenceStore>(), Preferences::Hooks{});
    // Declared before `m_secure`, whose initialiser opens a store from it.
    fakes::FakeSecureStorePlugin m_securePlugin;
    std::shared_ptr<SecureStore> m_secure = std::make_shared<SecureStore>(
        m_securePlugin.open(engine::plugins::SecureStoreOptions{}), AppCipher(QString::fromLatin1(QByteArray(32, 'k').toBase64())));
    std::unique_ptr<LocaleModel> m_locale;
    std::unique_ptr<UserModel> m_user;
    ScriptedImageCache m_cache;
};

} // namespace velmor::app::testing
