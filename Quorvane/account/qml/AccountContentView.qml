import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// Who is signed in, and signing out. auth is the AuthViewModel; screen its AuthScreenModel.
Rectangle {
    id: root
    objectName: "accountContentView"
    required property var auth
    required property var screen

    readonly property color secondary: Qt.rgba(0, 0, 0, 0.5)
    readonly property var user: auth.currentUser
    color: Theme.warmBackground

    component SectionCard: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.implicitHeight + 32
        radius: Theme.cornerRadius.large
        color: "white"
        border.width: 4
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
        Item {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
            implicitHeight: childrenRect.height
        }
    }
    component SectionLabel: Text {
        font: Theme.font("Outfit-SemiBold", Theme.fontSize.caption)
        color: root.secondary
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Text {
            Layout.fillWidth: true
            Layout.topMargin: 24
            Layout.leftMargin: 64
            Layout.rightMargin: 64
            Layout.bottomMargin: 16
            text: qsTr("Account")
            font: Theme.font("Outfit-Bold", Theme.fontSize.title)
        }

        ScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth

            ColumnLayout {
                x: 64
                y: 8
                width: scroll.availableWidth - 128
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    SectionLabel { text: qsTr("PROFILE") }
                    SectionCard {
                        Row {
                            spacing: 12
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                sourceSize: Qt.size(44, 44)
                                source: Theme.symbol("person.circle.fill", Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.7))
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                visible: root.user !== null && root.user !== undefined
                                Text {
                                    objectName: "userTitle"
                                    text: parent.visible ? root.screen.userTitle(root.user.email) : ""
                                    textFormat: Text.PlainText
                                    font: Theme.font("Outfit-SemiBold", Theme.fontSize.body)
                                }
                                Text {
                                    objectName: "userSubtitle"
                                    text: parent.visible ? root.screen.userSubtitle(root.user.email) : ""
                                    textFormat: Text.PlainText
                                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                    color: root.secondary
                                }
                            }
                        }
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    SectionLabel { text: qsTr("ACTIONS") }
                    SectionCard {
                        Rectangle {
                            objectName: "signOutButton"
                            implicitWidth: signOutRow.implicitWidth + 24
                            implicitHeight: signOutRow.implicitHeight + 16
                            width: implicitWidth
                            height: implicitHeight
                            radius: Theme.cornerRadius.medium
                            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.1)
                            Row {
                                id: signOutRow
                                anchors.centerIn: parent
                                spacing: 6
                                BusySpinner {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: root.auth.isLoading
                                    color: Theme.error
                                }
                                Image {
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: !root.auth.isLoading
                                    sourceSize: Qt.size(14, 14)
                                    source: Theme.symbol("rectangle.portrait.and.arrow.right", Theme.error)
                                }
                                Text {
                                    text: qsTr("Sign Out")
                                    font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
                                    color: Theme.error
                                }
                            }
                            ButtonBase {
                                anchors.fill: parent
                                enabled: !root.auth.isLoading
                                onClicked: root.auth.beginSignOut()
                            }
                        }
                    }
                }
            }
        }
    }
}
