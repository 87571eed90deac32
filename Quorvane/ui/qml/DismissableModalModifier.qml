import QtQuick

// A modal card over a page: a dimmed backdrop that closes it on a tap, and the card built from
// modalContent, centred. Place it last in the page so it covers it. The page shows and hides it
// through isPresented (bind it both ways, or set it directly); only a backdrop tap closes it here.
Item {
    id: root
    objectName: "modalOverlay"

    property bool isPresented: false
    property Component modalContent

    anchors.fill: parent
    z: 1000
    opacity: isPresented ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    Rectangle {
        objectName: "modalBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.3)

        MouseArea {
            anchors.fill: parent
            onClicked: root.isPresented = false
        }
    }

    // The card keeps its clicks from the backdrop.
    MouseArea {
        anchors.fill: card
        enabled: card.item !== null
    }

    Loader {
        id: card
        objectName: "modalCard"
        anchors.centerIn: parent
        active: root.visible
        sourceComponent: root.modalContent
        scale: root.isPresented ? 1.0 : 0.95
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
}
