import QtQuick
import Quorvane

// A language's capsule in a multiple choice: flag and name, a check mark when selected.
Rectangle {
    id: chip
    property string flag
    property string name
    property bool isSelected: false
    // Drawn without the mark (the single choice of a translation target).
    property bool showsCheckmark: true
    signal clicked()

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 12
    radius: Theme.cornerRadius.chip
    color: isSelected ? Theme.brandPrimary : Theme.warmBackgroundSecondary
    border.width: isSelected ? 0 : 1
    border.color: Theme.ink

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Text {
            objectName: "chipFlag"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.flag
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: chip.isSelected ? "white" : Theme.primaryLabel
        }
        Text {
            objectName: "chipName"
            anchors.verticalCenter: parent.verticalCenter
            text: chip.name
            textFormat: Text.PlainText
            font: Theme.font("Outfit-Regular", Theme.fontSize.bodySmall)
            color: chip.isSelected ? "white" : Theme.primaryLabel
        }
        Image {
            objectName: "checkmark"
            anchors.verticalCenter: parent.verticalCenter
            visible: chip.showsCheckmark && chip.isSelected
            sourceSize: Qt.size(10, 10)
            source: Theme.symbol("checkmark", "white")
        }
    }
    ButtonBase { anchors.fill: parent; onClicked: chip.clicked() }
}
