/*
 * Answers an update request with a message box that points to the package manager; the background
 * check only writes a debug message.
 */
#include "PackageManagerUpdater.h"

#include "platform/Log.h"

#include <QMessageBox>

void PackageManagerUpdater::checkForUpdatesInBackground()
{
    qCDebug(lcGeneral, "Updates come from the package manager");
}

void PackageManagerUpdater::checkForUpdates()
{
    // Not modal and not waited for: no nested event loop.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Check for Updates"),
                                QStringLiteral("Quorvane is updated by your package manager."),
                                QMessageBox::Ok);
    box->setInformativeText(QStringLiteral("Use your system's software updates to get the latest version."));
    // The box has no parent, so closing it is what frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    box->raise();
    box->activateWindow();
}
