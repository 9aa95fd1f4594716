/*
 * Accepts loopback connections on one thread and serves each on a thread of its own. The
 * constructor binds port 0 and reads the assigned port back; `start` launches the acceptor, and
 * `stop` ends it before joining the connection threads. `m_mutex` guards the stop flag and the
 * open sockets, so a new connection is either seen by `stop` or turned away by the acceptor.
 */
#include "loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tamsel::net::testing {

LoopbackListener::LoopbackListener() {
    // A peer that hangs up mid-reply must fail the write, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 64) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "loopback listener: cannot listen on loopback\n");
        std::abort();
    }
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() { stop(); }

void LoopbackListener::start(std::function<void(int fd)> serve) {
    m_serve = std::move(serve);
    m_acceptor = std::thread([this] { accept_loop(); });
}

void LoopbackListener::stop() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_stopping = true;
        // Shutdown wakes threads blocked on the socket; the close is left to `run`, whose thread
        // still uses the descriptor.
        for (const int fd : m_open) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(m_listen, SHUT_RDWR);
    ::close(m_listen);
    if (m_acceptor.joinable()) m_acceptor.join();
    // Joined without the lock, which `run` needs to finish; the acceptor has ended, so the list no
    // longer grows.
    for (std::thread& t : m_threads) t.join();
}

void LoopbackListener::accept_loop() {
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m_mutex);
        if (fd < 0 || m_stopping) {
            if (fd >= 0) ::close(fd);
            return;
        }
        m_open.push_back(fd);
        m_threads.emplace_back([this, fd] { run(fd); });
    }
}

void LoopbackListener::run(int fd) {
    m_serve(fd);
    {
        std::lock_guard lock(m_mutex);
        // Forgotten before the close: the kernel may give the number to another socket, which
        // `stop` would then shut down.
        std::erase(m_open, fd);
    }
    ::close(fd);
}

}  // namespace tamsel::net::testing
