import QtQuick
import Quorvane

// The progress pill for one app state. `content` carries the state's name, symbol, label, symbol
// colour and whether it pulses, all changed at once; the view keeps its identity across changes
// and runs the pulse and the error's shake itself.
Item {
    id: root
    objectName: "loadingIndicatorView"

    required property var content
    property bool isPulsing: false
    property bool isShaking: false

    function startPulsing() {
        if (root.content.pulses)
            root.isPulsing = true;
    }

    Component.onCompleted: startPulsing()
    onContentChanged: {
        if (root.content.pulses) {
            startPulsing();
        } else if (root.content.state === "success") {
            root.isPulsing = false;
        } else if (root.content.state === "error") {
            root.isPulsing = false;
            shake.restart();
        }
    }

    FloatingPill {
        id: pill
        anchors.centerIn: parent
        symbol: root.content.symbol
        symbolColor: root.content.symbolColor
        text: root.content.label
    }

    SequentialAnimation {
        id: pulse
        objectName: "pulseAnimation"
        running: root.isPulsing
        loops: Animation.Infinite
        NumberAnimation { target: pill; property: "symbolScale"; to: 1.1; duration: 600; easing.type: Easing.InOutQuad }
        NumberAnimation { target: pill; property: "symbolScale"; to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
    }
    onIsPulsingChanged: if (!isPulsing) settle.restart()
    NumberAnimation { id: settle; target: pill; property: "symbolScale"; to: 1.0; duration: 200; easing.type: Easing.OutQuad }

    // Three 80 ms legs (out, back, out); the symbol snaps back at 0.3 s.
    SequentialAnimation {
        id: shake
        objectName: "shakeAnimation"
        PropertyAction { target: root; property: "isShaking"; value: true }
        NumberAnimation { target: pill; property: "symbolOffset"; to: -2; duration: 80; easing.type: Easing.InOutQuad }
        NumberAnimation { target: pill; property: "symbolOffset"; to: 0; duration: 80; easing.type: Easing.InOutQuad }
        NumberAnimation { target: pill; property: "symbolOffset"; to: -2; duration: 80; easing.type: Easing.InOutQuad }
        // Held out until 0.3 s (an animation of its own rather than a pause, so one clock drives it all).
        NumberAnimation { target: pill; property: "symbolOffset"; to: -2; duration: 60 }
        PropertyAction { target: pill; property: "symbolOffset"; value: 0 }
        PropertyAction { target: root; property: "isShaking"; value: false }
    }
}
