import QtQuick
import QtQuick.Window

Window {
    visible: false
    width: 320
    height: 80
}
