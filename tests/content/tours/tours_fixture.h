#pragma once
// The tours on the app's router at "/" and virtual time, over the ads' fixture (a language
// model, a user model of the class "anonymous", preferences in memory, a recording image
// cache): the tour store empty, no tour showing, the root overlay empty.
#include "app/content/model/tours/tour_store.h"
#include "app/content/screens/tours/tour_overlay.h"
#include "app/content/screens/tours/tour_show.h"
#include "app/foundation/text/bounded_json.h"
#include "tests/content/ads_fixture.h"

namespace velmor::app::testing {

class ToursTest : public AdsTest {
protected:
    ToursTest() { TourStore::instance().resetForTesting(); }
    ~ToursTest() override
    {
        rootOverlay().clear();
        settle();
        TourStore::instance().resetForTesting();
    }

    // A tour for everyone with the given id and medias, filed under `screens`.
    static Json tour(const char* nid, const char* medias, const char* screens = "home", Json more = Json::object())
    {
        Json record{{"nid", nid},
                    {"field_medias", medias},
                    {"field_app_page", screens},
                    {"field_target", "anonymous|guest|new|free|free_purchased|vip"}};
        for (const auto& [key, value] : more.items())
            record[key] = value;
        return record;
    }
    static void take(const Json& record, const QString& language = QStringLiteral("en"))
    {
        TourStore::instance().takeRecord(language, record);
    }
    static void markReady()
    {
        if (!TourStore::instance().toursReady.isCompleted())
            TourStore::instance().toursReady.complete();
    }

    [[nodiscard]] QString seenText() const
    {
        return m_preferences->getString(QString::fromLatin1(kSeenToursKey)).value_or(QString());
    }
    void setSeenText(const QString& text)
    {
        ASSERT_TRUE(runTask(m_preferences->setString(QString::fromLatin1(kSeenToursKey), text)));
    }

    // The overlay's top entry's tour state; null when the overlay shows no tour on top.
    [[nodiscard]] static TourOverlayState* topTour()
    {
        const auto& entries = rootOverlay().entries();
        return entries.empty() ? nullptr : qobject_cast<TourOverlayState*>(entries.back()->state());
    }
    [[nodiscard]] static int tourEntries()
    {
        int count = 0;
        for (const auto& entry : rootOverlay().entries())
            count += qobject_cast<TourOverlayState*>(entry->state()) ? 1 : 0;
        return count;
    }
};

} // namespace velmor::app::testing
