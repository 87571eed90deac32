import QtQuick

// A modal card over a page: a dimmed backdrop that closes it on a tap, and the card built from
// modalContent, centred. Place it last in the page so it covers it. The page owns the flag: bind
// isPresented to it and clear it in onDismissRequested. The overlay never assigns isPresented
// itself, which would cut that binding and leave the modal unable to open again.
//     DismissableModalModifier { isPresented: page.showAdd; onDismissRequested: page.showAdd = false }
Item {
    id: root
    objectName: "modalOverlay"

    property bool isPresented: false
    property Component modalContent

    // An alert's one button: Return answers it as well as Escape.
    property bool returnDismisses: false

    // A tap on the backdrop or Escape (the modal's Cancel): the page closes the modal by clearing its flag.
    signal dismissRequested()

    anchors.fill: parent
    z: 1000
    opacity: isPresented ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

    // Keys reach the modal while it is up. What the card handles itself (Return in a field, Escape
    // while a shortcut is being recorded) never gets here.
    KeyboardFocusWhile { active: root.isPresented }
    Keys.onEscapePressed: root.dismissRequested()
    Keys.onReturnPressed: (event) => root.returnDismisses ? root.dismissRequested() : (event.accepted = false)
    Keys.onEnterPressed: (event) => root.returnDismisses ? root.dismissRequested() : (event.accepted = false)

    Rectangle {
        objectName: "modalBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.3)

        MouseArea {
            anchors.fill: parent
            onClicked: root.dismissRequested()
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
