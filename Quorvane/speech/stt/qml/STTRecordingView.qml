import QtQuick
import Quorvane

// The dictation panel: a pulsing red dot while recording (with the time), a turning dashed circle
// while transcribing. Margins leave room for the shadow.
Item {
    id: root
    objectName: "sttRecordingView"

    // 0 idle, 1 recording, 2 transcribing
    property int sttState: 0
    property string durationText: "0:00"
    readonly property bool recording: sttState === 1
    readonly property bool transcribing: sttState === 2
    readonly property bool isPulsing: sttState !== 0

    implicitWidth: Math.max(180, pill.implicitWidth) + 24
    implicitHeight: Math.max(44, pill.implicitHeight) + 24

    Rectangle {
        id: shadow
        x: pill.x
        y: pill.y + 4
        width: pill.width
        height: pill.height
        radius: pill.radius + 2
        color: Qt.rgba(0, 0, 0, 0.15)
    }

    Rectangle {
        id: pill
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -4
        implicitWidth: Math.max(180, row.implicitWidth + 32)
        implicitHeight: Math.max(44, row.implicitHeight + 24)
        width: implicitWidth
        height: implicitHeight
        radius: 16
        color: "black"

        Row {
            id: row
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Item {
                id: indicator
                objectName: "indicator"
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter

                Rectangle {
                    objectName: "recordingDot"
                    visible: root.recording
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.colorFromHex("EF4444")
                    SequentialAnimation on scale {
                        running: root.recording
                        loops: Animation.Infinite
                        NumberAnimation { from: 1.0; to: 1.2; duration: 600; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.2; to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
                    }
                }

                Image {
                    objectName: "symbol"
                    visible: !root.recording
                    anchors.fill: parent
                    sourceSize.width: 36
                    sourceSize.height: 36
                    cache: false
                    source: Theme.symbol(root.transcribing ? "circle.dashed" : "mic.fill", "white")
                    RotationAnimation on rotation {
                        running: root.transcribing
                        loops: Animation.Infinite
                        from: 0
                        to: 360
                        duration: 1500
                    }
                }
            }

            Text {
                objectName: "status"
                anchors.verticalCenter: parent.verticalCenter
                text: root.recording ? "Recording..." : root.transcribing ? "Transcribing..." : "Ready"
                color: "white"
                font: Theme.font("Outfit-SemiBold", 13)
                textFormat: Text.PlainText
            }

            Text {
                objectName: "duration"
                visible: root.recording
                anchors.verticalCenter: parent.verticalCenter
                text: root.durationText
                color: Qt.rgba(1, 1, 1, 0.8)
                font: Theme.font("Outfit-Medium", 13)
                // Digits of equal width: each takes the widest digit's room, so the time never jiggles.
                width: Math.max(implicitWidth, digits.width * (text.length - 1) + colon.width)
                horizontalAlignment: Text.AlignRight
                TextMetrics { id: digits; font: Theme.font("Outfit-Medium", 13); text: "0" }
                TextMetrics { id: colon; font: Theme.font("Outfit-Medium", 13); text: ":" }
                textFormat: Text.PlainText
            }
        }
    }
}
