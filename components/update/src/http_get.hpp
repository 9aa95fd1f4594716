#pragma once
// One GET to the release host over libcurl, the body pushed to a callback as it arrives.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/update/fetch.hpp"

namespace tamsel::update::detail {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpHandlers {
    // The final response's status and headers (names in lower case); false: no body is wanted.
    std::function<bool(long status, const Headers& headers)> on_headers;
    // One piece of the body; false stops the transfer.
    std::function<bool(std::span<const std::uint8_t>)> on_body;
    // Asked while the transfer waits for bytes too; false stops it. None: never stops.
    std::function<bool()> keep_going;
};

struct HttpResult {
    bool got_status = false;  // the final response's headers arrived
    bool complete = false;    // the transfer ended without a failure
    bool stopped = false;     // a handler said stop
    long status = 0;
    std::string failure;  // the transport's text when not complete
};

HttpResult http_get(const ReleaseClient& client, const std::string& url, const Headers& request_headers,
                    HttpHandlers& handlers);

// The value of the header of that (lower-case) name, if present.
const std::string* find_header(const Headers& headers, std::string_view name);

// Every byte visible ASCII (0x20 to 0x7E) or a tab.
bool is_visible_ascii(std::string_view text);

}  // namespace tamsel::update::detail
