import QtQuick
import QtQuick.Layouts
import Quorvane

// The first-run flow's place until onboarding is built: one button that finishes it.
Rectangle {
    id: onboarding
    signal finished()

    objectName: "onboardingScreen"
    color: Theme.warmBackground

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 24
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Welcome to Quorvane"
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Bold", Theme.fontSize.display)
            color: Theme.ink
        }
        PrimaryCTAButtonStyle {
            objectName: "finishOnboarding"
            Layout.alignment: Qt.AlignHCenter
            text: "Get Started"
            onClicked: onboarding.finished()
        }
    }
}
