import QtQuick
import QtQuick.Layouts
import Quorvane

// The product name, the main pages at the top and Customize, Account and Settings at the bottom.
Rectangle {
    id: sidebar

    required property QtObject home

    color: Theme.warmBackgroundSecondary

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 16
            Layout.bottomMargin: 12
            text: "Quorvane"
            textFormat: Text.PlainText
            font: Theme.font("Outfit-SemiBold", Theme.fontSize.heading)
            color: Theme.ink
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPointSize: Theme.fontSize.heading * 0.8
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 4
            visible: sidebar.home.isAuthenticated
            Repeater {
                model: sidebar.home.mainTabs
                SidebarButton {
                    required property var modelData
                    Layout.fillWidth: true
                    title: modelData.title
                    icon: modelData.icon
                    isSelected: sidebar.home.selectedTab === modelData.title
                    onClicked: sidebar.home.selectTab(modelData.title)
                }
            }
        }

        Item { Layout.fillHeight: true }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            implicitHeight: 1
            color: Qt.rgba(0, 0, 0, 0.1)
            visible: sidebar.home.isAuthenticated
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 4
            visible: sidebar.home.isAuthenticated
            Repeater {
                model: sidebar.home.bottomTabs
                SidebarButton {
                    required property var modelData
                    Layout.fillWidth: true
                    title: modelData.title
                    icon: modelData.icon
                    isSelected: sidebar.home.selectedTab === modelData.title
                    onClicked: sidebar.home.selectTab(modelData.title)
                }
            }
        }
    }
}
