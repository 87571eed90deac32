// A child process whose output lines are collected as they arrive, for tests that follow what a
// real program logs (the built application, the sample editor).
#pragma once

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

struct WatchedProcess {
    QProcess process;
    QStringList lines;
    QByteArray pending;

    void watch(QProcess::ProcessChannel channel)
    {
        process.setReadChannel(channel);
        QObject::connect(&process, channel == QProcess::StandardOutput ? &QProcess::readyReadStandardOutput
                                                                        : &QProcess::readyReadStandardError,
                         [this, channel] {
                             pending += channel == QProcess::StandardOutput ? process.readAllStandardOutput()
                                                                            : process.readAllStandardError();
                             int nl;
                             while ((nl = int(pending.indexOf('\n'))) >= 0) {
                                 lines << QString::fromUtf8(pending.left(nl));
                                 pending.remove(0, nl + 1);
                             }
                         });
    }

    // The built application with its debug log on, followed on standard error.
    void startApplication(const QString &program, const QStringList &args = {})
    {
        watch(QProcess::StandardError);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("rez.uroridezev.adu.*.debug=true"));
        process.setProcessEnvironment(env);
        process.start(program, args);
    }

    bool saw(const QString &fragment) const { return count(fragment) > 0; }

    int count(const QString &fragment) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.contains(fragment) ? 1 : 0;
        return n;
    }

    // Whether the process has a file whose path contains fragment mapped now (a library it loaded).
    bool maps(const QString &fragment) const
    {
        QFile file(QStringLiteral("/proc/%1/maps").arg(process.processId()));
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(fragment);
    }

    // The last lines, for the report of a failed test.
    void printTail(const char *name, int count = 60) const
    {
        qInfo("--- last lines of %s ---", name);
        for (qsizetype i = qMax<qsizetype>(0, lines.size() - count); i < lines.size(); ++i)
            qInfo("%s", qPrintable(lines.at(i)));
    }

    void stop(int waitMs = 30000)
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(waitMs))
                process.kill();
            process.waitForFinished(waitMs);
        }
    }
};
