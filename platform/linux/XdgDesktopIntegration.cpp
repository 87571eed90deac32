/*
 * Keeps a desktop entry for the link scheme up to date and has it made the default handler.
 * ensureSchemeHandler() builds the wanted entry from the binary's path, compares it with the file,
 * replaces the file if they differ and then calls m_makeDefault. Each step that fails ends the run
 * with false.
 */
#include "XdgDesktopIntegration.h"

#include "RegularFile.h"
#include "platform/DesktopEntry.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {
bool runXdgMime()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        qCWarning(lcGeneral, "xdg-mime not found: quorvane:// links are not registered");
        return false;
    }
    // True means that xdg-mime was started; its own result is not waited for.
    return QProcess::startDetached(xdgMime, {QStringLiteral("default"), QLatin1String(DesktopEntry::fileName),
                                             QLatin1String(DesktopEntry::schemeMimeType)});
}
} // namespace

// The callback stands in for xdg-mime when given, so the registration can be replaced without
// starting a process.
XdgDesktopIntegration::XdgDesktopIntegration(QString applicationsDir, QString binaryPath,
                                             std::function<bool()> makeDefaultHandler)
    : m_dir(applicationsDir.isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications")
                : std::move(applicationsDir)),
      m_binary(binaryPath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(binaryPath)),
      m_makeDefault(makeDefaultHandler ? std::move(makeDefaultHandler) : runXdgMime)
{
}

QString XdgDesktopIntegration::filePath() const
{
    return m_dir + u'/' + QLatin1String(DesktopEntry::fileName);
}

bool XdgDesktopIntegration::ensureSchemeHandler()
{
    const auto entry = DesktopEntry::schemeHandlerEntry(m_binary);
    if (!entry) {
        qCWarning(lcGeneral, "The program's path cannot be written in a desktop entry; quorvane:// links stay unhandled");
        return false;
    }
    // The limit is one byte above the entry's size, so a longer file cannot pass as equal by being
    // cut at that size. A file that could not be read gives nullopt, which differs from the entry
    // and leads to a write.
    if (readRegularFile(filePath(), nullptr, entry->size() + 1) == entry)
        return false;
    if (!QDir().mkpath(m_dir)) {
        qCWarning(lcGeneral, "Could not write the desktop entry %s: the directory cannot be made",
                  Log::publicText(filePath()).constData());
        return false;
    }
    if (const std::optional<QString> failure = replaceFile(filePath(), *entry)) {
        qCWarning(lcGeneral, "Could not write the desktop entry %s: %s", Log::publicText(filePath()).constData(),
                  qPrintable(*failure));
        return false;
    }
    // This comes after the write because xdg-mime is given the entry by its file name, which must
    // exist by then.
    if (!m_makeDefault())
        return false;
    qCInfo(lcGeneral, "Registered the quorvane:// link handler");
    return true;
}
