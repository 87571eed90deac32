import QtQuick
import QtQuick.Layouts
import Quorvane

// The white card of a language choice: its parts stacked, 20 inside, the ink outline over it.
Rectangle {
    id: frame
    default property alias content: column.data
    implicitHeight: column.implicitHeight + 40
    radius: Theme.cornerRadius.large
    color: "white"
    border.width: 4
    border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.4)

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: frame.width - 40
        spacing: 12
    }
}
