/*
 * Turns launch at login on and off by writing or removing one autostart entry. No state is kept in
 * memory: isRegistered() reads the file again on each call, so a change made by another program
 * shows. Failures to register or unregister are thrown as LoginItemError.
 */
#include "XdgLoginItem.h"

#include "RegularFile.h"
#include "platform/DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

XdgLoginItem::XdgLoginItem(QString autostartDir, QString binaryPath)
    : m_dir(autostartDir.isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")
                : std::move(autostartDir)),
      m_binary(binaryPath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(binaryPath))
{
}

QString XdgLoginItem::filePath() const
{
    return m_dir + u'/' + QLatin1String(DesktopEntry::fileName);
}

void XdgLoginItem::registerApp()
{
    const auto entry = DesktopEntry::autostartEntry(m_binary);
    // The entry is built before the directory is touched, so a path that cannot be written leaves
    // the disk unchanged.
    if (!entry)
        throw LoginItemError(QStringLiteral("The program's path cannot be written in an autostart entry."));
    if (!QDir().mkpath(m_dir))
        throw LoginItemError(QStringLiteral("Could not create %1.").arg(m_dir));
    if (const std::optional<QString> failure = replaceFile(filePath(), *entry))
        throw LoginItemError(QStringLiteral("Could not write %1: %2").arg(filePath(), *failure));
}

void XdgLoginItem::unregisterApp()
{
    QFile file(filePath());
    // With no file there is nothing to undo, so unregistering twice is no error.
    if (!file.exists())
        return;
    if (!file.remove())
        throw LoginItemError(QStringLiteral("Could not remove %1: %2").arg(filePath(), file.errorString()));
}

bool XdgLoginItem::isRegistered() const
{
    // A present file is not enough, since its content decides whether autostart is enabled. A
    // missing or unreadable one counts as not registered.
    const std::optional<QByteArray> entry = readRegularFile(filePath(), nullptr, 64 * 1024);
    return entry && DesktopEntry::autostartEnabled(*entry);
}
