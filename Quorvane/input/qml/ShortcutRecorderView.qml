import QtQuick
import Quorvane

// Click to record (or Space or Return while it holds the keyboard): the next press with Ctrl or Super
// becomes the shortcut, Escape gives up. recorder is a ShortcutRecorderModel.
Item {
    id: root
    required property var recorder

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 12

    // Leaving the view ends a recording.
    Component.onDestruction: if (recorder) recorder.stopRecording()
    onVisibleChanged: if (!visible) recorder.stopRecording()

    Rectangle {
        id: field
        anchors.fill: parent
        radius: 6
        color: root.recorder.isRecording ? Qt.rgba(Theme.brandPrimary.r, Theme.brandPrimary.g, Theme.brandPrimary.b, 0.2)
                                         : Qt.rgba(0, 0, 0, 0.05)
        border.width: 2
        border.color: root.recorder.isRecording ? Theme.brandPrimary : "transparent"
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        Text {
            visible: root.recorder.isRecording || !root.recorder.hasShortcut
            text: root.recorder.isRecording ? "Press shortcut..." : "Click to record"
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            color: Qt.rgba(0, 0, 0, 0.5)
        }
        ShortcutDisplayView {
            visible: !root.recorder.isRecording && root.recorder.hasShortcut
            caps: root.recorder.keyCaps
        }
    }
    ButtonBase {
        objectName: "recorderField"
        anchors.fill: parent
        focusRadius: field.radius
        onClicked: root.recorder.startRecording()
    }
}
