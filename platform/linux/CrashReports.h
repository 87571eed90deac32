#pragma once

#include <QString>
#include <QStringList>

// Crash reports kept on this machine only: on a fatal signal the handler writes the signal and a
// backtrace (addresses and symbols, never user data) to a file in the reports directory, then lets
// the process die as it would have. Nothing is sent anywhere.
namespace CrashReports {
// $XDG_STATE_HOME/quorvane/crashes (~/.local/state/quorvane/crashes).
QString defaultDirectory();
// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. The report goes to the
// first free name of crash-<time>-<pid>.new, -1.new, -2.new...: a name that exists is never opened.
void install(const QString &directory);
// The name the handler tries at that attempt (0 first); empty before install.
QString reportPath(int attempt);
// Reports written since the last call, renamed so that each is mentioned once; logged by the caller.
QStringList takeNewReports(const QString &directory);
} // namespace CrashReports
