#pragma once

#include <QString>
#include <QtGlobal>

// One of our modules: a library a rare feature needs, loaded the first time it is used so that
// starting the app never maps it (FFmpeg, flite's voices). It is <name>.so in lib/<multiarch>/quorvane
// beside the binary's bin/, both in the build tree and installed. Once loaded it stays for the life
// of the process: objects it made run its code.
class LazyModule {
public:
    // directory: where the module is; empty for the one beside the binary.
    explicit LazyModule(QString name, QString directory = {});

    QString path() const { return m_path; }
    // Whether this process has loaded the module already, so resolve() will not load anything.
    bool isLoaded() const;
    // The entry point, loading the module first if needed; null with error() set otherwise.
    // Safe from any thread; one object is used from one thread at a time.
    QFunctionPointer resolve(const char *symbol);
    QString error() const { return m_error; }

    static QString defaultDirectory();

private:
    QString m_path;
    QString m_error;
};
