import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quorvane

// The home window's root: the sign-in screen, onboarding, or the sidebar beside the selected page.
// What shows is decided by the model (`home`, a HomeViewModel); this only draws it.
Rectangle {
    id: root

    required property QtObject home

    implicitWidth: 1200
    implicitHeight: 750
    color: Theme.warmBackground

    // Ctrl+Q quits from any state of the window, as the tray menu's Quit (shown with the same keys) does.
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: root.home.quit()
    }

    // HomeContentState: 0 sign-in, 1 onboarding, 2 main.
    Loader {
        anchors.fill: parent
        sourceComponent: root.home.contentState === 2 ? mainComponent
                         : root.home.contentState === 1 ? onboardingComponent
                         : root.home.auth ? authComponent : signInComponent
    }

    // A reset link while someone is signed in: verifying it would end that session, so ask first.
    Loader {
        anchors.fill: parent
        z: 3000
        active: root.home.auth !== null && root.home.auth.resetLinkNeedsAccountSwitch
        sourceComponent: AlertOverlay {
            objectName: "resetLinkSwitchAlert"
            title: qsTr("Reset Password")
            message: qsTr("This link sets a new password for an account. To use it, you will be signed out first.")
            AlertButton {
                text: qsTr("Cancel")
                isCancel: true
                onClicked: root.home.auth.cancelResetLinkAccountSwitch()
            }
            AlertButton {
                objectName: "switchAccountButton"
                text: qsTr("Sign Out and Continue")
                isDefault: true
                onClicked: root.home.auth.confirmResetLinkAccountSwitch()
            }
        }
    }

    Component {
        id: authComponent
        AuthContentView { auth: root.home.auth; screen: root.home.authScreen; appVersion: root.home.appVersion }
    }

    Component {
        id: signInComponent
        SignInPlaceholder { version: root.home.appVersion }
    }

    Component {
        id: onboardingComponent
        Loader {
            // The flow, or (when the window was built without one) a button that finishes onboarding.
            sourceComponent: root.home.onboardingFlow ? onboardingFlowComponent : onboardingPlaceholderComponent
        }
    }
    Component {
        id: onboardingFlowComponent
        OnboardingContentView { flow: root.home.onboardingFlow }
    }
    Component {
        id: onboardingPlaceholderComponent
        OnboardingPlaceholder { onFinished: root.home.completeOnboarding() }
    }

    Component {
        id: mainComponent
        RowLayout {
            objectName: "mainState"
            spacing: 0

            HomeSidebarView {
                Layout.fillHeight: true
                Layout.minimumWidth: 160
                Layout.preferredWidth: 180
                Layout.maximumWidth: 200
                home: root.home
            }
            Rectangle {
                Layout.fillHeight: true
                implicitWidth: 1
                color: Qt.rgba(0, 0, 0, 0.1)
            }
            // The page's view gets its properties once, when it is built: a binding would hand
            // the next page's model to the page on its way out. Which view, and with what, is
            // the model's to say (HomePages).
            Loader {
                id: page
                objectName: "page"
                Layout.fillWidth: true
                Layout.fillHeight: true
                function refresh() {
                    const view = root.home.pageView
                    setSource(view ? "qrc:/Quorvane/" + view + ".qml" : "", root.home.pageProperties)
                }
                Component.onCompleted: refresh()
                Connections {
                    target: root.home
                    function onPageChanged() { page.refresh() }
                }
            }
        }
    }
}
