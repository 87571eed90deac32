import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The language steps' white box of chips: wraps them, scrolls past 200 high. In a short window it
// gives up height first (down to a row and a half), so the step's button stays on screen.
Rectangle {
    id: root
    default property alias chips: flow.data
    property alias flowName: flow.objectName
    readonly property real fullHeight: Math.min(200, flow.implicitHeight + 32)

    Layout.fillWidth: true
    Layout.fillHeight: true
    Layout.minimumHeight: Math.min(fullHeight, 72)
    Layout.preferredHeight: Layout.minimumHeight
    Layout.maximumHeight: fullHeight
    color: "white"
    radius: Theme.cornerRadius.large
    clip: true

    Flickable {
        id: scroller
        objectName: "chipScroller"
        anchors.fill: parent
        anchors.margins: 4
        contentWidth: width
        contentHeight: flow.implicitHeight + 24
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }
        FlowLayout {
            id: flow
            x: 12
            y: 12
            width: scroller.width - 24
            spacing: 8
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: "transparent"
        border.width: 4
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)
    }
}
