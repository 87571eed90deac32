import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The first-run flow: the current step above the progress indicator, in a column at most 500
// wide. flow is an OnboardingFlowModel; each step's view keeps its own model while it fades out.
Rectangle {
    id: root
    objectName: "onboardingContentView"
    required property var flow

    color: Theme.warmBackground
    Component.onCompleted: root.flow.startPermissionPolling()

    readonly property var stepComponents: [welcome, permission, writing, target, grammar, translate, shortcuts]

    Component {
        id: welcome
        WelcomeStepView { onContinued: root.flow.continueFrom(0) }
    }
    Component {
        id: permission
        PermissionStepView { viewModel: root.flow.stepModels[1]; onContinued: root.flow.continueFrom(1) }
    }
    Component {
        id: writing
        NativeLanguageStepView { languages: root.flow.stepModels[2]; onContinued: root.flow.continueFrom(2) }
    }
    Component {
        id: target
        TranslationTargetStepView { languages: root.flow.stepModels[3]; onContinued: root.flow.continueFrom(3) }
    }
    Component {
        id: grammar
        TryItStepView { step: root.flow.stepModels[4]; onContinued: root.flow.continueFrom(4) }
    }
    Component {
        id: translate
        TranslateTryItStepView { step: root.flow.stepModels[5]; onContinued: root.flow.continueFrom(5) }
    }
    Component {
        id: shortcuts
        ShortcutsStepView { step: root.flow.stepModels[6]; onCompleted: root.flow.finishOnboarding() }
    }

    ColumnLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(500, parent.width)
        height: parent.height
        spacing: 0

        Item {
            objectName: "stepArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Repeater {
                model: root.stepComponents.length
                delegate: Flickable {
                    id: page
                    required property int index
                    readonly property bool current: index === root.flow.currentStep
                    anchors.fill: parent
                    // A step taller than the window scrolls, so its way on stays reachable at the
                    // window's smallest size.
                    contentWidth: width
                    contentHeight: Math.max(height, stepLoader.item ? stepLoader.item.implicitHeight : 0)
                    interactive: contentHeight > height
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    // The outgoing step fades out while the new one fades in; only the current one takes input.
                    opacity: current ? 1 : 0
                    enabled: current
                    Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
                    // The step on screen holds the keyboard, so Return presses the button each
                    // step names as its defaultButton (when it can be pressed).
                    onEnabledChanged: if (enabled) stepLoader.forceActiveFocus()
                    function pressDefault() {
                        const button = stepLoader.item ? stepLoader.item.defaultButton : null
                        if (button && button.visible && button.enabled)
                            button.clicked()
                    }
                    // Shown for as long as the step scrolls: the way on may sit below the fold.
                    ScrollBar.vertical: ScrollBar { objectName: "stepScrollBar"; policy: page.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                    Loader {
                        id: stepLoader
                        objectName: "stepLoader" + page.index
                        width: page.width
                        height: page.contentHeight
                        active: page.current || page.opacity > 0
                        sourceComponent: root.stepComponents[page.index]
                        Component.onCompleted: if (page.current) forceActiveFocus()
                        Keys.onReturnPressed: page.pressDefault()
                        Keys.onEnterPressed: page.pressDefault()
                    }
                }
            }
        }
        OnboardingProgressIndicator {
            objectName: "progressIndicator"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            Layout.bottomMargin: 20
            entries: root.flow.progressEntries
        }
    }
}
