#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Files of ours that someone else may have replaced by anything (a FIFO, a directory, a device).

// The contents of path (at most maxBytes of them, -1: all) when it is a regular file. Opening never
// waits: a FIFO would block the reader until a writer came. None when there is no such file
// (failure empty) or it cannot be read, or is no regular file (failure says why).
std::optional<QByteArray> readRegularFile(const QString &path, QString *failure = nullptr, qint64 maxBytes = -1);

// Puts bytes in path as one step: they go to a new file beside it, which takes the name only once
// every byte is known to be on the disk. A failure (a full disk, a quota, a read-only directory)
// leaves path exactly as it was and nothing beside it; the reason is returned. Given permissions, the
// new file has them from the start; otherwise it keeps those of the file it replaces (the umask's
// for a new one).
std::optional<QString> replaceFile(const QString &path, const QByteArray &bytes,
                                   std::optional<QFileDevice::Permissions> permissions = std::nullopt);
