// The release host's requests and the two checks built on the manifest fetch.

#include "tamsel/update/fetch.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

#include "http_get.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/platform/random.hpp"

namespace tamsel::update {
namespace {


// The bucket is passed in because the two checks differ when the state has none: check_offline
// passes 100, and check_online draws one first.
CandidateContext context_of(const UpdateEngine& engine, std::uint8_t bucket) {
    return CandidateContext{
        .current = engine.current, .bucket = bucket, .macos = engine.platform == PlatformChoice::MacosArm64};
}

}  // namespace

ReleaseClient release_client_new(std::string_view base_url, std::optional<std::filesystem::path> ca_file) {
    ReleaseClient client;
    // The base must end without a slash: fetch_manifest adds its own, and fetch_installer looks
    // for one right after the base.
    client.base_url = std::string(trim_trailing_slashes(base_url));
    client.ca_file = std::move(ca_file);
    return client;
}

UpdateEngine engine_new(ReleaseClient client, std::vector<TrustedKey> keys, std::filesystem::path folder,
                        Version current, PlatformChoice platform) {
    // Trimmed again because a ReleaseClient can be filled in without release_client_new.
    client.base_url = std::string(trim_trailing_slashes(client.base_url));
    return UpdateEngine{.client = std::move(client),
                        .keys = std::move(keys),
                        .folder = std::move(folder),
                        .current = current,
                        .platform = platform};
}

FetchedManifest fetch_manifest(const UpdateEngine& engine, const std::optional<std::string>& etag) {
    net::Request request{.url = engine.client.base_url + "/" + std::string(kManifestPath)};
    if (etag) request.headers.emplace_back("If-None-Match", *etag);
    auto opened = detail::open_release(engine.client, std::move(request));
    if (!opened) return fetched::Error{opened.error().message};
    net::Response& response = **opened;
    const long status = response.status();
    if (status == net::kStatusOk) {
        std::optional<std::string> tag;
        const std::string* value = response.header("etag");
        // The tag goes back to the host in a request header later, so one with other characters is
        // dropped. The next fetch is then unconditional.
        if (value != nullptr && net::is_visible_ascii(*value)) tag = *value;
        auto body = net::read_body(response, kLargestManifest);
        if (!body) {
            if (body.error().code == net::ErrorCode::BodyTooLarge)
                return fetched::Error{fmt::format("the manifest is longer than {} bytes", kLargestManifest)};
            return fetched::Error{body.error().message};
        }
        return fetched::Body{std::move(body).value(), std::move(tag)};
    }
    if (status == net::kStatusNotModified) return fetched::NotModified{};
    if (status == net::kStatusNotFound) return fetched::Unavailable{};
    return fetched::Error{fmt::format("HTTP {}", status)};
}

// A failure before the body starts is returned as a FetchError. Once the sink has been started,
// the result is a BodyEnd, even when the transfer breaks off, so the caller can tell a partial
// body from no body.
Result<BodyEnd, FetchError> fetch_installer(const UpdateEngine& engine, std::string_view url,
                                            std::uint64_t offset, BodySink& sink) {
    const std::string& base = engine.client.base_url;
    // The URL must lie below the base. With a base ending in /r, a URL going on as /r/a passes,
    // while /rx/a fails because the character after the base is not a slash. The size test comes
    // first so that this character exists. A query or fragment after the base is refused too.
    if (!(url.size() > base.size() && url.starts_with(base) && url[base.size()] == '/') ||
        url.substr(base.size()).find_first_of("?#") != std::string_view::npos)
        return fail(FetchError{.kind = 2, .status = 0});
    net::Request request{.url = std::string(url)};
    // An offset of 500 asks for bytes=500-, which means everything from byte 500 on.
    if (offset > 0) request.headers.emplace_back("Range", fmt::format("bytes={}-", offset));
    bool sink_stopped = false;
    // Once the sink has said stop, the answer is kept and keep_going is not asked again. The flag
    // is declared before the response, so it outlives the callback that refers to it.
    auto opened = detail::open_release(engine.client, std::move(request), [&] {
        if (!sink_stopped && !sink.keep_going()) sink_stopped = true;
        return sink_stopped;
    });
    if (!opened) return fail(FetchError{.kind = 0, .status = 0});
    net::Response& response = **opened;
    const long status = response.status();
    if (status != net::kStatusOk && status != net::kStatusPartial) return fail(FetchError{.kind = 1, .status = status});
    // A plain 200 carries the whole file, so the sink starts at 0 even if an offset was asked for.
    // With offset 500, a 206 starts where its content-range says, or at 500 when that header is
    // absent or does not read.
    std::uint64_t start = 0;
    if (status == net::kStatusPartial) {
        start = offset;
        const std::string* range = response.header("content-range");
        if (range != nullptr) start = net::content_range_start(*range, net::RangeReading::Lenient).value_or(offset);
    }
    BodyEnd end{.complete = false, .stopped_by_sink = false, .failure = {}};
    if (!sink.start(start)) {
        end.stopped_by_sink = true;
        return end;
    }
    for (;;) {
        auto piece = response.next_piece();
        if (!piece) {
            end.failure = std::move(piece).error().message;
            break;
        }
        // An empty piece marks the end of the body, and this is the one place where complete
        // becomes true.
        if (piece->empty()) {
            end.complete = true;
            break;
        }
        if (!sink.chunk(*piece)) {
            sink_stopped = true;
            break;
        }
    }
    // The flag may come from the stop check as well as from a refused chunk, so a failure text and
    // stopped_by_sink can be set together.
    end.stopped_by_sink = sink_stopped;
    return end;
}

double random_unit() {
    std::array<std::byte, 8> bytes{};
    std::uint64_t bits = 0;
    // Without the OS's random bytes the draw falls back to 0, which only moves the check earlier.
    if (platform::random_bytes(bytes)) std::memcpy(&bits, bytes.data(), sizeof bits);
    // The top 53 bits fill a double's precision exactly, which gives a value from 0 up to but not
    // including 1. For example, bits of 2^63 shift down to 2^52, and the result is 0.5.
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

RandomSource system_random_source() { return RandomSource{.first = &random_unit, .second = &random_unit}; }

// Works from the cached manifest without the network and leaves the state unchanged. The signature
// is verified again on each call, so an altered cache file gives no offer.
std::optional<Offer> check_offline(const UpdateEngine& engine, std::int64_t now, const State& state) {
    auto cached = platform::read_whole_file(dir_join(engine.folder, kManifestFileName));
    if (!cached) return std::nullopt;
    auto payload = verify_envelope(*cached, engine.keys);
    if (!payload) return std::nullopt;
    const Evaluation evaluation = evaluate_candidate(
        *payload, now, context_of(engine, state.bucket.value_or(100)), state, engine.client.base_url);
    if (const Offer* offer = std::get_if<Offer>(&evaluation)) return *offer;
    return std::nullopt;
}

CheckOutcome check_online(const UpdateEngine& engine, std::int64_t now, State& state,
                          const RandomSource& random) {
    // Set before the first return, so failed attempts are recorded as well.
    state.last_attempt_at = now;
    if (engine.keys.empty()) return outcome::Rejected{RejectReason::NoKeys};
    auto cached = platform::read_whole_file(dir_join(engine.folder, kManifestFileName));
    const bool have_cache = cached.has_value();
    // The tag is sent only when the cached body could be read, since a 304 brings no body and
    // would leave nothing to verify.
    FetchedManifest fetchedManifest = fetch_manifest(engine, have_cache ? state.etag : std::nullopt);
    std::string body;
    bool fresh = false;
    if (std::holds_alternative<fetched::Error>(fetchedManifest)) return outcome::Unreachable{};
    if (std::holds_alternative<fetched::Unavailable>(fetchedManifest)) return outcome::Unavailable{};
    if (std::holds_alternative<fetched::NotModified>(fetchedManifest)) {
        if (!have_cache) {
            state.etag.reset();
            return outcome::Unreachable{};
        }
        body = std::move(*cached);
    } else {
        auto& received = std::get<fetched::Body>(fetchedManifest);
        state.etag = std::move(received.etag);
        body = std::move(received.bytes);
        fresh = true;
    }
    auto payload = verify_envelope(body, engine.keys);
    if (!payload) {
        // The tag belongs to a body that will not be cached. If it were kept, a later 304 would
        // vouch for the older file on disk.
        if (fresh) state.etag.reset();
        return outcome::Rejected{payload.error()};
    }
    // Drawn once and then kept in the state, so later checks use the same bucket.
    if (!state.bucket) state.bucket = rollout_bucket(random.first());
    const Evaluation evaluation =
        evaluate_candidate(*payload, now, context_of(engine, *state.bucket), state, engine.client.base_url);
    if (const RejectReason* reason = std::get_if<RejectReason>(&evaluation)) {
        if (fresh) state.etag.reset();
        return outcome::Rejected{*reason};
    }
    // Raised only after the signature and the evaluation have both passed, and max keeps it from
    // going down.
    state.highest_sequence = std::max(state.highest_sequence, payload->sequence);
    // If the write fails, the tag no longer matches the cached file, so the next request must
    // fetch the body in full.
    if (fresh && !write_file_atomic(engine.folder, kManifestFileName, body)) state.etag.reset();
    // Reached only with an accepted manifest; the returns above leave the old time in place.
    state.next_check_at = next_check_time(now, random.second());
    if (const NotOfferedReason* reason = std::get_if<NotOfferedReason>(&evaluation)) {
        // Only the reason None ends the waiting offer. Other reasons keep the time at which it was
        // first seen.
        if (*reason == NotOfferedReason::None) state.offered_since.reset();
        return outcome::NotOffered{*reason};
    }
    if (!state.offered_since) state.offered_since = now;
    return outcome::Available{std::get<Offer>(evaluation)};
}

}  // namespace tamsel::update
