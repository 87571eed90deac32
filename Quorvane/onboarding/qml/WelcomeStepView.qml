import QtQuick
import QtQuick.Layouts
import Quorvane

// Step 0: the logo, the headline, what Quorvane does, and the way on.
Item {
    id: root
    objectName: "welcomeStep"
    signal continued()
    readonly property Item defaultButton: getStarted

    implicitHeight: content.implicitHeight + 64

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 32
        spacing: 24

        Item { Layout.fillHeight: true }
        Image {
            objectName: "logo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 80
            Layout.preferredHeight: 80
            source: "qrc:/images/LogoLarge.svg"
            sourceSize: Qt.size(160, 160)
            fillMode: Image.PreserveAspectFit
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("One Quorvane for all your words")
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Bold", Theme.fontSize.display)
            color: Theme.ink
        }
        Text {
            Layout.fillWidth: true
            Layout.leftMargin: 48
            Layout.rightMargin: 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Fix. Enhance. Translate. Generate. Listen.\nOne shortcut, any app.")
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodyLarge)
            color: Theme.inkSecondary
        }
        Item { Layout.fillHeight: true }
        ArrowButton {
            id: getStarted
            objectName: "getStartedButton"
            text: qsTr("Get Started")
            onClicked: root.continued()
        }
        Item { Layout.preferredHeight: 40 }
    }
}
