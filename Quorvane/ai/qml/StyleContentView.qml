import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Style page: one writing style per kind of application. page is a StyleContentModel.
Rectangle {
    id: root
    objectName: "styleContentView"
    required property var page

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    readonly property color accent: Theme.brandPrimary
    color: Theme.warmBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 64
            Layout.rightMargin: 64
            Layout.bottomMargin: 16
            spacing: 4
            Text { text: qsTr("Style"); font: Theme.font("Outfit-Bold", Theme.fontSize.title) }
            Text {
                text: qsTr("Customize formatting for different apps")
                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                color: root.secondary
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            Item {
                width: scroll.availableWidth
                implicitHeight: card.implicitHeight + 32

                Rectangle {
                    id: card
                    x: 64
                    y: 8
                    width: parent.width - 128
                    implicitHeight: cardColumn.implicitHeight
                    radius: Theme.cornerRadius.large
                    color: "white"
                    clip: true

                    ColumnLayout {
                        id: cardColumn
                        width: parent.width
                        spacing: 0

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Repeater {
                                model: root.page.contextLabels
                                delegate: Item {
                                    id: tab
                                    required property string modelData
                                    required property int index
                                    readonly property bool selected: index === root.page.selectedContext
                                    objectName: "contextTab" + index
                                    Layout.fillWidth: true
                                    Layout.preferredWidth: 1
                                    implicitHeight: tabLabel.implicitHeight + 32
                                    // The card's clip is square, so the outer tabs' tint rounds its outer top
                                    // corner with the card itself: a rounded rectangle that reaches past the
                                    // tab's inner side and bottom, cut back to the tab.
                                    Item {
                                        anchors.fill: parent
                                        clip: true
                                        Rectangle {
                                            objectName: "tabTint"
                                            readonly property bool first: tab.index === 0
                                            readonly property bool last: tab.index === root.page.contextLabels.length - 1
                                            readonly property real outerRadius: first || last ? card.radius : 0
                                            x: last ? -outerRadius : 0
                                            width: parent.width + outerRadius
                                            height: parent.height + outerRadius
                                            radius: outerRadius
                                            color: tab.selected ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.1) : "transparent"
                                            Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                                        }
                                    }
                                    Text {
                                        id: tabLabel
                                        anchors.centerIn: parent
                                        text: modelData
                                        font: Theme.font(parent.selected ? "Outfit-SemiBold" : "Outfit-Regular", Theme.fontSize.bodyLarge)
                                        color: parent.selected ? "black" : root.secondary
                                    }
                                    Rectangle {
                                        objectName: "tabDivider"
                                        visible: index < 3
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 1
                                        height: 20
                                        color: Qt.rgba(0, 0, 0, 0.1)
                                    }
                                    ButtonBase { anchors.fill: parent; onClicked: root.page.selectContext(index) }
                                }
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.margins: 16
                            spacing: 8
                            Row {
                                spacing: 8
                                Repeater {
                                    model: root.page.contextSymbols
                                    delegate: Rectangle {
                                        required property string modelData
                                        width: 28
                                        height: 28
                                        radius: 6
                                        color: Qt.rgba(0, 0, 0, 0.05)
                                        Image {
                                            anchors.centerIn: parent
                                            sourceSize: Qt.size(14, 14)
                                            source: Theme.symbol(parent.modelData, root.secondary)
                                        }
                                    }
                                }
                            }
                            Text {
                                objectName: "contextDescription"
                                text: root.page.contextDescription
                                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                color: root.secondary
                            }
                        }
                        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.rgba(0, 0, 0, 0.1) }

                        // Two cards a row; the last row's card keeps the width of one card.
                        GridLayout {
                            Layout.fillWidth: true
                            Layout.margins: 16
                            columns: 2
                            rowSpacing: 12
                            columnSpacing: 12
                            Repeater {
                                model: root.page.cards
                                delegate: StyleCardView {
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.preferredWidth: 1
                                    Layout.alignment: Qt.AlignTop
                                    onTapped: root.page.selectStyle(modelData.style)
                                }
                            }
                        }
                    }
                }
                Rectangle {
                    // The outline over the clipped card.
                    x: card.x
                    y: card.y
                    width: card.width
                    height: card.height
                    radius: Theme.cornerRadius.large
                    color: "transparent"
                    border.width: 4
                    border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
                }
            }
        }
        KeepFocusInView { flickable: scroll.contentItem }
    }
}
