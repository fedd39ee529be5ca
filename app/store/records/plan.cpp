/*
 * Reads a plan from one item of a reply, looks up its store product ids and writes it as JSON. The
 * price arrives as JSON text and decides whether most other fields are read at all. toJson writes
 * the price as a nested object, which fromJson does not accept, so its output is not a form to
 * fill a plan from.
 */
#include "app/store/records/plan.h"

#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/text/bounded_json.h"
#include "app/foundation/text/text_form.h"
#include "app/store/records/record_fields.h"

namespace velmor::app {

namespace fields = store_fields;

Plan Plan::fromJson(const Json& map, const std::optional<StoreIdentity>& store)
{
    Plan plan;
    plan.id = fields::text(map, "id");
    // The upper-case key is tried only when "id" is absent or null.
    if (!plan.id)
        plan.id = fields::text(map, "ID");
    plan.pid = fields::text(map, "pid");
    plan.type = fields::text(map, "type");
    plan.method = fields::text(map, "method");
    plan.weight = fields::real(map, "weight").value_or(100.0);

    // The price map opens the rest of the filling: when it cannot be read, every later
    // field keeps its default.
    std::optional<Json> price = fields::objectText(map, "price", fields::NullValue::IsAbsent);
    // A missing or null price counts as an empty map, so the block still runs: the prices become 0
    // and the flags false, while name, time and desc are read. Only a price of the wrong form
    // skips it.
    if (price) {
        plan.price = std::move(*price);
        plan.rmb = fields::number(plan.price, "rmb");
        plan.rmbDisplay = fields::number(plan.price, "rmb_display");
        plan.time = fields::number(map, "time");
        plan.timeDisplay = fields::number(plan.price, "time_display");
        // The total comes from the plan's map, the advertised part from the price map: 44,640
        // minus 43,200 gives 1,440 bonus minutes. Without "time_display" the whole time counts as
        // bonus.
        plan.bonusTime = plan.time - plan.timeDisplay;
        plan.showDiscountRate = fields::truth(plan.price, "show_discount_rate");
        plan.showUnitPrice = fields::truth(plan.price, "show_unit_price");
        plan.popular = fields::truth(plan.price, "popular");
        plan.recommended = fields::truth(plan.price, "recommended");
        plan.flow = fields::number(map, "flow");
        plan.link = fields::number(map, "link");
        plan.name = fields::name(map, "name");
        plan.desc = fields::text(map, "desc");
    }

    // Runs after the block because it needs desc. When the price was unreadable, desc is still
    // absent and the ids come out empty.
    if (store)
        plan.productIds = storeProductIds(plan.desc, *store);
    return plan;
}

Json Plan::toJson() const
{
    Json map = Json::object();
    map["id"] = optionalText(id);
    map["pid"] = optionalText(pid);
    map["name"] = name;
    map["weight"] = weight;
    map["price"] = price;
    map["method"] = optionalText(method);
    map["rmb"] = rmb;
    map["rmb_display"] = rmbDisplay;
    map["time_display"] = timeDisplay;
    map["show_discount_rate"] = showDiscountRate;
    map["show_unit_price"] = showUnitPrice;
    map["popular"] = popular;
    map["recommended"] = recommended;
    map["time"] = time;
    map["bonusTime"] = bonusTime;
    map["flow"] = flow;
    map["link"] = link;
    map["desc"] = optionalText(desc);
    return map;
}

QString Plan::displayName() const
{
    return localizedValue(name);
}

QStringList storeProductIds(const std::optional<QString>& desc, const StoreIdentity& store)
{
    const std::optional<Json> decoded = parseJsonOrNone(toUtf8String(desc.value_or(QStringLiteral("{}"))));
    if (!decoded || !decoded->is_object())
        return {};
    const Json* list = nullptr;
    // Goes from the most specific key to the least: for channel "a" and bundle "b" that is "a::b",
    // "b", "a". The first key holding an array wins, even an empty one; a key with another kind of
    // value is passed over.
    for (const QString& key : {store.channel + QStringLiteral("::") + store.bundleId, store.bundleId, store.channel}) {
        const auto it = decoded->find(toUtf8String(key));
        if (it != decoded->end() && it->is_array()) {
            // Points into decoded, which has to stay alive and unchanged until the ids are
            // collected.
            list = &*it;
            break;
        }
    }
    QStringList ids;
    if (!list)
        return ids;
    for (const Json& item : *list) {
        const QString id = textForm(item);
        // The first occurrence sets the position: a, b, a gives a, b.
        if (!ids.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace velmor::app
