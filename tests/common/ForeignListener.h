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
// keepingConnections: it answers every request with an empty HTTP/1.1 200 that keeps the connection
// open, and on closeListener() stops listening (the port free for another server) while it goes on
// holding and reading the connections it has.
class ForeignListener {
public:
    static constexpr uid_t uid = 65534;
    static bool possible() { return ::geteuid() == 0; }

    enum class Mode { echo, keepingConnections };

    explicit ForeignListener(Mode mode = Mode::echo) : m_mode(mode) {}
    ForeignListener(const ForeignListener &) = delete;
    ForeignListener &operator=(const ForeignListener &) = delete;
    ~ForeignListener()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (const int fd : {m_report, m_ready, m_command}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    // Listening once it returns true.
    bool start()
    {
        int ready[2];
        int report[2];
        int command[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(command, O_CLOEXEC) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (m_mode == Mode::keepingConnections)
                serveKeeping(ready[1], report[1], command[0]); // never returns
            serve(ready[1], report[1]); // never returns
        }
        ::close(ready[1]);
        ::close(report[1]);
        ::close(command[0]);
        m_report = report[0];
        m_ready = ready[0];
        m_command = command[1];
        ::fcntl(m_report, F_SETFL, O_NONBLOCK);
        return m_pid > 0 && readAnswer(&m_port, sizeof m_port);
    }

    quint16 port() const { return m_port; }

    // keepingConnections: stops listening, keeps the connections. True once the port is free.
    bool closeListener()
    {
        char done = 0;
        return ::write(m_command, "c", 1) == 1 && readAnswer(&done, 1) && done == 'c';
    }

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

    // Reading the child's answer: the port it listens on, or that it stopped listening.
    bool readAnswer(void *into, size_t size)
    {
        pollfd p{m_ready, POLLIN, 0};
        return ::poll(&p, 1, 30000) == 1 && ::read(m_ready, into, size) == ssize_t(size);
    }

    [[noreturn]] static void serveKeeping(int ready, int report, int command)
    {
        // Only async-signal-safe calls from here on: the parent may have other threads.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Reusable, so that a server of the user can take the port while the connections stay.
        if (listener < 0 || ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
            || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ::_exit(3);
        const quint16 port = ntohs(address.sin_port);
        if (::write(ready, &port, sizeof port) != ssize_t(sizeof port))
            ::_exit(4);
        static const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                    "Keep-Alive: timeout=600\r\n\r\n{}";
        constexpr int maxClients = 32;
        pollfd fds[2 + maxClients];
        unsigned ends[maxClients] = {}; // how much of "\r\n\r\n" each connection's bytes end with
        int clients = 0;
        for (;;) {
            fds[0] = {command, POLLIN, 0};
            fds[1] = {listener, POLLIN, 0};
            if (::poll(fds, nfds_t(2 + clients), -1) < 0)
                continue;
            if (fds[0].revents) {
                char c = 0;
                if (::read(command, &c, 1) != 1)
                    ::_exit(0); // the parent is gone
                if (listener >= 0)
                    ::close(listener);
                listener = -1;
                if (::write(ready, "c", 1) != 1)
                    ::_exit(5);
            }
            if (listener >= 0 && (fds[1].revents & POLLIN) && clients < maxClients) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client >= 0) {
                    fds[2 + clients] = {client, POLLIN, 0};
                    ends[clients++] = 0;
                    if (::write(report, "+", 1) != 1)
                        ::_exit(5);
                }
            }
            for (int i = 0; i < clients; ++i) {
                if (!fds[2 + i].revents)
                    continue;
                char buffer[4096];
                const ssize_t n = ::read(fds[2 + i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(fds[2 + i].fd);
                    fds[2 + i] = fds[2 + clients - 1];
                    ends[i] = ends[clients - 1];
                    --clients;
                    --i;
                    continue;
                }
                if (::write(report, buffer, size_t(n)) != n)
                    ::_exit(5);
                // Each end of a request head gets the reply.
                for (ssize_t k = 0; k < n; ++k) {
                    const char want = "\r\n\r\n"[ends[i]];
                    ends[i] = buffer[k] == want ? ends[i] + 1 : (buffer[k] == '\r' ? 1 : 0);
                    if (ends[i] == 4) {
                        ends[i] = 0;
                        if (::write(fds[2 + i].fd, reply, sizeof reply - 1) != ssize_t(sizeof reply - 1))
                            ::_exit(5);
                    }
                }
                fds[2 + i].revents = 0;
            }
        }
    }

    Mode m_mode;
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_command = -1;
    int m_report = -1;
    quint16 m_port = 0;
    QByteArray m_received;
};
