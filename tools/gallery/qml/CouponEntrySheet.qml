import QtQuick
import Velmor.App
import Velmor.Style

// The coupon entry on its own, where the store page's checkout row puts it.
Rectangle {
    property QtObject pageState: null
    color: Brand.backgroundColor

    CouponEntry {
        x: 20
        y: 40
        entryState: parent.pageState
    }
}
