import QtQuick
import QtQuick.Controls
import Velmor.Style

// One coupon: the discount in an accent-tinted box, the code, description, minimum order
// and date beside it, and the use button (or the grey used label) at the end. A used
// coupon is drawn at half opacity.
Item {
    id: row
    objectName: "couponRow"

    // {discount, discountHead, discountTail, multiLine, code, description, minimumSpend,
    //  dateLine, actionLabel, usable}
    property var coupon: ({})
    signal used()

    readonly property bool usable: coupon.usable === true
    // A used or expired coupon is drawn faded, as a control that no longer acts.
    enabled: usable
    opacity: usable ? 1.0 : 0.5
    implicitHeight: Math.max(box.height, details.implicitHeight) + 16

    Rectangle {
        id: box
        objectName: "couponDiscountBox"
        // A long discount wraps inside the box rather than push the code and the date off
        // the row.
        readonly property real textRoom: Math.max(64, row.width * 0.28) - 12
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(64, discountColumn.implicitWidth + 12)
        height: Math.max(64, discountColumn.implicitHeight + 12)
        radius: 8
        color: Qt.rgba(Brand.accentColor.r, Brand.accentColor.g, Brand.accentColor.b, 0.15)

        Column {
            id: discountColumn
            anchors.centerIn: parent
            // A long amount is set smaller, then wraps between its digit groups (the row's
            // texts mark where), before anything is cut.
            Text {
                objectName: "couponDiscountHead"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, box.textRoom)
                text: row.coupon.multiLine ? row.coupon.discountHead : (row.coupon.discount || "")
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                font.family: Brand.fontFamily
                font.pixelSize: row.coupon.multiLine && text.length <= 8 ? 20 : 14
                font.bold: true
                color: Brand.foregroundColor
            }
            Text {
                objectName: "couponDiscountTail"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: row.coupon.multiLine === true
                width: Math.min(implicitWidth, box.textRoom)
                text: row.coupon.discountTail || ""
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                font.family: Brand.fontFamily
                font.pixelSize: 13
                color: Brand.foregroundColor
            }
        }
    }

    Column {
        id: details
        anchors.left: box.right
        anchors.leftMargin: 12
        anchors.right: action.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "couponCode"
            width: parent.width
            text: row.coupon.code || ""
            elide: Text.ElideRight
            font.family: Brand.fontFamily
            font.pixelSize: 16
            font.bold: true
            color: Brand.foregroundColor
        }
        Text {
            objectName: "couponDescription"
            width: parent.width
            visible: text !== ""
            text: row.coupon.description || ""
            wrapMode: Text.Wrap
            font.family: Brand.fontFamily
            font.pixelSize: 12
            color: Brand.secondaryTextColor
        }
        Text {
            objectName: "couponMinimum"
            width: parent.width
            visible: text !== ""
            text: row.coupon.minimumSpend || ""
            wrapMode: Text.Wrap
            font.family: Brand.fontFamily
            font.pixelSize: 12
            color: Brand.secondaryTextColor
        }
        Text {
            objectName: "couponDate"
            width: parent.width
            visible: text !== ""
            text: row.coupon.dateLine || ""
            font.family: Brand.fontFamily
            font.pixelSize: 12
            color: Brand.secondaryTextColor
        }
    }

    Item {
        id: action
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: row.usable ? useButton.implicitWidth : usedLabel.implicitWidth
        height: row.usable ? useButton.implicitHeight : usedLabel.implicitHeight

        Button {
            id: useButton
            objectName: "couponUseButton"
            visible: row.usable
            onClicked: row.used()
            contentItem: Text {
                text: row.coupon.actionLabel || ""
                font.family: Brand.fontFamily
                font.pixelSize: 13
                font.bold: true
                color: Brand.onAccentTextColor
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: 32
                radius: 16
                color: Brand.accentColor
            }
        }
        Text {
            id: usedLabel
            objectName: "couponUsedLabel"
            visible: !row.usable
            text: row.coupon.actionLabel || ""
            font.family: Brand.fontFamily
            font.pixelSize: 13
            color: Brand.secondaryTextColor
        }
    }
}
