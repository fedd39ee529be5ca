#pragma once
// The texts of the coupon centre's card of one store credit: the number, the plan, the
// status badge and the date line under it.
#include "app/store/records/store_credit.h"
#include "app/store/screens/my_plans_page_state.h"

#include <QString>
#include <QVariantMap>

namespace velmor::app {

struct StoreCreditCardTexts {
    QString number;
    QString planName;
    // "yyyy-MM-dd" of the redeem time of a used credit, else of its expiration date; empty
    // when that date is absent.
    QString date;
    // The date in its state's line; empty with no date.
    QString dateLine;
    QString badge;
    // The badge of a credit still to redeem wears the accent colour; others are grey.
    bool enabled = false;
};

[[nodiscard]] StoreCreditCardTexts storeCreditCard(const StoreCredit& credit, const TranslateFirst& translate);
[[nodiscard]] QVariantMap storeCreditCardMap(const StoreCreditCardTexts& card);

} // namespace velmor::app
