#pragma once
// One purchasable plan with its prices, as a plans reply sends it. Filled from one item of
// the reply's "prices" list; filling never fails.
#include "app/foundation/text/json.h"
#include "app/store/records/store_product.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velmor::app {

// The identity the store product ids of a plan are looked up by.
struct StoreIdentity {
    QString channel;
    QString bundleId;
};

struct Plan {
    std::optional<QString> id;
    std::optional<QString> pid;
    // "vip" marks a vip plan, anything else is regular.
    std::optional<QString> type;
    // "point" marks a plan bought with points.
    std::optional<QString> method;
    double weight = 100.0;
    // The price map as sent: "rmb", "rmb_display", per-currency prices, "points" ...
    Json price = Json::object();
    // Hundredths of CNY.
    qint64 rmb = 0;
    qint64 rmbDisplay = 0;
    // Minutes, bonus included.
    qint64 time = 0;
    // The advertised minutes.
    qint64 timeDisplay = 0;
    qint64 bonusTime = 0;
    bool showDiscountRate = false;
    bool showUnitPrice = false;
    bool popular = false;
    bool recommended = false;
    qint64 flow = 0;
    // Devices included.
    qint64 link = 0;
    // A text or a map from language code to text; null when absent.
    Json name;
    std::optional<QString> desc;
    // The store product ids read from desc (store builds only), each once, in order.
    QStringList productIds;
    std::optional<StoreProduct> storeProduct;

    // Reads the store product ids when AppContext says this is a store build.
    [[nodiscard]] static Plan fromJson(const Json& map);
    // Reads them under `store` when one is given.
    [[nodiscard]] static Plan fromJson(const Json& map, const std::optional<StoreIdentity>& store);

    // The 18 entries in their fixed order; type, productIds and storeProduct are not written.
    [[nodiscard]] Json toJson() const;
    // The name for the current language.
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] bool isVip() const { return type == QLatin1String("vip"); }

    // Replaces the attached product with one made from `details`; details of no known kind
    // leave it as it is.
    static void attachStoreProduct(Plan& plan, const ProductDetails& details);

    // Plans are equal when their ids are (two plans without id are equal).
    friend bool operator==(const Plan& a, const Plan& b) { return a.id == b.id; }
};

// The store product ids of a desc text: the list under "<channel>::<bundle id>", else
// under the bundle id, else under the channel, each item's text form once. Empty when
// desc is not a JSON object or holds no such list; an absent desc reads as "{}".
[[nodiscard]] QStringList storeProductIds(const std::optional<QString>& desc, const StoreIdentity& store);

} // namespace velmor::app
