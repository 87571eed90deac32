import QtQuick
import QtQuick.Layouts
import Quorvane

// A finished practice: the green badge (grown in from nothing), the title and subtitle, the
// result in a green box, and the way on.
ColumnLayout {
    id: root
    property string title
    property string subtitle
    default property alias result: box.data
    signal continued()
    readonly property Item defaultButton: seeAllShortcuts

    readonly property color green: Theme.success
    spacing: 24
    Layout.fillHeight: false

    Rectangle {
        id: badge
        objectName: "successBadge"
        Layout.alignment: Qt.AlignHCenter
        implicitWidth: 100
        implicitHeight: 100
        radius: 50
        color: Qt.rgba(root.green.r, root.green.g, root.green.b, 0.15)
        scale: 0.00001
        opacity: 0
        Image {
            anchors.centerIn: parent
            source: Theme.symbol("checkmark.circle.fill", root.green)
            sourceSize: Qt.size(60, 60)
        }
        Component.onCompleted: { scale = 1; opacity = 1 }
        Behavior on scale { SpringAnimation { spring: Theme.appSpring.spring; damping: Theme.appSpring.damping } }
        Behavior on opacity { NumberAnimation { duration: 300 } }
    }
    StepTitle {
        Layout.fillWidth: true
        titleSize: Theme.fontSize.display
        title: root.title
        subtitle: root.subtitle
    }
    Rectangle {
        objectName: "resultBox"
        Layout.fillWidth: true
        implicitHeight: box.childrenRect.height + 32
        radius: Theme.cornerRadius.large
        color: Qt.rgba(root.green.r, root.green.g, root.green.b, 0.1)
        Item {
            id: box
            x: 16
            y: 16
            width: parent.width - 32
        }
    }
    ArrowButton {
        id: seeAllShortcuts
        objectName: "seeAllShortcutsButton"
        text: qsTr("See all shortcuts")
        onClicked: root.continued()
    }
}
