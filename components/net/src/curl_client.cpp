// The HTTP client over libcurl's multi interface: a transfer is driven from its reader's own
// calls, in short waits, so a stop is seen within a fraction of a second even on a stalled
// connection, and the body is handed over without a thread of its own. Each easy handle has a
// multi handle of its own; the pair is kept between requests when the options ask for idle
// handles, and with it the multi handle's open connections and TLS sessions.

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>

#include "tamsel/net/http.hpp"

namespace tamsel::net {
namespace {

// The longest single wait in Transfer::step. At 100 ms a stalled transfer still asks its stop
// check about ten times a second, as HttpClient::open promises.
constexpr int kWaitSliceMs = 100;
constexpr std::string_view kSetupText = "the HTTP client could not be set up";

// The static makes concurrent first calls wait for one initialisation. Its result is kept too:
// after a failed start, every later call returns the same error without trying again.
Result<void, Error> start_curl() {
    // libcurl's global state is made once, before the first handle, and kept for the process.
    static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (started != CURLE_OK)
        return fail(Error{ErrorCode::Setup, fmt::format("libcurl could not start: {}", curl_easy_strerror(started))});
    return {};
}

// Line ends are cut only at the back, since header lines arrive with theirs; a bare "\r\n" becomes
// empty, which on_header takes as the end of a head. The result points into the caller's text.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F can be as plain char.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Owns a libcurl string list. libcurl keeps only the pointer it is given for headers and pins, so
// the list must live as long as the transfer that uses it; copying is off because two owners would
// free it twice.
class Slist {
public:
    Slist() = default;
    Slist(const Slist&) = delete;
    Slist& operator=(const Slist&) = delete;
    ~Slist() { curl_slist_free_all(m_list); }
    // libcurl copies the line, so a temporary may be passed.
    void append(const std::string& line) { m_list = curl_slist_append(m_list, line.c_str()); }
    [[nodiscard]] curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

struct Handles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    Handles() : multi(curl_multi_init()), easy(curl_easy_init()) {}
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    // Either handle may be null when its creation failed, so each is checked. The easy handle goes
    // first, before the multi handle whose connections it may have used.
    ~Handles() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (multi != nullptr) curl_multi_cleanup(multi);
    }
    [[nodiscard]] bool valid() const { return multi != nullptr && easy != nullptr; }
};

// Shared by a client and all its transfers, so a response that outlives its client can still
// return its handles. The mutex guards the idle list, and no pair is in the list while a transfer
// uses it.
struct IdlePool {
    std::size_t capacity = 0;
    std::mutex mutex;
    std::vector<std::unique_ptr<Handles>> idle;

    // Hands out the pair returned last, whose connections are the likeliest to be still open. A
    // new pair is made outside the lock, so other threads need not wait for it; null means libcurl
    // could not make one.
    std::unique_ptr<Handles> take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                std::unique_ptr<Handles> handles = std::move(idle.back());
                idle.pop_back();
                return handles;
            }
        }
        auto handles = std::make_unique<Handles>();
        if (!handles->valid()) return nullptr;
        return handles;
    }

    void give_back(std::unique_ptr<Handles> handles) {
        std::lock_guard lock(mutex);
        // A pair that finds the list full is destroyed with the parameter, which closes its
        // connections. With a capacity of 0 that is every pair.
        if (idle.size() < capacity) idle.push_back(std::move(handles));
    }
};

// Prefers the text libcurl wrote for this transfer and falls back to the general one for the code
// when the buffer is empty. Connect, total and stall time-outs all arrive as
// CURLE_OPERATION_TIMEDOUT.
Error error_of(CURLcode code, const char* error_text) {
    std::string message = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Error{ErrorCode::TimedOut, std::move(message)};
        case CURLE_URL_MALFORMAT:
            return Error{ErrorCode::MalformedUrl, std::move(message)};
        case CURLE_TOO_MANY_REDIRECTS:
            return Error{ErrorCode::TooManyRedirects, std::move(message)};
        case CURLE_UNSUPPORTED_PROTOCOL:
            return Error{ErrorCode::UnsupportedProtocol, std::move(message)};
        default:
            return Error{ErrorCode::Transport, std::move(message)};
    }
}

Error cancelled() { return Error{ErrorCode::Cancelled, "cancelled"}; }

// One request: its handles, what libcurl reads from us while it runs, the final response's head
// and the body pieces not yet handed over.
class Transfer final : public Response {
public:
    // The pool and handles must not be null, since the destructor uses both. The follows flag must
    // agree with the redirect option set in start, or on_header would take a followed redirect for
    // the final head, or wait past a final one.
    Transfer(std::shared_ptr<IdlePool> pool, std::unique_ptr<Handles> handles, StopCheck stop, bool follows)
        : m_pool(std::move(pool)), m_handles(std::move(handles)), m_stop(std::move(stop)), m_follows(follows) {}

    ~Transfer() override {
        // A response dropped before its body is read ends its transfer here.
        if (m_added) curl_multi_remove_handle(m_handles->multi, m_handles->easy);
        // The pair goes back only once libcurl no longer points at this transfer's memory.
        curl_easy_reset(m_handles->easy);
        m_pool->give_back(std::move(m_handles));
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Sets up the handle and drives the transfer until the final head is in or the transfer has
    // ended. To be called once, as the lists only grow. Body pieces may already be queued when it
    // returns.
    Result<void, Error> start(const ClientOptions& options, const Request& request) {
        CURL* e = m_handles->easy;
        // libcurl does not copy the data given as CURLOPT_POSTFIELDS, and sending may go on after
        // this call, so the transfer keeps its own copy.
        m_body = request.body;
        curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
        // Keeps libcurl from using signals for time-outs, which would affect the whole process
        // when transfers run on several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_error_text);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
        if (options.max_redirects > 0) {
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(e, CURLOPT_MAXREDIRS, options.max_redirects);
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
        } else {
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        }
        // The certificate must lead to a trusted CA, and the 2 asks that it also name the host.
        // The options' own CAs change which CAs count, not these checks.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_NOPROXY, options.no_proxy.c_str());
        if (options.ca_file || options.ca_folder) {
            // libcurl keeps its built-in bundle and folder for whichever is not set: a null clears it.
            curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file ? options.ca_file->c_str() : nullptr);
            curl_easy_setopt(e, CURLOPT_CAPATH, options.ca_folder ? options.ca_folder->c_str() : nullptr);
        }
        if (!options.pinned.empty()) {
            for (const std::string& pin : options.pinned) m_pinned.append(pin);
            curl_easy_setopt(e, CURLOPT_RESOLVE, m_pinned.get());
        }
        if (!options.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
        // A request's time-out replaces both limits: with 5 s to connect and 60 s in all, a
        // request time-out of 2 s sets both to 2000 ms. A request time-out of 0 sets neither,
        // leaving libcurl's own connect limit and no total one.
        const std::chrono::milliseconds connect_timeout = request.timeout.value_or(options.connect_timeout);
        if (connect_timeout.count() > 0)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
        const std::chrono::milliseconds timeout = request.timeout.value_or(options.timeout);
        if (timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        if (options.stall_timeout.count() > 0) {
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
        }
        if (options.receive_buffer > 0)
            curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(options.receive_buffer));
        if (request.range_from) {
            // An open range: 500 becomes "500-". An offset of 0 still sends a range, because the
            // optional is tested and not the number.
            m_range = fmt::format("{}-", *request.range_from);
            curl_easy_setopt(e, CURLOPT_RANGE, m_range.c_str());
        }
        // POST and PUT count as sending a body even when it is empty, so they go out with a length
        // of 0. A GET with a body takes the custom method branch below, since the post fields
        // alone would turn it into a POST.
        const bool sends_body = request.method == "POST" || request.method == "PUT" || !request.body.empty();
        if (request.method == "GET" && !sends_body) {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            // Tells libcurl to expect no body; with only the method's name changed, it would wait
            // for the bytes a Content-Length announces.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            if (request.method == "POST") curl_easy_setopt(e, CURLOPT_POST, 1L);
            else curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        if (sends_body) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, m_body.data());
            // The explicit size lets the body contain zero bytes, which would otherwise end it.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_body.size()));
        }
        for (const auto& [name, value] : request.headers)
            m_request_headers.append(value.empty() ? name + ":" : name + ": " + value);
        // libcurl would otherwise hold a larger body back for a 100 Continue.
        if (sends_body) m_request_headers.append("Expect:");
        if (m_request_headers.get() != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_request_headers.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        // libcurl now holds this object's address, so the transfer must stay where it is until the
        // destructor has reset the handle.
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        if (curl_multi_add_handle(m_handles->multi, e) != CURLM_OK)
            return fail(Error{ErrorCode::Setup, std::string(kSetupText)});
        m_added = true;
        while (!m_head_done && !m_finished)
            if (!step()) return fail(cancelled());
        // A failure after the head is not reported here: if the connection drops midway through a
        // 200 answer, opening succeeds, and next_piece gives the pieces received and then the
        // error.
        if (!m_head_done) return fail(error_of(m_result, m_error_text));
        return {};
    }

    long status() const override { return m_status; }
    const Headers& headers() const override { return m_headers; }

    Result<std::span<const std::uint8_t>, Error> next_piece() override {
        m_current.clear();
        // The queue is emptied before the result is looked at, so data that came before a failure
        // is still handed over. on_body queues no empty piece, so an empty span can only mean the
        // end.
        while (m_pieces.empty()) {
            if (m_finished) {
                if (m_result == CURLE_OK) return std::span<const std::uint8_t>{};
                return fail(error_of(m_result, m_error_text));
            }
            if (!step()) return fail(cancelled());
        }
        // Held in a member so that the returned span outlives this call.
        m_current = std::move(m_pieces.front());
        m_pieces.pop_front();
        return std::span(reinterpret_cast<const std::uint8_t*>(m_current.data()), m_current.size());
    }

private:
    bool stopped() const { return m_stop && m_stop(); }

    // One round of work on the connection, waiting at most one slice when it brought nothing.
    // False when told to stop.
    bool step() {
        if (stopped()) return false;
        // The callbacks raise the count during curl_multi_perform. A change means there is
        // something to hand over, so the round returns without waiting.
        const std::uint64_t events = m_events;
        int running = 0;
        if (curl_multi_perform(m_handles->multi, &running) != CURLM_OK) {
            // Recorded as the transfer's end and not as a stop: true goes back, and the caller
            // then finds the error in the result.
            finish(CURLE_FAILED_INIT);
            return true;
        }
        collect_done();
        if (m_finished || m_events != events) return true;
        if (running > 0) curl_multi_poll(m_handles->multi, nullptr, 0, kWaitSliceMs, nullptr);
        // Asked again because the stop may have come during the wait.
        return !stopped();
    }

    void collect_done() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_handles->multi, &left)) {
            // The multi handle drives only this transfer's easy handle, so the message is about
            // this transfer.
            if (message->msg == CURLMSG_DONE) finish(message->data.result);
        }
    }

    void finish(CURLcode code) {
        m_finished = true;
        m_result = code;
    }

    // Gets one header line per call, blank lines included. Returning less than the line's length
    // would make libcurl abort the transfer, so ignored lines are also reported as taken.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::string_view line(data, size * count);
        if (self->m_head_done) return line.size();  // trailers
        if (line.starts_with("HTTP/")) {
            // Each status line starts a new head, so nothing of an earlier answer stays: after a
            // followed 302 and then a 200, only the headers of the 200 remain.
            self->m_headers.clear();
            self->m_has_location = false;
            self->m_in_block = true;
        } else if (trim(line).empty()) {
            if (self->m_in_block) {
                self->m_in_block = false;
                long status = 0;
                curl_easy_getinfo(self->m_handles->easy, CURLINFO_RESPONSE_CODE, &status);
                // A redirect that is followed, and an interim answer, are followed by further
                // headers; any other response is the final one.
                const bool redirect = self->m_follows && status >= 300 && status < 400 && self->m_has_location;
                if (!redirect && status >= 200) {
                    self->m_status = status;
                    self->m_head_done = true;
                    ++self->m_events;
                }
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Split at the first colon only, so a value such as a URL with a port keeps its own
            // colons.
            std::string name = lowered(trim(line.substr(0, colon)));
            if (name == "location") self->m_has_location = true;
            self->m_headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
        }
        return line.size();
    }

    // Copies each piece, because libcurl's buffer is valid only during the call. The body of a
    // followed redirect is dropped but still reported as taken, or the transfer would fail.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        // Only the final response's body is the answer.
        if (self->m_head_done && size * count > 0) {
            self->m_pieces.emplace_back(data, size * count);
            ++self->m_events;
        }
        return size * count;
    }

    std::shared_ptr<IdlePool> m_pool;
    std::unique_ptr<Handles> m_handles;
    StopCheck m_stop;
    bool m_follows = false;
    bool m_added = false;
    std::string m_body;
    std::string m_range;
    Slist m_pinned;
    Slist m_request_headers;
    char m_error_text[CURL_ERROR_SIZE] = {};
    long m_status = 0;
    Headers m_headers;
    bool m_in_block = false;
    bool m_has_location = false;
    bool m_head_done = false;
    std::deque<std::string> m_pieces;
    std::string m_current;
    std::uint64_t m_events = 0;  // final heads and body pieces seen
    bool m_finished = false;
    // Means something only once m_finished is set; until then CURLE_OK is just the starting value.
    CURLcode m_result = CURLE_OK;
};

// After construction the options are only read and the pool has its own lock, so several threads
// can open requests at once, each with a transfer of its own.
class CurlClient final : public HttpClient {
public:
    explicit CurlClient(ClientOptions options) : m_options(std::move(options)), m_pool(std::make_shared<IdlePool>()) {
        m_pool->capacity = m_options.idle_handles;
    }

    Result<std::unique_ptr<Response>, Error> open(const Request& request, StopCheck stop) override {
        std::unique_ptr<Handles> handles = m_pool->take();
        if (!handles) return fail(Error{ErrorCode::Setup, std::string(kSetupText)});
        auto transfer =
            std::make_unique<Transfer>(m_pool, std::move(handles), std::move(stop), m_options.max_redirects > 0);
        // If this fails, the transfer's destructor returns the handles to the pool.
        TAMSEL_TRY(transfer->start(m_options, request));
        return std::unique_ptr<Response>(std::move(transfer));
    }

private:
    ClientOptions m_options;
    std::shared_ptr<IdlePool> m_pool;
};

}  // namespace

std::optional<std::string> host_of(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return std::nullopt;
    char* host = nullptr;
    std::optional<std::string> found;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK)
        found = std::string(host);
    curl_free(host);
    curl_url_cleanup(parsed);
    return found;
}

Result<std::shared_ptr<HttpClient>, Error> make_curl_client(ClientOptions options) {
    // Must come before the first handle is made, which happens when a client opens a request.
    TAMSEL_TRY(start_curl());
    return std::shared_ptr<HttpClient>(std::make_shared<CurlClient>(std::move(options)));
}

}  // namespace tamsel::net
