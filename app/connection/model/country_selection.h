// The app-wide country choice: the country of the user's network as detected, whether the
// country follows the detection or was picked by hand, and the country code the node list
// is asked for. All three live in the preference "countryCode", read on first use:
// "<effective>_auto" while the country follows the detection, "<effective>_<detected>" when
// it was picked by hand.
#pragma once

#include "app/foundation/text/json.h"

#include <QString>

#include <functional>
#include <memory>

namespace velmor::app {

class AnalyticsService;
class ApiClient;
class GlobalStatus;
class Preferences;

class CountrySelection {
public:
    // Each lookup may answer null while its service is not there yet; the step that needs
    // it is then left out.
    struct Dependencies {
        std::function<std::shared_ptr<Preferences>()> preferences;
        std::function<std::shared_ptr<AnalyticsService>()> analytics;
        std::function<std::shared_ptr<ApiClient>()> apiClient;
        std::function<GlobalStatus*()> globalStatus;
        // Rebinds the views that show the country (the language model's listeners).
        std::function<void()> notifyViews;
    };
    // The lookups of the running app: the service locator, the global status, the app's
    // language model.
    [[nodiscard]] static Dependencies fromServiceLocator();

    explicit CountrySelection(Dependencies dependencies);

    [[nodiscard]] QString effectiveCountry();
    [[nodiscard]] bool autoCountry();
    [[nodiscard]] QString detectedCountry();

    // The country page's switch; storeCountryCode() writes it.
    void setAutoCountry(bool value);
    // The switch as the country page turns it: a change is stored, clears the hand-picked
    // country of the analytics defaults and of the status map, and rebinds the views; the
    // value in force already changes nothing.
    void setCountryAutomatic(bool value);
    // A newly detected country: followed in automatic mode, recorded beside the hand-picked
    // one otherwise. The same country again changes nothing.
    void setDetectedCountry(const QString& code);
    // The country the node list is asked for; a change forgets the node list's fetch time
    // in every language and rebinds the views.
    void setManualCountry(const QString& code);
    // Writes "countryCode" from the three values.
    void storeCountryCode();

private:
    void load();
    void setAnalyticsDefault(const char* key, Json value);
    void mergeStatus(const char* key, Json value);

    Dependencies m_dependencies;
    bool m_loaded = false;
    QString m_effective;
    bool m_auto = true;
    QString m_detected;
};

// Whether a remote country list ("ALL", or two-letter codes joined by "|", in any case)
// names `countryCode`: it holds "ALL" or the code. Empty pieces name nothing, so an absent or
// empty list names no country, and an unknown (empty) code is named only by "ALL".
[[nodiscard]] bool countryListNames(const QString& list, const QString& countryCode);

// The process's selection; by default one over the service locator's services.
[[nodiscard]] CountrySelection& countrySelection();
// Replaces it (tests); null brings back the default.
void setCountrySelection(std::shared_ptr<CountrySelection> selection);

} // namespace velmor::app
