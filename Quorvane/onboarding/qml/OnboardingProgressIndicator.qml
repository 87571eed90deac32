import QtQuick
import Quorvane

// The row of step markers: done ones checked, the current one with its label, later ones faint;
// a bar between neighbours, in the brand colour once the step before it is done.
Row {
    id: root
    // From the flow model: icon, label, state ("done", "current", "later"), connectorDone.
    property var entries: []

    readonly property color secondary: Qt.rgba(0.24, 0.24, 0.26, 0.6)
    spacing: 0

    Repeater {
        // By count, so the markers stay when the step changes and their colours animate.
        model: root.entries.length
        delegate: Row {
            id: entry
            required property int index
            readonly property var entryData: root.entries[index] || ({})
            readonly property bool done: entryData.state === "done"
            readonly property bool current: entryData.state === "current"
            spacing: 0

            Row {
                objectName: "progressEntry" + entry.index
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Rectangle {
                    objectName: "progressCircle" + entry.index
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    radius: 12
                    color: entry.done || entry.current ? Theme.brandPrimary
                                                       : Qt.rgba(root.secondary.r, root.secondary.g, root.secondary.b, 0.2)
                    Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                    Image {
                        objectName: "progressSymbol"
                        anchors.centerIn: parent
                        property string symbolName: entry.done ? "checkmark" : entry.entryData.icon
                        source: Theme.symbol(symbolName, entry.done || entry.current ? "white" : root.secondary)
                        sourceSize: entry.done ? Qt.size(11, 11) : Qt.size(10, 10)
                    }
                }
                Text {
                    objectName: "progressLabel" + entry.index
                    anchors.verticalCenter: parent.verticalCenter
                    visible: entry.current
                    text: entry.entryData.label
                    textFormat: Text.PlainText
                    font: Theme.font("Outfit-Bold", Theme.fontSize.caption)
                    color: Theme.ink
                }
            }
            Item {
                visible: entry.index < root.entries.length - 1
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 2
                Rectangle {
                    objectName: "progressConnector" + entry.index
                    x: 4
                    width: 24
                    height: 2
                    color: entry.entryData.connectorDone
                           ? Theme.brandPrimary : Qt.rgba(root.secondary.r, root.secondary.g, root.secondary.b, 0.3)
                    Behavior on color { ColorAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                }
            }
        }
    }
}
