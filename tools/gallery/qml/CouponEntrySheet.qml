import QtQuick
import Velmor.App
import Velmor.Style

// The coupon entry on its own, where the store page's checkout row puts it.
Rectangle {
    property QtObject pageState: null
    // The checkout panel is light in both looks.
    color: Brand.surfaceColor

    CouponEntry {
        x: 20
        y: 40
        entryState: parent.pageState
    }
}
