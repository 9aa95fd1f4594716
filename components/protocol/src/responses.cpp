/*
 * Writes response documents as JSON text through one overloaded write function per type. The two
 * public functions run inside guarded_write, create a Writer on the buffer they are given and pick
 * the overload, for ApiResponse by visiting the variant. Each overload opens and closes its own
 * object, so nested values such as a ticket's epoch are written by first setting the key and then
 * calling write again. Members appear in the order of the statements, and many are left out when
 * absent, zero or false.
 */
#include "tamsel/protocol/responses.hpp"

#include <type_traits>

#include "tamsel/json/writer.hpp"
#include "write_guard.hpp"

namespace tamsel::protocol {
namespace {

using json::Writer;

// Any enumeration with a word table.
template <class E>
requires std::is_enum_v<E>
void word(Writer& w, std::string_view name, E value) {
    // The key must be set before its value; the helpers here keep that pair together.
    w.key(name);
    // The qualifier is needed because this function's own name hides the word table's function of
    // the same name.
    w.string(core::word(value));
}

void text(Writer& w, std::string_view name, std::string_view value) {
    w.key(name);
    w.string(value);
}

void number(Writer& w, std::string_view name, std::uint64_t value) {
    w.key(name);
    w.u64(value);
}

void flag(Writer& w, std::string_view name, bool value) {
    w.key(name);
    w.boolean(value);
}

void version(Writer& w) { number(w, "protocol_version", 1); }

// The last three counters are written only when they are not zero, so a missing one means 0. The
// first three always appear, even as 0.
void write(Writer& w, const Epoch& epoch) {
    w.begin_object();
    text(w, "lineage", epoch.lineage);
    number(w, "counter", epoch.counter);
    number(w, "scrutiny", epoch.scrutiny);
    if (epoch.blocks != 0) number(w, "blocks", epoch.blocks);
    if (epoch.undecided != 0) number(w, "undecided", epoch.undecided);
    if (epoch.marks != 0) number(w, "marks", epoch.marks);
    w.end_object();
}

void write(Writer& w, const Ticket& ticket) {
    w.begin_object();
    w.key("epoch");
    write(w, ticket.epoch);
    number(w, "ttl_seconds", ticket.ttl_seconds);
    flag(w, "scrutiny_bound", ticket.scrutiny_bound);
    // Written only when true, whereas scrutiny_bound above appears with either value. A reader has
    // to take a missing mark_bound as false.
    if (ticket.mark_bound) flag(w, "mark_bound", true);
    text(w, "url_tag", ticket.url_tag);
    if (ticket.phash) text(w, "phash", *ticket.phash);
    w.end_object();
}

void write(Writer& w, const Eviction& eviction) {
    w.begin_object();
    text(w, "url_tag", eviction.url_tag);
    if (eviction.phash) text(w, "phash", *eviction.phash);
    number(w, "max_distance", eviction.max_distance);
    w.end_object();
}

void write(Writer& w, const CachePolicy& policy) {
    w.begin_object();
    flag(w, "require_http_freshness", policy.require_http_freshness);
    number(w, "unpromised_trust_seconds", policy.unpromised_trust_seconds);
    number(w, "rotating_trust_seconds", policy.rotating_trust_seconds);
    w.end_object();
}

void write(Writer& w, const SiteTurnOn& site) {
    w.begin_object();
    text(w, "key", site.key);
    word(w, "scope", site.scope);
    // An absent time and a time of 0 give the same output: no member at all.
    if (site.requested_at && *site.requested_at != 0) number(w, "requested_at", *site.requested_at);
    w.end_object();
}

void write(Writer& w, const SitesResponse& sites) {
    w.begin_object();
    number(w, "revision", sites.revision);
    // An empty list leaves out the whole member and not just its elements; the revision is still
    // written.
    if (!sites.turn_on.empty()) {
        w.key("turn_on");
        w.begin_array();
        for (const SiteTurnOn& site : sites.turn_on) write(w, site);
        w.end_array();
    }
    w.end_object();
}

// Leaves out both key and value when nothing is set, so null is never written. The write overload
// for T has to be declared above this template: lookup by argument type does not reach into the
// unnamed namespace, so an overload added further down would not be found.
template <class T>
void optional_member(Writer& w, std::string_view name, const std::optional<T>& value) {
    if (!value) return;
    w.key(name);
    write(w, *value);
}

// Carries no protocol_version, unlike the other top-level responses below.
void write(Writer& w, const ClassifyResponse& response) {
    w.begin_object();
    word(w, "verdict", response.verdict);
    word(w, "reason", response.reason);
    optional_member(w, "ticket", response.ticket);
    w.end_object();
}

void write(Writer& w, const MarkResponse& response) {
    w.begin_object();
    version(w);
    text(w, "idempotency_key", response.idempotency_key);
    word(w, "outcome", response.outcome);
    optional_member(w, "epoch", response.epoch);
    w.end_object();
}

void write(Writer& w, const DecisionLookupResponse& response) {
    w.begin_object();
    version(w);
    w.key("results");
    w.begin_array();
    for (const DecisionLookupResult& result : response.results) {
        w.begin_object();
        text(w, "id", result.id);
        // A result without a ticket is still written with its id, so each result keeps its place
        // in the array.
        optional_member(w, "ticket", result.ticket);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

void write(Writer& w, const LinkCheckResponse& response) {
    w.begin_object();
    version(w);
    w.key("results");
    w.begin_array();
    for (const LinkCheckResult& result : response.results) {
        w.begin_object();
        text(w, "id", result.id);
        word(w, "verdict", result.verdict);
        flag(w, "host_found", result.host_found);
        // Tests for presence and not for zero: a ttl of 0 that is set is written, in contrast to
        // requested_at of a site.
        if (result.ttl_seconds) number(w, "ttl_seconds", *result.ttl_seconds);
        w.end_object();
    }
    w.end_array();
    optional_member(w, "epoch", response.epoch);
    w.end_object();
}

void write(Writer& w, const FeedbackResponse& response) {
    w.begin_object();
    version(w);
    text(w, "idempotency_key", response.idempotency_key);
    flag(w, "duplicate", response.duplicate);
    optional_member(w, "evict", response.evict);
    optional_member(w, "epoch", response.epoch);
    w.end_object();
}

// paused is written with either value, while dev_log and show_undecided_images appear only when
// true.
void write(Writer& w, const HeartbeatResponse& response) {
    w.begin_object();
    version(w);
    word(w, "compatibility", response.compatibility);
    text(w, "minimum_extension_version", response.minimum_extension_version);
    number(w, "heartbeat_interval_seconds", response.heartbeat_interval_seconds);
    flag(w, "paused", response.paused);
    if (response.protection) word(w, "protection", *response.protection);
    if (response.dev_log) flag(w, "dev_log", true);
    if (response.show_undecided_images) flag(w, "show_undecided_images", true);
    optional_member(w, "epoch", response.epoch);
    optional_member(w, "sites", response.sites);
    w.end_object();
}

// The epoch is a required member here and is written without a presence test. paused appears only
// when true, unlike in the heartbeat response.
void write(Writer& w, const LeaseResponse& response) {
    w.begin_object();
    version(w);
    w.key("epoch");
    write(w, response.epoch);
    number(w, "lease_ms", response.lease_ms);
    optional_member(w, "cache_policy", response.cache_policy);
    if (response.paused) flag(w, "paused", true);
    w.end_object();
}

void write(Writer& w, const PairResponse& response) {
    w.begin_object();
    version(w);
    text(w, "session_token", response.session_token);
    text(w, "session_id", response.session_id);
    number(w, "heartbeat_interval_seconds", response.heartbeat_interval_seconds);
    w.end_object();
}

}  // namespace

Result<void, WriteError> serialize_api_response(const ApiResponse& response, std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        Writer w(buffer);
        // The generic lambda is compiled for each alternative of the variant, so a type added to
        // ApiResponse without a write overload stops the build.
        std::visit([&](const auto& document) { write(w, document); }, response);
    });
}

Result<void, WriteError> serialize_pair_response(const PairResponse& response, std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        Writer w(buffer);
        write(w, response);
    });
}

}  // namespace tamsel::protocol
