// standin: the local stand-in for the hosted services (AI proxy, auth API, tables) on 127.0.0.1.
//   standin [serve] [--port N] [--data FILE] [--ready-file FILE] [--access-token-seconds N]
//                   [--confirm-email on|off] [--outbox DIR]
//                                                 serve until interrupted (default port 8790); once
//                                                 the port is ours, write its number to the ready file
//   standin token [--email ADDRESS] [--days N] [--data FILE]
//                                                 print a bearer token for a local user
//   standin key                                   print the public key backend requests carry
#include "StandinServer.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kDefaultPort = 8790;

int usage()
{
    std::fprintf(stderr,
                 "usage: standin [serve] [--port N] [--data FILE] [--ready-file FILE]\n"
                 "                       [--access-token-seconds N] [--confirm-email on|off] [--outbox DIR]\n"
                 "       standin token [--email ADDRESS] [--days N] [--data FILE]\n"
                 "       standin key\n");
    return 2;
}

std::string defaultDataPath()
{
    QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return (base + QStringLiteral("/Quorvane/standin/standin.sqlite")).toStdString();
}

// The store holds the signing secret: new files and directories are the owner's alone.
bool prepareDataDirectory(const std::string &path)
{
    umask(077);
    if (path == ":memory:")
        return true;
    return QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
}

// Written under another name and renamed, so a reader never sees half of it.
bool writeReadyFile(const std::string &path, int port)
{
    const std::string partial = path + ".partial";
    FILE *f = std::fopen(partial.c_str(), "w");
    if (!f)
        return false;
    const bool written = std::fprintf(f, "%d\n", port) > 0;
    if (std::fclose(f) != 0 || !written)
        return false;
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    std::string command = "serve";
    int first = 1;
    if (argc > 1 && argv[1][0] != '-') {
        command = argv[1];
        first = 2;
    }
    if (command == "key") {
        if (argc > first)
            return usage();
        std::printf("%s\n", standin::Server::defaultPublicKey().c_str());
        return 0;
    }
    int port = kDefaultPort;
    int days = 30;
    int accessTokenSeconds = 3600;
    std::string confirm = "off";
    std::string outbox;
    std::string email = "you@localhost";
    std::string data = defaultDataPath();
    std::string readyFile;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            port = std::atoi(value.c_str());
        else if (arg == "--data")
            data = value;
        else if (arg == "--email")
            email = value;
        else if (arg == "--days")
            days = std::atoi(value.c_str());
        else if (arg == "--access-token-seconds")
            accessTokenSeconds = std::atoi(value.c_str());
        else if (arg == "--confirm-email")
            confirm = value;
        else if (arg == "--outbox")
            outbox = value;
        else if (arg == "--ready-file" && command == "serve")
            readyFile = value;
        else
            return usage();
    }
    if (port <= 0 || port > 65535 || days <= 0 || accessTokenSeconds <= 0 || (confirm != "on" && confirm != "off"))
        return usage();
    if (outbox.empty() && data != ":memory:")
        outbox = (QFileInfo(QString::fromStdString(data)).absolutePath() + QStringLiteral("/outbox")).toStdString();
    if (!prepareDataDirectory(data)) {
        std::fprintf(stderr, "standin: cannot create the directory for %s\n", data.c_str());
        return 1;
    }

    standin::Server::Options options;
    options.port = port;
    options.databasePath = data;
    options.logRequests = true;
    options.accessTokenSeconds = accessTokenSeconds;
    options.confirmEmail = confirm == "on";
    options.outboxDir = outbox;
    standin::Server server(options);

    if (command == "token") {
        const std::string token = server.mintToken(email, std::chrono::hours(24) * days);
        if (token.empty()) {
            std::fprintf(stderr, "standin: %s\n", server.error().c_str());
            return 1;
        }
        std::printf("%s\n", token.c_str());
        return 0;
    }
    if (command != "serve")
        return usage();

    // Block the stop signals before the server's threads start, then wait for one here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!server.start()) {
        std::fprintf(stderr, "standin: %s\n", server.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "standin: serving the AI proxy on %s\n", server.baseUrl().c_str());
    if (!readyFile.empty() && !writeReadyFile(readyFile, server.port())) {
        std::fprintf(stderr, "standin: cannot write %s: %s\n", readyFile.c_str(), std::strerror(errno));
        server.stop();
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
