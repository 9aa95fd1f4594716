// The artifact request over libcurl's multi interface: the transfer is driven from the reader's
// own calls, in short waits, so a set cancel flag is seen within a fraction of a second even on a
// stalled connection, and the body is handed over without a thread of its own.

#include "tamsel/inference/download.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tamsel::inference {
namespace {

constexpr int kWaitSliceMs = 100;
constexpr long kStatusOk = 200;
constexpr long kStatusPartial = 206;
constexpr long kStatusRangeNotSatisfiable = 416;
constexpr long kStatusRequestTimeout = 408;
constexpr long kStatusTooManyRequests = 429;
constexpr long kStatusServerError = 500;
constexpr std::string_view kCancelledText = "download cancelled";

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without libcurl's global state no download can run; the process cannot go on usefully.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
    });
}

bool has_prefix_then_slash(std::string_view url, std::string_view origin) {
    return url.size() > origin.size() && url.substr(0, origin.size()) == origin && url[origin.size()] == '/';
}

bool url_allowed(const DownloadConfig& config, std::string_view url) {
    if (has_prefix_then_slash(url, config.hub_origin)) return true;
    return config.mirror_origin && has_prefix_then_slash(url, *config.mirror_origin);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// One request: its easy handle inside a multi handle, the body bytes not yet handed over and the
// headers of the response now arriving.
class Transfer final : public BodyReader {
public:
    Transfer(const DownloadClient& client, const std::string& url, std::uint64_t offset, CancelFlag cancel)
        : m_cancel(std::move(cancel)) {
        m_multi = curl_multi_init();
        m_easy = curl_easy_init();
        if (m_multi == nullptr || m_easy == nullptr) {
            m_setup_failed = true;
            return;
        }
        const DownloadConfig& config = client.config();
        curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, config.agent.user_agent.c_str());
        curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(config.agent.connect_timeout.count() * 1000));
        // A transfer that moves less than one byte per second for the idle time is given up.
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(config.agent.idle_timeout.count()));
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_error_text);
        if (client.ca_file()) curl_easy_setopt(m_easy, CURLOPT_CAINFO, client.ca_file()->c_str());
        if (offset > 0) {
            m_range = fmt::format("{}-", offset);
            curl_easy_setopt(m_easy, CURLOPT_RANGE, m_range.c_str());
        }
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) m_setup_failed = true;
    }

    ~Transfer() override {
        if (m_multi != nullptr && m_easy != nullptr) curl_multi_remove_handle(m_multi, m_easy);
        if (m_easy != nullptr) curl_easy_cleanup(m_easy);
        if (m_multi != nullptr) curl_multi_cleanup(m_multi);
    }

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    [[nodiscard]] bool setup_failed() const { return m_setup_failed; }

    // Drives the transfer until the final response's headers are in, or it ends. False when the
    // cancel flag was set.
    bool wait_for_headers() {
        while (!m_headers_done && !m_finished) {
            if (!step()) return false;
        }
        return true;
    }

    [[nodiscard]] bool finished() const { return m_finished; }
    [[nodiscard]] bool headers_done() const { return m_headers_done; }
    [[nodiscard]] CURLcode result() const { return m_result; }
    [[nodiscard]] long status() const {
        long status = 0;
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
    [[nodiscard]] const std::optional<std::string>& content_range() const { return m_content_range; }

    [[nodiscard]] std::string transport_text() const {
        if (m_error_text[0] != '\0') return m_error_text;
        return curl_easy_strerror(m_result);
    }

    Result<std::size_t, std::string> read(std::span<std::uint8_t> buffer) override {
        while (m_pending_at == m_pending.size()) {
            m_pending.clear();
            m_pending_at = 0;
            if (m_finished) {
                if (m_result == CURLE_OK) return std::size_t{0};
                return fail(transport_text());
            }
            if (!step()) return fail(std::string(kCancelledText));
        }
        const std::size_t n = std::min(buffer.size(), m_pending.size() - m_pending_at);
        std::memcpy(buffer.data(), m_pending.data() + m_pending_at, n);
        m_pending_at += n;
        return n;
    }

private:
    // One round of work on the connection, waiting at most one slice when it brought nothing.
    bool step() {
        if (is_cancelled(m_cancel)) return false;
        const std::uint64_t events = m_events;
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            finish(CURLE_FAILED_INIT);
            return true;
        }
        collect_done();
        if (m_finished || m_events != events) return true;
        if (running > 0) curl_multi_poll(m_multi, nullptr, 0, kWaitSliceMs, nullptr);
        return !is_cancelled(m_cancel);
    }

    void collect_done() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE) finish(message->data.result);
        }
    }

    void finish(CURLcode code) {
        m_finished = true;
        m_result = code;
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            self->m_content_range.reset();
            self->m_has_location = false;
            self->m_in_block = true;
        } else if (trim(line).empty()) {
            if (self->m_in_block) {
                self->m_in_block = false;
                long status = 0;
                curl_easy_getinfo(self->m_easy, CURLINFO_RESPONSE_CODE, &status);
                // A redirect that is followed, and an interim answer, are followed by further
                // headers; any other response is the final one.
                const bool redirect = status >= 300 && status < 400 && self->m_has_location;
                if (!redirect && status >= 200) {
                    self->m_headers_done = true;
                    ++self->m_events;
                }
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            const std::string_view name = trim(line.substr(0, colon));
            if (equals_ignoring_case(name, "content-range"))
                self->m_content_range = std::string(trim(line.substr(colon + 1)));
            else if (equals_ignoring_case(name, "location"))
                self->m_has_location = true;
        }
        return line.size();
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        // Only the final response's body is the file.
        if (self->m_headers_done) {
            self->m_pending.append(data, size * count);
            ++self->m_events;
        }
        return size * count;
    }

    CancelFlag m_cancel;
    CURLM* m_multi = nullptr;
    CURL* m_easy = nullptr;
    bool m_setup_failed = false;
    std::string m_range;
    char m_error_text[CURL_ERROR_SIZE] = {};
    std::string m_pending;
    std::size_t m_pending_at = 0;
    std::optional<std::string> m_content_range;
    bool m_in_block = false;
    bool m_has_location = false;
    bool m_headers_done = false;
    std::uint64_t m_events = 0;  // final headers and body pieces seen
    bool m_finished = false;
    CURLcode m_result = CURLE_OK;
};

OpenResult transport_failure(const Transfer& transfer) {
    const std::string text = transfer.transport_text();
    switch (transfer.result()) {
        case CURLE_URL_MALFORMAT:
            return open_result::Fail{fmt::format("malformed url: {}", text)};
        case CURLE_TOO_MANY_REDIRECTS:
            return open_result::Fail{fmt::format("more than {} redirects: {}", kMaxRedirects, text)};
        case CURLE_UNSUPPORTED_PROTOCOL:
            return open_result::Fail{fmt::format("refusing an address that is not https: {}", text)};
        default:
            return open_result::Retry{text};
    }
}

OpenResult open_once(const DownloadClient& client, std::string_view url, std::uint64_t offset,
                     const CancelFlag& cancel, bool may_restart) {
    auto transfer = std::make_unique<Transfer>(client, std::string(url), offset, cancel);
    if (transfer->setup_failed()) return open_result::Retry{"the HTTP client could not be set up"};
    if (!transfer->wait_for_headers()) return open_result::Retry{std::string(kCancelledText)};
    // Without a final response the transfer failed; a failure after it shows in the body reads.
    if (!transfer->headers_done()) return transport_failure(*transfer);
    const long status = transfer->status();
    if (status == kStatusOk) return open_result::Stream{.body = std::move(transfer), .start = 0};
    if (status == kStatusPartial) {
        const std::uint64_t start = transfer->content_range()
                                        ? content_range_start(*transfer->content_range()).value_or(offset)
                                        : offset;
        return open_result::Stream{.body = std::move(transfer), .start = start};
    }
    if (status == kStatusRangeNotSatisfiable && offset > 0 && may_restart) {
        transfer.reset();
        return open_once(client, url, 0, cancel, false);
    }
    if (status == kStatusRequestTimeout || status == kStatusTooManyRequests || status >= kStatusServerError)
        return open_result::Retry{fmt::format("HTTP {}", status)};
    return open_result::Fail{fmt::format("HTTP {}", status)};
}

}  // namespace

CancelFlag cancel_flag_new() { return std::make_shared<std::atomic<bool>>(false); }

bool is_cancelled(const CancelFlag& flag) noexcept { return flag && flag->load(); }

DownloadClient::DownloadClient(DownloadConfig config, std::optional<std::filesystem::path> ca_file)
    : m_config(std::move(config)), m_ca_file(std::move(ca_file)) {
    init_curl_once();
}

std::optional<std::uint64_t> content_range_start(std::string_view value) noexcept {
    for (const char c : value)
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return std::nullopt;
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit)) return std::nullopt;
    const std::string_view rest = value.substr(kUnit.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::uint64_t start = 0;
    for (const char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (start > (UINT64_MAX - digit) / 10) return std::nullopt;
        start = start * 10 + digit;
    }
    return start;
}

OpenResult open_artifact(const DownloadClient& client, std::string_view url, std::uint64_t offset,
                         const CancelFlag& cancel) {
    if (!url_allowed(client.config(), url))
        return open_result::Fail{fmt::format("refusing url outside the allowed download origins: {}", url)};
    return open_once(client, url, offset, cancel, true);
}

}  // namespace tamsel::inference
