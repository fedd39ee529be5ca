/*
 * Builds the texts of one store credit's card, then packs them into a variant map under fixed
 * keys. The wording depends on whether the credit is used and enabled and on its state text; the
 * map function copies the finished values and decides nothing.
 */
#include "app/store/screens/store_credit_card.h"

#include "app/foundation/l10n/localized_value.h"

namespace velmor::app {

StoreCreditCardTexts storeCreditCard(const StoreCredit& credit, const TranslateFirst& translate)
{
    // l10n-keys: store_credit_redeemed_date, redeemed_date, store_credit_expiration_date, expiration_date
    // l10n-keys: store_credit_unused_label, unused
    StoreCreditCardTexts card;
    card.number = credit.number;
    card.planName = localizedValue(credit.planName);
    const std::optional<DateTime>& date = credit.isUsed() ? credit.redeemTime : credit.expirationDate;
    card.date = date ? dateText(*date) : QString();
    // Keys run from the most specific to the most general. A state of "expired" gives
    // store_credit_expired_expiration_date first, then the two shared expiration keys.
    const QStringList dateKeys =
        credit.isUsed()
            ? QStringList{QStringLiteral("store_credit_redeemed_date"), QStringLiteral("redeemed_date")}
            : QStringList{QStringLiteral("store_credit_") + credit.state + QStringLiteral("_expiration_date"),
                          QStringLiteral("store_credit_expiration_date"), QStringLiteral("expiration_date")};
    // Without a date the line stays empty, so no sentence appears with a gap in it.
    if (!card.date.isEmpty()) {
        PlaceholderValues args;
        args.insert(QStringLiteral("date"), card.date);
        card.dateLine = translate(dateKeys, args);
    }
    card.enabled = credit.isEnabled();
    // For a credit that is not enabled, the bare state text is the last key.
    card.badge = card.enabled ? translate({QStringLiteral("store_credit_unused_label"), QStringLiteral("unused")}, {})
                              : translate({QStringLiteral("store_credit_") + credit.state + QStringLiteral("_label"),
                                           credit.state},
                                          {});
    return card;
}

QVariantMap storeCreditCardMap(const StoreCreditCardTexts& card)
{
    return QVariantMap{
        {QStringLiteral("number"), card.number},
        {QStringLiteral("planName"), card.planName},
        {QStringLiteral("date"), card.date},
        {QStringLiteral("dateLine"), card.dateLine},
        {QStringLiteral("badge"), card.badge},
        {QStringLiteral("enabled"), card.enabled},
    };
}

} // namespace velmor::app
