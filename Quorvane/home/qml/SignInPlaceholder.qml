import QtQuick
import QtQuick.Layouts
import Quorvane

// The sign-in screen's place until sign-in exists.
Rectangle {
    id: signIn
    property string version

    objectName: "signInScreen"
    color: Theme.warmBackground

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            sourceSize: Qt.size(64, 64)
            source: "qrc:/images/Logo.svg"
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Sign in to Quorvane"
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Bold", Theme.fontSize.title)
            color: Theme.ink
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "v" + signIn.version
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Regular", Theme.fontSize.caption)
            color: Theme.inkSecondary
        }
    }
}
