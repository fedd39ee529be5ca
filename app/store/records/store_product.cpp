/*
 * Converts the product details of either store into the one product record a plan carries. The
 * variant's kind picks the converter, which takes identity and prices from the store, falls back
 * to the plan for a missing title, and fills the subscription period only when the details give
 * one. Both converters share the same price formatting.
 */
#include "app/store/records/store_product.h"

#include "app/foundation/l10n/localized_value.h"
#include "app/foundation/text/json_writer.h"
#include "app/foundation/text/number_parse.h"
#include "app/store/records/plan.h"
#include "app/store/records/record_fields.h"

namespace velmor::app {

namespace {

bool isLatinLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

QString titleOr(const QString& title, const Plan& plan)
{
    return title.isEmpty() ? plan.displayName() : title;
}

StoreProduct fromAppStore(const Plan& plan, const AppStoreProductDetails& details)
{
    StoreProduct product;
    product.id = details.productIdentifier;
    product.name = titleOr(details.localizedTitle, plan);
    product.displayPrice = storeDisplayPrice(details.displayPrice, details.currencySymbol);
    // The App Store price arrives as text, so one that does not parse is reported as 0 instead of
    // stopping the conversion.
    product.priceText = storePriceText(plan.rmb, details.currencyCode, parseReal(details.price).value_or(0.0));
    // The group identifier alone makes this a subscription; a period without a group is ignored,
    // and a group without a period leaves the period fields unset.
    if (details.subscriptionGroupIdentifier) {
        product.isSubscription = true;
        if (details.subscriptionPeriod) {
            product.periodUnits = details.subscriptionPeriod->numberOfUnits;
            product.periodUnit = details.subscriptionPeriod->unit;
        }
    }
    return product;
}

StoreProduct fromGooglePlay(const Plan& plan, const GooglePlayProductDetails& details)
{
    StoreProduct product;
    product.id = details.productId;
    product.name = titleOr(details.name, plan);
    product.displayPrice = storeDisplayPrice(details.displayPrice, details.currencySymbol);
    product.priceText = storePriceText(plan.rmb, details.currencyCode, details.rawPrice);
    if (details.isSubscription) {
        product.isSubscription = true;
        const auto index = details.subscriptionIndex;
        // The index comes from the store's details, so it is checked against the offers. Without a
        // matching offer or phase the product is still a subscription, only with no period.
        if (index && *index < details.subscriptionOffers.size()) {
            const auto& phases = details.subscriptionOffers[*index].pricingPhases;
            if (!phases.empty()) {
                // Only the first pricing phase of the offer is read.
                product.periodUnits = phases.front().billingCycleCount;
                product.periodUnit = phases.front().billingPeriod;
            }
        }
    }
    return product;
}

} // namespace

QString storeDisplayPrice(const QString& formatted, const QString& currencySymbol)
{
    if (currencySymbol.size() <= 3)
        return formatted;
    qsizetype letters = 0;
    // For the price "ABCD 9.99" with the symbol "ABCD" the run stops at the blank after 4 letters,
    // giving "ABCD", a line break and " 9.99".
    while (letters < formatted.size() && isLatinLetter(formatted.at(letters)))
        ++letters;
    if (letters == 0)
        return formatted;
    return formatted.left(letters) + QLatin1Char('\n') + formatted.mid(letters);
}

QString storePriceText(qint64 rmb, const QString& currencyCode, double storePrice)
{
    // For rmb 18, "USD" and 2.5 this is 250, and the text becomes {"rmb": 18, "usd": 250}. A price
    // that yields no whole number counts as 0.
    const qint64 hundredths = store_fields::whole(storePrice * 100).value_or(0);
    // Only the currency code goes through the JSON writer, for its quotes and escapes; the rest is
    // joined by hand to keep the blanks after colons and commas.
    const std::string code = writeCompactJson(Json(toUtf8String(currencyCode.toLower())));
    return QStringLiteral("{\"rmb\": ") + QString::number(rmb) + QStringLiteral(", ") + toQString(code)
        + QStringLiteral(": ") + QString::number(hundredths) + QLatin1Char('}');
}

void Plan::attachStoreProduct(Plan& plan, const ProductDetails& details)
{
    // Details of an unknown kind match neither branch and leave the plan's product as it was.
    if (const auto* appStore = std::get_if<AppStoreProductDetails>(&details))
        plan.storeProduct = fromAppStore(plan, *appStore);
    else if (const auto* googlePlay = std::get_if<GooglePlayProductDetails>(&details))
        plan.storeProduct = fromGooglePlay(plan, *googlePlay);
}

} // namespace velmor::app
