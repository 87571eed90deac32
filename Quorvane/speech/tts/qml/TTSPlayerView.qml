import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The floating player: a black card with the reading's header, mode, translation badge, progress,
// transport buttons and speed chips. `player` is a TTSPlayerPresenter; the view only draws it.
// Margins around the card leave room for its shadow.
Item {
    id: root
    objectName: "ttsPlayerView"

    required property QtObject player

    readonly property color accent: Theme.accent
    readonly property real cardWidth: 320

    implicitWidth: cardWidth + 2 * 16
    implicitHeight: card.implicitHeight + 8 + 24

    // White at an opacity; faded takes a color value (a colour name has no channels to read).
    function white(a) { return Qt.rgba(1, 1, 1, a) }
    function faded(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // Not cached: the player stays on screen after a reading, and the symbols a reading swapped out
    // would sit in Qt Quick's image cache, whose expiry wakes the idle app every 30 s until it is empty.
    component SymbolImage: Image {
        property string symbol
        property color tint: "white"
        property real size: 12
        width: size
        height: size
        sourceSize.width: size * 2
        sourceSize.height: size * 2
        fillMode: Image.PreserveAspectFit
        cache: false
        source: symbol.length > 0 ? Theme.symbol(symbol, tint) : ""
    }

    // A 32 x 32 symbol button, clickable over its whole frame; dimmed while disabled.
    component IconButton: Item {
        id: button
        property string symbol
        property real symbolSize: 14
        property color tint: "white"
        property string help
        property bool dims: true
        signal clicked()
        implicitWidth: 32
        implicitHeight: 32
        opacity: dims && !enabled ? 0.4 : 1.0
        SymbolImage {
            anchors.centerIn: parent
            symbol: button.symbol
            size: button.symbolSize
            tint: button.tint
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
        ToolTip.visible: help.length > 0 && area.containsMouse
        ToolTip.delay: 600
        ToolTip.text: help
    }

    StackedShadow {
        x: card.x
        y: card.y
        width: card.width
        height: card.height
        cornerRadius: card.radius
        color: Qt.rgba(0, 0, 0, 0.12)
        radius: 16
        offsetY: 8
    }

    Rectangle {
        id: card
        objectName: "card"
        x: 16
        y: 8
        width: root.cardWidth
        height: implicitHeight
        implicitHeight: column.implicitHeight + 36
        radius: 20
        color: "black"
        clip: true

        ColumnLayout {
            id: column
            x: 18
            y: 18
            width: parent.width - 36
            spacing: 14

            // Header: the article's title, or the status line, or nothing.
            Text {
                objectName: "titleText"
                Layout.fillWidth: true
                visible: root.player.header === "title"
                text: root.player.title
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                objectName: "statusRow"
                Layout.fillWidth: true
                visible: root.player.header === "status"
                spacing: 6
                Item {
                    implicitWidth: 14
                    implicitHeight: 14
                    visible: root.player.statusBusy
                    BusySpinner {
                        anchors.centerIn: parent
                        size: 14
                        scale: 0.6
                        color: "white"
                    }
                }
                SymbolImage {
                    objectName: "statusSymbol"
                    visible: !root.player.statusBusy
                    symbol: root.player.statusSymbol
                    tint: root.player.statusSymbolColor
                    size: 12
                }
                Text {
                    objectName: "statusText"
                    Layout.fillWidth: true
                    text: root.player.statusText
                    textFormat: Text.PlainText
                    color: root.white(0.7)
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    elide: Text.ElideRight
                }
            }

            // Mode and the switch to the other one.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 4
                Layout.rightMargin: 4
                spacing: 6
                SymbolImage {
                    symbol: root.player.modeSymbol
                    tint: root.accent
                    size: 12
                }
                Text {
                    objectName: "modeLabel"
                    text: root.player.modeLabel
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                Item { Layout.fillWidth: true }
                Rectangle {
                    objectName: "switchButton"
                    implicitWidth: switchRow.implicitWidth + 20
                    implicitHeight: switchRow.implicitHeight + 10
                    radius: 6
                    color: root.faded(root.accent, 0.1)
                    Row {
                        id: switchRow
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolImage {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "arrow.triangle.2.circlepath"
                            tint: root.accent
                            size: 10
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Switch"
                            color: root.accent
                            font.pixelSize: 11
                            font.weight: Font.Medium
                        }
                    }
                    MouseArea {
                        id: switchArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.player.switchMode()
                    }
                    ToolTip.visible: switchArea.containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: root.player.switchToolTip
                }
            }

            // Translation badge.
            Rectangle {
                objectName: "badge"
                Layout.alignment: Qt.AlignHCenter
                visible: root.player.badgeText.length > 0
                implicitWidth: badgeRow.implicitWidth + 20
                implicitHeight: badgeRow.implicitHeight + 8
                radius: 6
                color: root.faded(root.accent, 0.1)
                Row {
                    id: badgeRow
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolImage {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "globe"
                        tint: root.accent
                        size: 11
                    }
                    Text {
                        objectName: "badgeText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.player.badgeText
                        textFormat: Text.PlainText
                        color: root.white(0.7)
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                }
            }

            // Progress bar and times.
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    id: track
                    objectName: "barTrack"
                    Layout.fillWidth: true
                    implicitHeight: 5
                    radius: 3
                    color: root.white(0.2)
                    Rectangle {
                        objectName: "barFill"
                        height: parent.height
                        radius: 3
                        color: root.player.barColor
                        width: track.width * Math.max(0, Math.min(1, root.player.progress))
                        Behavior on width { NumberAnimation { duration: 100; easing.type: Easing.Linear } }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        objectName: "elapsedText"
                        text: root.player.elapsedText
                        color: root.white(0.7)
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 10
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        objectName: "totalText"
                        text: root.player.totalText
                        color: root.white(0.7)
                        font.family: "DejaVu Sans Mono"
                        font.pixelSize: 10
                    }
                }
            }

            // Transport.
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                spacing: 8
                IconButton {
                    objectName: "restartButton"
                    symbol: "arrow.counterclockwise"
                    symbolSize: 14
                    tint: root.white(0.7)
                    help: "Restart"
                    enabled: root.player.restartEnabled
                    onClicked: root.player.restart()
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "skipBackButton"
                    symbol: "gobackward.10"
                    symbolSize: 16
                    tint: enabled ? "white" : root.white(0.5)
                    help: "Skip back 10 seconds"
                    enabled: root.player.skipEnabled
                    onClicked: root.player.skipBackward()
                }
                Rectangle {
                    objectName: "playPauseButton"
                    implicitWidth: 48
                    implicitHeight: 48
                    radius: 24
                    color: root.accent
                    enabled: root.player.playPauseEnabled
                    BusySpinner {
                        anchors.centerIn: parent
                        visible: root.player.playPauseBusy
                        size: 24
                        scale: 0.7
                        color: "white"
                    }
                    SymbolImage {
                        objectName: "playPauseSymbol"
                        anchors.centerIn: parent
                        visible: !root.player.playPauseBusy
                        symbol: root.player.playPauseSymbol
                        size: 18
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root.player.playPause()
                    }
                }
                IconButton {
                    objectName: "skipForwardButton"
                    symbol: "goforward.10"
                    symbolSize: 16
                    tint: enabled ? "white" : root.white(0.5)
                    help: "Skip forward 10 seconds"
                    enabled: root.player.skipEnabled
                    onClicked: root.player.skipForward()
                }
                Item { Layout.fillWidth: true }
                IconButton {
                    objectName: "closeButton"
                    symbol: "xmark.circle.fill"
                    symbolSize: 20
                    tint: root.white(0.6)
                    dims: false
                    onClicked: root.player.close()
                }
            }

            // Speeds.
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Repeater {
                    model: root.player.speedLabels
                    delegate: Rectangle {
                        required property string modelData
                        required property int index
                        readonly property bool selected: index === root.player.selectedSpeed
                        objectName: "speedChip" + index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: chipLabel.implicitHeight + 12
                        radius: 6
                        color: selected ? root.accent : root.white(0.15)
                        Text {
                            id: chipLabel
                            objectName: "speedLabel" + parent.index
                            anchors.centerIn: parent
                            text: parent.modelData
                            color: parent.selected ? "white" : root.white(0.7)
                            font.pixelSize: 11
                            font.weight: parent.selected ? Font.DemiBold : Font.Normal
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: root.player.selectSpeed(parent.index)
                        }
                    }
                }
            }
        }
    }
}
