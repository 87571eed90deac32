#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// A TCP server of another user (uid and gid 65534) on 127.0.0.1, in a child process: it hands back
// every byte it receives, and a '+' for each connection it accepts. Changing user needs root.
class ForeignListener {
public:
    static constexpr uid_t uid = 65534;
    static bool possible() { return ::geteuid() == 0; }

    ForeignListener() = default;
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;
    ~ForeignListener()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_report >= 0)
            ::close(m_report);
    }

    // Listening once it returns true.
    bool start()
    {
        int ready[2];
        int report[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0)
            serve(ready[1], report[1]); // never returns
        ::close(ready[1]);
        ::close(report[1]);
        m_report = report[0];
        ::fcntl(m_report, F_SETFL, O_NONBLOCK);
        pollfd p{ready[0], POLLIN, 0};
        const bool started = m_pid > 0 && ::poll(&p, 1, 30000) == 1
                             && ::read(ready[0], &m_port, sizeof m_port) == ssize_t(sizeof m_port);
        ::close(ready[0]);
        return started;
    }

    quint16 port() const { return m_port; }

    // Everything it has been sent so far ('+' marks a connection).
    QByteArray received()
    {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(m_report, buffer, sizeof buffer)) > 0)
            m_received.append(buffer, n);
        return m_received;
    }

private:
    [[noreturn]] static void serve(int ready, int report)
    {
        // Only async-signal-safe calls from here on: the parent may have other threads.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ::_exit(3);
        const quint16 port = ntohs(address.sin_port);
        if (::write(ready, &port, sizeof port) != ssize_t(sizeof port))
            ::_exit(4);
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            if (client < 0)
                continue;
            if (::write(report, "+", 1) != 1)
                ::_exit(5);
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(client, buffer, sizeof buffer)) > 0) {
                if (::write(report, buffer, size_t(n)) != n)
                    ::_exit(5);
            }
            ::close(client);
        }
    }

    pid_t m_pid = -1;
    int m_report = -1;
    quint16 m_port = 0;
    QByteArray m_received;
};
