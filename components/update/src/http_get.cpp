#include "http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace tamsel::update::detail {
namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Without libcurl's global state no request can be made; the process cannot go on usefully.
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
    });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

struct Exchange {
    CURL* easy = nullptr;
    HttpHandlers* handlers = nullptr;
    Headers headers;
    bool in_block = false;
    bool final_seen = false;
    bool want_body = false;
    bool stopped = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* pointer) {
    auto* exchange = static_cast<Exchange*>(pointer);
    const std::string_view line(data, size * count);
    if (exchange->final_seen) return line.size();
    if (line.starts_with("HTTP/")) {
        exchange->headers.clear();
        exchange->in_block = true;
    } else if (trim(line).empty()) {
        if (!exchange->in_block) return line.size();
        exchange->in_block = false;
        long status = 0;
        curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200) return line.size();  // an interim answer; the final one follows
        exchange->final_seen = true;
        exchange->want_body = exchange->handlers->on_headers(status, exchange->headers);
        if (!exchange->want_body) {
            exchange->stopped = true;
            return 0;
        }
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(trim(line.substr(0, colon)));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        exchange->headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* pointer) {
    auto* exchange = static_cast<Exchange*>(pointer);
    const std::size_t length = size * count;
    if (!exchange->want_body) return length;
    if (!exchange->handlers->on_body({reinterpret_cast<const std::uint8_t*>(data), length})) {
        exchange->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

int on_progress(void* pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* exchange = static_cast<Exchange*>(pointer);
    if (exchange->handlers->keep_going()) return 0;
    exchange->stopped = true;
    return 1;
}

// A host under the reserved top-level name "invalid" never resolves; it is refused here rather than
// asked of the system's resolver, so that a build without a release host sends nothing anywhere.
bool under_reserved_invalid_name(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return false;
    char* host = nullptr;
    bool reserved = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        std::string name(host);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        while (!name.empty() && name.back() == '.') name.pop_back();
        reserved = name == "invalid" || name.ends_with(".invalid");
    }
    curl_free(host);
    curl_url_cleanup(parsed);
    return reserved;
}

}  // namespace

const std::string* find_header(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (key == name) return &value;
    return nullptr;
}

bool is_visible_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

HttpResult http_get(const ReleaseClient& client, const std::string& url, const Headers& request_headers,
                    HttpHandlers& handlers) {
    init_curl_once();
    HttpResult result;
    if (under_reserved_invalid_name(url)) {
        result.failure = "the release host's name is reserved and never resolves";
        return result;
    }
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        result.failure = "the HTTP client could not be set up";
        return result;
    }
    Exchange exchange;
    exchange.easy = easy;
    exchange.handlers = &handlers;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_slist* header_list = nullptr;
    for (const auto& [name, value] : request_headers)
        header_list = curl_slist_append(header_list, (name + ": " + value).c_str());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, client.user_agent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(client.connect_timeout.count() * 1000));
    // A transfer that brings less than one byte per second for the stall time is given up.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(client.stall_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kCopyChunk));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
    if (client.ca_file) curl_easy_setopt(easy, CURLOPT_CAINFO, client.ca_file->c_str());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    if (handlers.keep_going) {
        // libcurl asks about once a second even while no byte arrives, so a stalled transfer stops
        // soon after it is told to rather than when the stall time runs out.
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode code = curl_easy_perform(easy);
    result.got_status = exchange.final_seen;
    if (exchange.final_seen) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &result.status);
    result.stopped = exchange.stopped;
    result.complete = code == CURLE_OK;
    if (!result.complete) result.failure = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    curl_slist_free_all(header_list);
    curl_easy_cleanup(easy);
    return result;
}

}  // namespace tamsel::update::detail
