// The service reads request heads and bodies from any local program, so the head parser, the guard's
// header rules and gateway decoding must refuse any bytes without crashing, and what they accept must
// hold their invariants. The first byte chooses the gateway kind; the rest is one HTTP request.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/api/gateway.hpp"
#include "tamsel/api/guard.hpp"
#include "tamsel/api/responders.hpp"

namespace {

namespace http = boost::beast::http;
using namespace tamsel;

std::optional<std::string_view> header(const http::fields& fields, std::string_view name) {
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}

void check_guard(const http::request<http::string_body>& request) {
    const auto ids = api::assign_request_ids(header(request, api::k_request_id_header),
                                             header(request, api::k_batch_id_header));
    // A request id is a token or the fallback; either may be echoed.
    if (ids.request_id.empty() || ids.request_id.size() > 24 || !api::echoable(ids.request_id)) std::abort();
    if (ids.batch_id && (ids.batch_id->empty() || ids.batch_id->size() > 24)) std::abort();
    if (const auto host = header(request, "Host")) (void)api::is_loopback_host(*host);
    std::vector<std::string_view> codings;
    for (auto [it, end] = request.equal_range(http::field::transfer_encoding); it != end; ++it)
        codings.emplace_back(it->value().data(), it->value().size());
    const auto framing = api::transfer_framing(codings, request.has_content_length(), request.version() < 11);
    // Only a request without a Transfer-Encoding line has its body framed by its length alone.
    if ((framing == api::TransferFraming::None) != codings.empty()) std::abort();
    (void)api::judge_origin(header(request, "Origin"), false);
    (void)api::declared_length_ok(header(request, "Content-Length"), api::k_small_payload_limit);
    const auto meta =
        api::read_request_meta(header(request, api::k_priority_header), std::nullopt, std::nullopt);
    if (meta.priority > 15) std::abort();
    const std::string_view target(request.target().data(), request.target().size());
    (void)api::route_label(target);
    const std::string token = api::scrub_token(target);
    if (token.empty() || token.size() > 24 || token.front() == '-' || token.back() == '-') std::abort();
}

void check_gateway(std::uint8_t selector, const std::string& body) {
    const auto kind = static_cast<protocol::GatewayKind>(selector % 10);
    std::optional<std::string> image;
    if (selector & 0x10) image = body.substr(0, body.size() / 2);
    const auto decoded = api::decode_gateway_request(kind, body, std::move(image));
    // Every error the gateway itself gives is one of its two, never retryable.
    if (!decoded) {
        const auto& error = decoded.error();
        if (error.retryable) std::abort();
        if (error.code != protocol::ApiErrorCode::InvalidRequest &&
            error.code != protocol::ApiErrorCode::PayloadTooLarge)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    http::request_parser<http::string_body> parser;
    parser.header_limit(16 * 1024);
    parser.body_limit(api::k_large_payload_limit + 1);
    parser.eager(true);
    boost::beast::error_code error;
    const std::size_t used = parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error);
    if (used > bytes.size()) std::abort();
    if (!parser.is_header_done()) {
        // Not a request head: the bytes still go through the gateway as a bare payload.
        check_gateway(selector, std::string(bytes));
        return 0;
    }
    check_guard(parser.get());
    check_gateway(selector, parser.get().body());
    return 0;
}
