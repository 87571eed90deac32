#include "RegularFile.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, QString *failure, qint64 maxBytes)
{
    const auto fail = [failure](QString reason) -> std::optional<QByteArray> {
        if (failure)
            *failure = std::move(reason);
        return std::nullopt;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT ? QString() : systemError(errno));
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(systemError(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? QStringLiteral("a directory, not a file") : QStringLiteral("not a regular file"));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    const QByteArray bytes = maxBytes < 0 ? file.readAll() : file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return bytes;
}

std::optional<QString> replaceFile(const QString &path, const QByteArray &bytes,
                                   std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(*permissions)))
        return file.errorString();
    // A short write lands in Qt's buffer: the disk's refusal shows only at flush, and commit() after a
    // failed flush still puts the empty file in place. So everything is checked before the commit,
    // and an unchecked file is never committed (its destructor removes it).
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0)
        return systemError(errno);
    struct stat st = {};
    if (::fstat(file.handle(), &st) != 0)
        return systemError(errno);
    if (st.st_size != bytes.size())
        return QStringLiteral("%1 of %2 bytes reached the disk").arg(st.st_size).arg(bytes.size());
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}
