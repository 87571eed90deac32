#pragma once

#include "home/HomeTab.h"

#include <QObject>
#include <QVariantMap>
#include <memory>

class AppViewModel;
class SettingsViewModel;

// A page of the home window as its view is built: the view (a file of the QML module, without
// ".qml"), the view's initial properties, and the model the page owns while it shows.
struct HomePage {
    QString view;
    QVariantMap properties;
    std::unique_ptr<QObject> model;

    // A view that takes its one model as `property`.
    static HomePage withModel(const QString &view, std::unique_ptr<QObject> model,
                              const QString &property = QStringLiteral("page"));
};

// What the root model hands a page when it builds it.
struct HomePageContext {
    QObject *home = nullptr;               // the root model (HomeViewModel)
    AppViewModel *app = nullptr;           // may be null
    SettingsViewModel *settings = nullptr; // a fresh one for Tasks, Customize and Settings; else null
    QObject *auth = nullptr;               // the AuthViewModel, when the window has one
};

// The rules of the account screens (an AuthScreenModel) over auth: the reset sheet closes through
// auth's resetResetPasswordState and "Password updated" is toasted, on the installed platform's clock.
std::unique_ptr<QObject> makeAuthScreenModel(QObject *auth);

// The pages of the running app, built over the shared services: one case per tab. A tab left
// without a page (an empty view) shows the "coming" page.
HomePage makeHomePage(HomeTab tab, const HomePageContext &context);
