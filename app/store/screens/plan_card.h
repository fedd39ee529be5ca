#pragma once
// What a plan card shows: the price figures of one plan (list price, discount, days, price
// per day) and the card's texts, colours and flags in each of the three card designs. Pure
// apart from the translations; the card views only lay these out.
#include "app/shell/style/brand_style.h"
#include "app/store/records/plan.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace velmor::app {

enum class PlanCardDesign { Standard, Picture, Header };

// 1 the picture card, 2 the header card, anything else the standard card.
[[nodiscard]] PlanCardDesign planCardDesign(int planCardStyle);
[[nodiscard]] QString planCardDesignName(PlanCardDesign design);

// The price before the discount: none without a price map or without its "rmb"; the map's
// "rmb_display" in yuan when it holds one (0 when that does not read as a number);
// otherwise the price scaled by rmb_display / rmb (a missing rmb_display counting 0) when
// rmb is not 0; otherwise none.
[[nodiscard]] std::optional<double> listPrice(const Plan& plan);
// The store product's display price in product mode when there is one; otherwise the
// list price formatted (the plan's own price when it has no list price).
[[nodiscard]] QString listPriceText(const Plan& plan, bool productMode);
[[nodiscard]] bool hasPlanDiscount(const Plan& plan, bool productMode);
// (list - price) * 100 / list, rounded half away from zero; 0 without a list price.
[[nodiscard]] int discountPercent(const Plan& plan);
// What is left to pay in tenths ("5" for 50 % off, "5.5" for 45 %): (100 - percent) / 10
// with at most one decimal.
[[nodiscard]] QString remainingTenthsText(int percent);
// The periods a plan runs: a subscription product's period count in product mode, else
// its whole days.
[[nodiscard]] qint64 periodCount(const Plan& plan, bool productMode);
// The period unit of the count: a subscription product's unit in product mode ("day" when
// it has none), else "day".
[[nodiscard]] QString periodUnit(const Plan& plan, bool productMode);
// The price of one period; the empty text when the plan runs no whole period, so that
// nothing is divided by zero.
[[nodiscard]] QString unitPriceText(const Plan& plan, qint64 count);

// The values one card is drawn from, as its view reads them: design, selected, texts
// (name, price, listPrice, discountRate, duration, bonusDays, bonus, unitPrice, devices,
// data, ribbon), what is shown (showListPrice, showDiscountRate, showBonus, showUnitPrice,
// showRibbon), colours (accent, ribbonColor, headerColor), index, vipTab,
// id, pid and the badge template.
[[nodiscard]] QVariantMap planCardFor(const BrandStyle& style, int index, bool vipTab, const Plan& plan,
                                      const std::optional<Plan>& selected, bool productMode);
// The same in a given design, whatever the style carries.
[[nodiscard]] QVariantMap planCardFor(PlanCardDesign design, const BrandStyle& style, int index, bool vipTab,
                                      const Plan& plan, const std::optional<Plan>& selected, bool productMode);

} // namespace velmor::app
