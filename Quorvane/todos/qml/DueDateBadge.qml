import QtQuick
import Quorvane

// A to-do's due date, worded, coloured and marked by how it stands against today.
// badgeColor: "#rrggbb", "brand" or "secondary" (the model's choice).
Rectangle {
    id: badge
    property string text
    property string icon: "calendar"
    property string badgeColor: "secondary"
    property bool isCompleted: false

    readonly property color tint: badgeColor === "brand" ? Theme.brandPrimary
                                : badgeColor === "secondary" ? Qt.rgba(0, 0, 0, 0.5) : badgeColor
    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 16
    radius: 16
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    opacity: isCompleted ? 0.5 : 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        Image {
            anchors.verticalCenter: parent.verticalCenter
            sourceSize: Qt.size(13, 13)
            source: Theme.symbol(badge.icon, badge.tint)
        }
        Text {
            objectName: "dueBadgeText"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.text
            font: Theme.font("Outfit-SemiBold", 13)
            color: badge.tint
        }
    }
}
