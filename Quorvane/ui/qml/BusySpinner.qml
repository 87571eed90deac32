import QtQuick

// A small indeterminate progress ring (an arc that turns), in one colour.
Item {
    id: root
    property color color: "white"
    property real size: 14

    implicitWidth: size
    implicitHeight: size

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = Math.max(1.5, root.size / 8)
            ctx.strokeStyle = root.color
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, (Math.min(width, height) - ctx.lineWidth) / 2, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: root.visible
        }
    }
    onColorChanged: arc.requestPaint()
}
