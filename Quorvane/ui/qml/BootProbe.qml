import QtQuick

// Loaded at start to warm the QML engine before the first view is needed.
Item {
    objectName: "bootProbe"
}
