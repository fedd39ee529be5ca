#pragma once
// The shop popup: the configuration's "shop_popup" text, shown each time the store page has
// been set up (it keeps no count), before the store takes a coupon handed in from outside.
// The store page calls it with a small host contract; the host's callbacks guard their own
// page, since the popup outlives neither the page's dialog nor its wait.
#include "app/shell/router/navigator.h"

#include <QCoroTask>

#include <functional>

namespace velmor::app {

struct ShopPopupHost {
    // The store page is still shown.
    std::function<bool()> shown;
    // StorePageState.applyPendingCoupon: the coupon handed in from outside goes into the
    // coupon field and is checked.
    std::function<void()> applyPendingCoupon;
    // Where the dialog opens; none: the root navigator's.
    std::function<NavigationContext()> context;
};

// Without a text the coupon step runs at once. With the page gone before the dialog opens
// nothing is shown and the coupon step is skipped; otherwise the coupon step follows the
// dialog however it closed.
QCoro::Task<void> showShopPopup(ShopPopupHost host);

} // namespace velmor::app
