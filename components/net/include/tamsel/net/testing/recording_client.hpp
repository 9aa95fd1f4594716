#pragma once
// The HTTP client's test double: records every request it is given and answers each from a
// handler, without a socket. A body is handed over in pieces of `piece_size` bytes, as a network
// would split it.

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "tamsel/net/http.hpp"

namespace tamsel::net::testing {

class RecordingClient final : public HttpClient {
public:
    // The answer to a request, or the failure `open` gives.
    using Handler = std::function<Result<Reply, Error>(const Request&)>;

    explicit RecordingClient(Handler handler = {}, std::size_t piece_size = 16 * 1024)
        : m_handler(std::move(handler)), m_piece_size(std::max<std::size_t>(piece_size, 1)) {}

    void set_handler(Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

    [[nodiscard]] std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    Result<std::unique_ptr<Response>, Error> open(const Request& request, StopCheck stop = {}) override {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            handler = m_handler;
        }
        if (stop && stop()) return fail(Error{ErrorCode::Cancelled, "cancelled"});
        if (!handler) return fail(Error{ErrorCode::Transport, "no answer scripted"});
        Reply reply = TAMSEL_TRY(handler(request));
        return std::unique_ptr<Response>(std::make_unique<Scripted>(std::move(reply), m_piece_size, std::move(stop)));
    }

private:
    class Scripted final : public Response {
    public:
        Scripted(Reply reply, std::size_t piece_size, StopCheck stop)
            : m_reply(std::move(reply)), m_piece_size(piece_size), m_stop(std::move(stop)) {}
        long status() const override { return m_reply.status; }
        const Headers& headers() const override { return m_reply.headers; }
        Result<std::span<const std::uint8_t>, Error> next_piece() override {
            if (m_stop && m_stop()) return fail(Error{ErrorCode::Cancelled, "cancelled"});
            const std::size_t n = std::min(m_piece_size, m_reply.body.size() - m_at);
            const auto piece = std::span(reinterpret_cast<const std::uint8_t*>(m_reply.body.data()) + m_at, n);
            m_at += n;
            return piece;
        }

    private:
        Reply m_reply;
        std::size_t m_piece_size;
        StopCheck m_stop;
        std::size_t m_at = 0;
    };

    mutable std::mutex m_mutex;
    Handler m_handler;
    std::size_t m_piece_size;
    std::vector<Request> m_requests;
};

}  // namespace tamsel::net::testing
