/*
 * Opens a shared library at the first resolve() and looks up entry points in it. The handles sit
 * in one table for the whole process, keyed by path and guarded by one lock, so objects naming the
 * same path share one load.
 */
#include "LazyModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <dlfcn.h>
#include <mutex>

namespace {

std::mutex loadedLock;

// Handles by path; never closed.
QHash<QString, void *> &loaded()
{
    static QHash<QString, void *> handles;
    return handles;
}

} // namespace

LazyModule::LazyModule(QString name, QString directory)
{
    if (directory.isEmpty())
        directory = defaultDirectory();
    m_path = QDir(directory).filePath(name + QStringLiteral(".so"));
}

QString LazyModule::defaultDirectory()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" QUORVANE_MODULE_DIR_FROM_BIN));
}

bool LazyModule::isLoaded() const
{
    std::lock_guard lock(loadedLock);
    return loaded().contains(m_path);
}

QFunctionPointer LazyModule::resolve(const char *symbol)
{
    // Held across dlopen and the insert, so two threads cannot both find the table empty and load
    // twice.
    std::lock_guard lock(loadedLock);
    void *handle = loaded().value(m_path);
    if (!handle) {
        // This file exactly (an absolute path is never searched for); its own symbols stay its own.
        handle = dlopen(QFile::encodeName(m_path).constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        // A failed load is not recorded, so the next call tries again.
        if (!handle) {
            m_error = QString::fromLocal8Bit(dlerror());
            return nullptr;
        }
        loaded().insert(m_path, handle);
    }
    const auto function = reinterpret_cast<QFunctionPointer>(dlsym(handle, symbol));
    if (!function)
        m_error = QStringLiteral("%1 has no %2").arg(m_path, QLatin1String(symbol));
    return function;
}
