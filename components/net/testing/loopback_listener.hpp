#pragma once
// A listening socket on 127.0.0.1 with an ephemeral port, one thread per accepted connection.
// `stop` ends the accepting, shuts every open connection down and waits for all threads, so a
// server that owns one stops it first in its destructor, before the state its connections use.

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamsel::net::testing {

class LoopbackListener {
public:
    // Binds and listens at once, so `port` is known before `start`. Aborts when it cannot.
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return m_port; }

    // Accepts connections from now on; `serve` runs on a thread of its own per connection and the
    // socket is closed when it returns.
    void start(std::function<void(int fd)> serve);
    void stop();

private:
    void accept_loop();
    void run(int fd);

    std::function<void(int fd)> m_serve;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<int> m_open;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

}  // namespace tamsel::net::testing
