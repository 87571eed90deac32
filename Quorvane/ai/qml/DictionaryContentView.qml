import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The Dictionary page: protected words and replacement rules, a search, and the two modals.
// page is a DictionaryContentModel.
Rectangle {
    id: root
    objectName: "dictionaryContentView"
    required property var page

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    readonly property color inkOutline: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
    color: Theme.warmBackground

    component BrandButton: Rectangle {
        id: button
        property string label
        property real hPadding: 16
        signal clicked()
        implicitWidth: buttonRow.implicitWidth + 2 * hPadding
        implicitHeight: buttonRow.implicitHeight + 20
        radius: Theme.cornerRadius.pill
        color: Theme.brandPrimary
        border.width: 4
        border.color: Theme.ink
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 6
            Image {
                anchors.verticalCenter: parent.verticalCenter
                sourceSize: Qt.size(12, 12)
                source: Theme.symbol("plus", "white")
            }
            Text {
                text: button.label
                font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
                color: "white"
            }
        }
        ButtonBase { anchors.fill: parent; onClicked: button.clicked() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 64
            Layout.rightMargin: 64
            Layout.bottomMargin: 16
            ColumnLayout {
                spacing: 4
                Text { text: qsTr("Dictionary"); font: Theme.font("Outfit-Bold", Theme.fontSize.title) }
                Text {
                    text: qsTr("Customize how Quorvane handles your text")
                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                    color: root.secondary
                }
            }
            Item { Layout.fillWidth: true }
            BrandButton {
                objectName: "addWordButton"
                label: qsTr("Add Word")
                onClicked: root.page.showAddModal = true
            }
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                x: 64
                y: 8
                width: scroll.availableWidth - 128
                spacing: 20

                // Search
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: searchRow.implicitHeight + 20
                    radius: Theme.cornerRadius.medium
                    color: "white"
                    border.width: 1
                    border.color: root.inkOutline
                    RowLayout {
                        id: searchRow
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        spacing: 10
                        Image { sourceSize: Qt.size(14, 14); source: Theme.symbol("magnifyingglass", root.secondary) }
                        TextField {
                            objectName: "searchField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Search...")
                            text: root.page.searchText
                            onTextEdited: root.page.searchText = text
                            font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                            background: null
                        }
                        Image {
                            objectName: "clearSearch"
                            visible: root.page.searchText !== ""
                            sourceSize: Qt.size(14, 14)
                            source: Theme.symbol("xmark.circle.fill", root.secondary)
                            ButtonBase { anchors.fill: parent; focusRadius: width / 2; onClicked: root.page.searchText = "" }
                        }
                    }
                }

                // Introduction
                Rectangle {
                    objectName: "introductionBanner"
                    visible: root.page.showOnboarding
                    Layout.fillWidth: true
                    implicitHeight: banner.implicitHeight + 32
                    radius: Theme.cornerRadius.large
                    color: Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.08)
                    ColumnLayout {
                        id: banner
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 12
                        RowLayout {
                            Layout.fillWidth: true
                            Image { sourceSize: Qt.size(16, 16); source: Theme.symbol("book.fill", Theme.brandPrimary) }
                            Text {
                                text: qsTr("Your dictionary helps Quorvane understand your preferences")
                                font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
                            }
                            Item { Layout.fillWidth: true }
                            Image {
                                objectName: "closeBanner"
                                sourceSize: Qt.size(12, 12)
                                source: Theme.symbol("xmark", root.secondary)
                                ButtonBase { anchors.fill: parent; focusRadius: width / 2; onClicked: root.page.dismissIntroduction() }
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: qsTr("Add words you want to protect from changes, or create shortcuts that expand automatically.")
                            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                            color: root.secondary
                        }
                        Row {
                            spacing: 16
                            Row {
                                spacing: 8
                                Repeater {
                                    model: ["Quorvane", "API"]
                                    delegate: Rectangle {
                                        required property string modelData
                                        width: chipText.implicitWidth + 20
                                        height: chipText.implicitHeight + 10
                                        radius: 6
                                        color: Qt.rgba(0.06, 0.6, 0.45, 0.15)
                                        Text {
                                            id: chipText
                                            anchors.centerIn: parent
                                            text: parent.modelData
                                            font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
                                        }
                                    }
                                }
                            }
                            Text { text: "|"; color: Qt.rgba(0, 0, 0, 0.25); anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "bc → because"
                                font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                color: root.secondary
                            }
                        }
                    }
                }

                // The list
                ColumnLayout {
                    visible: root.page.emptyState === ""
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: root.page.entries
                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            required property int index
                            objectName: "entryRow" + index
                            Layout.fillWidth: true
                            implicitHeight: entryRow.implicitHeight + 28
                            radius: Theme.cornerRadius.large
                            color: "white"
                            border.width: 4
                            border.color: root.inkOutline
                            RowLayout {
                                id: entryRow
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                spacing: 8
                                Text {
                                    text: row.modelData.word
                                    textFormat: Text.PlainText
                                    font: Theme.font(row.modelData.isRule ? "Outfit-SemiBold" : "Outfit-Regular", Theme.fontSize.body)
                                }
                                Image {
                                    visible: row.modelData.isRule
                                    sourceSize: Qt.size(11, 11)
                                    source: Theme.symbol("arrow.right", root.secondary)
                                }
                                Text {
                                    visible: row.modelData.isRule
                                    text: row.modelData.replacement
                                    textFormat: Text.PlainText
                                    font: Theme.font("Outfit-Regular", Theme.fontSize.body)
                                    color: root.secondary
                                }
                                Item { Layout.fillWidth: true }
                            }
                            ButtonBase { anchors.fill: parent; onClicked: root.page.editRow(row.index) }
                        }
                    }
                }

                // Nothing to list
                Rectangle {
                    objectName: "emptyState"
                    visible: root.page.emptyState !== ""
                    Layout.fillWidth: true
                    implicitHeight: empty.implicitHeight + 120
                    radius: Theme.cornerRadius.large
                    color: Theme.warmBackgroundSecondary
                    readonly property bool searching: root.page.emptyState === "noResults"
                    ColumnLayout {
                        id: empty
                        anchors.centerIn: parent
                        width: parent.width - 40
                        spacing: 16
                        Image {
                            Layout.alignment: Qt.AlignHCenter
                            sourceSize: Qt.size(40, 40)
                            source: Theme.symbol(parent.parent.searching ? "magnifyingglass" : "book", Qt.rgba(0, 0, 0, 0.25))
                        }
                        Text {
                            objectName: "emptyTitle"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: parent.width
                            elide: Text.ElideRight
                            text: parent.parent.searching ? qsTr("No results for ") + "\"" + root.page.searchText + "\""
                                                          : qsTr("Your dictionary is empty")
                            textFormat: Text.PlainText
                            font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodyLarge)
                        }
                        Text {
                            visible: !parent.parent.searching
                            Layout.alignment: Qt.AlignHCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: qsTr("Add words to protect from AI changes,\nor create shortcuts that expand automatically.")
                            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                            color: root.secondary
                        }
                        BrandButton {
                            objectName: "addFirstWordButton"
                            visible: !parent.parent.searching
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 8
                            hPadding: 20
                            label: qsTr("Add Your First Word")
                            onClicked: root.page.showAddModal = true
                        }
                        Text {
                            objectName: "addSearchedButton"
                            visible: parent.parent.searching
                            Layout.alignment: Qt.AlignHCenter
                            Layout.maximumWidth: parent.width
                            elide: Text.ElideRight
                            text: qsTr("Add ") + "\"" + root.page.searchText + "\""
                            textFormat: Text.PlainText
                            color: Theme.brandPrimary
                            font: Theme.font("Outfit-SemiBold", Theme.fontSize.bodySmall)
                            ButtonBase { anchors.fill: parent; onClicked: root.page.showAddModal = true }
                        }
                    }
                }
                Item { implicitHeight: 4 }
            }
        }
        KeepFocusInView { flickable: scroll.contentItem }
    }

    DismissableModalModifier {
        objectName: "addModalOverlay"
        isPresented: root.page.showAddModal
        onDismissRequested: root.page.showAddModal = false
        modalContent: Component { AddEntryModal { modal: root.page.addModal } }
    }
    DismissableModalModifier {
        objectName: "editModalOverlay"
        isPresented: root.page.showEditModal
        onDismissRequested: root.page.showEditModal = false
        modalContent: Component { EditEntryModal { modal: root.page.editModal } }
    }
}
