import QtQuick
import QtQuick.Controls
import Velmor.Content
import Velmor.Menus
import Velmor.Shell
import Velmor.Style

// The questions page: a progress ring while loading; then the help-site button, the empty
// text with "refresh", and each category's heading with its expandable questions.
ScreenAppBar {
    id: page
    objectName: "faqPage"

    property QtObject pageState: null
    readonly property bool hasState: pageState !== null

    titleText: hasState ? pageState.title : ""
    scrollTarget: flick

    ProgressRing {
        objectName: "faq_loading"
        anchors.centerIn: parent
        width: 36
        height: 36
        visible: page.hasState && page.pageState.loading
    }

    Flickable {
        id: flick
        objectName: "faqList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true
        visible: page.hasState && !page.pageState.loading

        Column {
            id: content
            width: flick.width

            BrandButton {
                objectName: "faq_more"
                width: parent.width
                visible: page.hasState && page.pageState.moreShown
                text: page.hasState ? page.pageState.moreLabel : ""
                onClicked: page.pageState.openMore()
            }

            Column {
                objectName: "faq_empty"
                width: parent.width
                visible: page.hasState && page.pageState.empty
                spacing: 12
                topPadding: 24
                Text {
                    objectName: "faq_empty_text"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: page.hasState ? page.pageState.emptyText : ""
                    font.family: Brand.fontFamily
                    font.pixelSize: 16
                    color: Brand.foregroundColor
                    wrapMode: Text.Wrap
                }
                BrandButton {
                    objectName: "faq_refresh"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.hasState ? page.pageState.refreshLabel : ""
                    onClicked: page.pageState.refresh()
                }
            }

            Repeater {
                model: page.hasState ? page.pageState.groups : []
                delegate: Column {
                    id: group
                    required property var modelData
                    required property int index
                    objectName: "faq_group_" + index
                    width: content.width

                    HtmlContentView {
                        objectName: "faq_heading_" + group.index
                        width: parent.width
                        html: group.modelData.category
                        styleOverrides: page.pageState.headingStyle
                    }

                    Repeater {
                        model: group.modelData.entries
                        delegate: Column {
                            id: question
                            required property var modelData
                            required property int index
                            objectName: "faq_question_" + group.index + "_" + index
                            width: group.width
                            // Opening or closing this question changes it alone.
                            property bool expanded: modelData.expanded
                            Connections {
                                target: page.pageState
                                function onExpandedChanged(groupIndex, entryIndex, value) {
                                    if (groupIndex === group.index && entryIndex === question.index)
                                        question.expanded = value
                                }
                            }

                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Brand.secondaryColor
                                opacity: 0.3
                            }
                            ItemDelegate {
                                objectName: "faq_tile_" + group.index + "_" + question.index
                                width: parent.width
                                onClicked: page.pageState.setExpanded(group.index, question.index,
                                                                      !question.expanded)
                                // The page's own ground shows through, as the title's colour
                                // expects; a press shades it a little.
                                background: Rectangle {
                                    color: Brand.foregroundColor
                                    opacity: parent.down ? 0.12 : 0
                                }
                                contentItem: Row {
                                    spacing: 8
                                    // A long title is laid out in parts, as a long answer is.
                                    PlainTextView {
                                        objectName: "faq_title_" + group.index + "_" + question.index
                                        width: parent.parent.width - 56
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: question.modelData.title
                                        font.family: Brand.fontFamily
                                        font.pixelSize: 16
                                        color: Brand.foregroundColor
                                        partName: "faq_title_part"
                                    }
                                    MaterialIcon {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: question.expanded ? "expand_less" : "expand_more"
                                        color: Brand.secondaryColor
                                    }
                                }
                            }
                            Rectangle {
                                objectName: "faq_answer_" + group.index + "_" + question.index
                                width: parent.width
                                visible: question.expanded
                                height: visible ? answerColumn.implicitHeight : 0
                                color: "#0D000000"

                                Column {
                                    id: answerColumn
                                    width: parent.width
                                    bottomPadding: 8

                                    HtmlContentView {
                                        objectName: "faq_answer_html_" + group.index + "_" + question.index
                                        width: parent.width
                                        html: question.expanded ? question.modelData.answer : ""
                                        styleOverrides: page.pageState.answerStyle
                                    }
                                    Repeater {
                                        model: question.modelData.links
                                        delegate: BrandButton {
                                            required property var modelData
                                            required property int index
                                            objectName: "faq_link_" + group.index + "_" + question.index + "_" + index
                                            anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                                            labelSize: 16
                                            text: modelData.title
                                            onClicked: page.pageState.openLink(group.index, question.index, index)
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Item { width: 1; height: 20 }
                }
            }
        }
    }
}
