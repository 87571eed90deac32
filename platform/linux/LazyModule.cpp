#include "LazyModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>
#include <mutex>

namespace {

std::mutex loadedLock;

// By path; never unloaded.
QHash<QString, QLibrary *> &loaded()
{
    static QHash<QString, QLibrary *> libraries;
    return libraries;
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
    std::lock_guard lock(loadedLock);
    QLibrary *library = loaded().value(m_path);
    if (!library) {
        auto candidate = std::make_unique<QLibrary>(m_path);
        candidate->setLoadHints(QLibrary::PreventUnloadHint);
        if (!candidate->load()) {
            m_error = candidate->errorString();
            return nullptr;
        }
        library = candidate.release();
        loaded().insert(m_path, library);
    }
    const QFunctionPointer function = library->resolve(symbol);
    if (!function)
        m_error = QStringLiteral("%1 has no %2").arg(m_path, QLatin1String(symbol));
    return function;
}
