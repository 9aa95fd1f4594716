#pragma once
// Helpers shared by the decision bodies: ignored failures and the mapping of store failures to the
// API's error pair.

#include <cstdint>
#include <string_view>

#include "tamsel/decision/store_faults.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/observe/filter.hpp"
#include "tamsel/protocol/api_error.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::decision::detail {

// The sites under which ignored failures are reported; the add-on's tooling knows these names.
inline constexpr std::string_view k_epoch_site = "crates\\api\\src\\epoch";
inline constexpr std::string_view k_marks_site = "crates\\api\\src\\marks";
inline constexpr std::string_view k_reuse_site = "crates\\api\\src\\reuse";
inline constexpr std::uint32_t k_epoch_line = 113;

inline constexpr std::string_view k_epoch_unreadable = "epoch_unreadable";
inline constexpr std::string_view k_reuse_unavailable = "reuse_unavailable";
inline constexpr std::string_view k_mark_bookkeeping = "mark_bookkeeping";

// observe.swallowed through the per-site gate.
inline void swallowed(std::string_view site, std::uint32_t line, std::string_view reason) {
    if (observe::swallowed_should_log(site, line)) observe::emit_observe_swallowed(site, line, reason);
}

inline protocol::ApiError internal_error() {
    return protocol::ApiError{protocol::ApiErrorCode::Internal, true};
}
inline protocol::ApiError invalid_request() {
    return protocol::ApiError{protocol::ApiErrorCode::InvalidRequest, false};
}
inline protocol::ApiError payload_too_large() {
    return protocol::ApiError{protocol::ApiErrorCode::PayloadTooLarge, false};
}

// A write's result, noted for the store's fault episodes (a failure's cause reaches the log).
template <class T>
void note_write(StoreFaults* faults, WritePath path, const Result<T, store::StoreError>& result) {
    if (faults) faults->note_write(path, result ? nullptr : &result.error());
}

// Kinds below INVALID are the store's own trouble (retry later); the others are the request's.
inline protocol::ApiError api_error_of(const store::StoreError& error) {
    return error.code < store::StoreErrorCode::Invalid ? internal_error() : invalid_request();
}

}  // namespace tamsel::decision::detail
