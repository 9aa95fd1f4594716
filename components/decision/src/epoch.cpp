/*
 * Reads the epoch that leases and tickets carry, and issues both. read_epoch hashes a text of the
 * settings and models behind decisions into a regime, has the store adopt it when it changed, and
 * joins the store's counters with the preference revision. Two caches on the service, each under
 * its own mutex, save work: epoch_cache avoids repeated write transactions, and lease_cache serves
 * one epoch for k_lease_ms. The ticket makers take an epoch that was read earlier and return none
 * as soon as one of their conditions does not hold.
 */
#include "tamsel/store/epoch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "decision_internal.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/decision/service.hpp"
#include "tamsel/decision/store_faults.hpp"
#include "tamsel/dns-filter/candidates.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/personalization/scrutiny.hpp"
#include "tamsel/domain/media_url.hpp"
#include "tamsel/domain/subject_url.hpp"
#include "tamsel/store/dns_verdicts.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/preferences.hpp"

namespace tamsel::decision {

namespace {

// Both numbers go into lineage_text, so a change to either gives a new regime hash, which
// read_epoch then has the store adopt.
constexpr std::uint32_t k_regime = 1;
constexpr std::uint32_t k_protocol = 1;
// Counted in hexadecimal characters of the digest: 10 of them keep 40 bits.
constexpr std::size_t k_url_tag_length = 10;

// These spellings are hashed into the regime. Changing one, even only its capitals, makes a new
// regime for services that use that resolver.
std::string_view resolver_lineage_name(domain::ResolverChoice choice) {
    switch (choice) {
        case domain::ResolverChoice::AdguardFamily:
            return "AdGuardFamily";
        case domain::ResolverChoice::CleanbrowsingFamily:
            return "CleanBrowsingFamily";
        case domain::ResolverChoice::OpendnsFamilyshield:
            return "OpenDnsFamilyShield";
        case domain::ResolverChoice::CloudflareFamily:
            return "CloudflareFamily";
        case domain::ResolverChoice::Off:
            return "Off";
    }
    return "Off";
}

// Doubled braces are fmt's escape for a literal one, so the result reads {key:...,repo:...}. The
// text model's lineage form uses it twice, for the model and for the tokenizer.
std::string pin_form(const inference::ArtifactPin& pin) {
    return fmt::format("{{key:{},repo:{},revision:{},file:{},size_bytes:{},sha256:{}}}", pin.key,
                       pin.repo.text(), pin.revision.text(), pin.file.text(), pin.size_bytes,
                       domain::sha256_to_hex(pin.sha256));
}

// The scrutiny value is passed separately because it comes from the profile's preference revision
// and not from the epoch row.
protocol::Epoch epoch_of(const store::DecisionEpoch& row, std::uint64_t scrutiny) {
    return protocol::Epoch{.lineage = row.lineage,
                           .counter = row.counter,
                           .scrutiny = scrutiny,
                           .blocks = row.blocks_counter,
                           .undecided = row.undecided_counter,
                           .marks = row.marks_counter};
}

// The minimum is taken in 64 bits before the cast, so a large value is capped and does not wrap:
// 4294967297 with a cap of 86400 gives 86400, where casting first would give 1.
std::uint32_t capped_seconds(std::uint64_t seconds, std::uint32_t cap) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds, cap));
}

std::vector<std::string> host_names(const std::vector<domain::HostCandidate>& hosts) {
    std::vector<std::string> names;
    names.reserve(hosts.size());
    for (const domain::HostCandidate& host : hosts) names.push_back(host.host);
    return names;
}

std::optional<std::string> phash_text(const domain::SubjectSnapshot& subject) {
    if (!subject.perceptual_hash) return std::nullopt;
    return domain::perceptual_hash_to_hex(*subject.perceptual_hash);
}

// True when a manual block now covers the subject's page or bytes (or when that cannot be told).
bool blocked_now(DecisionService& service, const domain::SubjectSnapshot& subject) {
    const std::vector<domain::Subject> subjects =
        override_subjects({subject.media_url, subject.page_url, subject.context.content_item_id},
                          {subject.perceptual_hash, subject.image_sha256});
    const auto found = store::matching_manual_override(service.store(), subjects);
    // A failed read counts as blocked, so allow_ticket withholds its ticket when the store cannot
    // answer.
    return !found || found->has_value();
}

}  // namespace

bool model_ready(const ModelState& state) noexcept { return state.state == 3 || state.usable; }

bool all_models_ready(ModelStatus& models) {
    const std::vector<ModelState> states = models.states();
    // all_of is true for an empty list, so a status that reports no models counts as ready.
    return std::all_of(states.begin(), states.end(), [](const ModelState& s) { return model_ready(s); });
}

// Field names, order and number format are all part of the text, so renaming or reordering a field
// alters any lineage built from it, even when the model itself is the same.
std::string manifest_lineage_form(const inference::ModelManifest& m) {
    return fmt::format(
        "{{id:{},repo:{},revision:{},file:{},size_bytes:{},sha256:{},license:{},input_shape:[{},{},{},{}],"
        "preprocessing_version:{},mapping_version:{}}}",
        static_cast<unsigned>(m.id), m.repo.text(), m.revision.text(), m.file.text(), m.size_bytes,
        domain::sha256_to_hex(m.sha256), m.license, m.input_shape[0], m.input_shape[1], m.input_shape[2],
        m.input_shape[3], m.preprocessing_version, m.mapping_version);
}

std::string manifest_lineage_form(const inference::TextModelManifest& m) {
    return fmt::format(
        "{{id:{},model:{},tokenizer:{},license:{},max_tokens:{},embedding_dim:{},pooling:{},l2_normalised:{},"
        "output_name:{},embedding_version:{}}}",
        static_cast<unsigned>(m.id), pin_form(m.model), pin_form(m.tokenizer), m.license, m.max_tokens,
        m.embedding_dim, static_cast<unsigned>(m.pooling), m.l2_normalised, m.output_name,
        m.embedding_version);
}

// Reads a switch from an environment value. An absent value or invalid UTF-8 means off; otherwise
// surrounding ASCII white space and letter case do not matter. " On\n" is trimmed and lowered to
// "on" and gives true, while "yes" and an empty value give false.
bool freshness_required(std::optional<std::string_view> value) {
    if (!value || !core::is_valid_utf8(*value)) return false;
    std::string_view text = *value;
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    std::string lowered(text);
    // tolower is undefined for negative values other than EOF, and bytes above 127 are negative
    // where char is signed, hence the cast to unsigned char first.
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered == "true" || lowered == "on" || lowered == "1";
}

// The flag is read from m_parts because parts has already been moved from. This relies on m_parts
// being declared before m_show_undecided, since members are initialised in declaration order.
DecisionService::DecisionService(DecisionServiceParts parts)
    : m_parts(std::move(parts)), m_show_undecided(m_parts.show_undecided_images) {}

// A spawn function given in the parts takes over completely; the background job helper is used
// only without one.
void DecisionService::spawn(const std::string& name, std::function<void()> job) const {
    if (m_parts.spawn) {
        m_parts.spawn(name, std::move(job));
        return;
    }
    spawn_background_job(name, std::move(job));
}

std::shared_ptr<DecisionService> build_service_state(DecisionServiceParts parts,
                                                     const platform::EnvironmentLookup& environment) {
    // The store and the DNS filter are dereferenced at once, so both must be set in the parts. The
    // scrutiny port is optional and gets a default below.
    store::retain_only(*parts.store, parts.dns->resolver());
    // environment may be an empty function, which counts as an unset variable. The string is kept
    // in a named variable because freshness_required gets only a view of it.
    const std::optional<std::string> freshness =
        environment ? environment(k_freshness_variable) : std::nullopt;
    parts.require_http_freshness =
        freshness_required(freshness ? std::optional<std::string_view>(*freshness) : std::nullopt);
    if (!parts.scrutiny)
        parts.scrutiny = std::make_shared<personalization::StoreScrutinyPort>(
            *parts.store, std::make_shared<personalization::ScrutinyCache>());
    return std::make_shared<DecisionService>(std::move(parts));
}

// Drops the cached epoch, so the next lease reads a new one and does not serve the old one for the
// rest of k_lease_ms.
void DecisionService::forget_lease() {
    std::lock_guard lock(lease_cache.mutex);
    lease_cache.epoch.reset();
}

// Builds the text whose hash is the regime. Wording, order and number format all count, as one
// altered character gives another regime.
std::string lineage_text(const LineageParts& parts, domain::ResolverChoice resolver,
                         const std::optional<std::string>& preference_model_id) {
    // The wrapper keeps an absent model apart from one whose id happens to be "None", which is
    // written as Some(None).
    const std::string model = preference_model_id ? fmt::format("Some({})", *preference_model_id) : "None";
    return fmt::format(
        "regime={};protocol={};resolver={};marqo={};nudenet={};minilm={};bands={},{},{},{},{};text=[{}];"
        "counting={},{},{},{},{};marks={},{};personalization_model={};{}",
        k_regime, k_protocol, resolver_lineage_name(resolver), parts.marqo, parts.nudenet, parts.minilm, 0.5F,
        0.15F, 0.25F, 0.85F, 4, parts.text, "counting-v1", 3, 8, 2, 1, "marks-v1-dns-first", 86400, model,
        dns_filter::extraction_fingerprint());
}

Result<protocol::Epoch, protocol::ApiError> read_epoch(DecisionService& service) {
    store::Store& store = service.store();
    auto model = store::active_preference_model_id(store, k_profile_id);
    // Only a failed read ends here. Having no active preference model is a valid answer and enters
    // the lineage as "None".
    if (!model) return fail(detail::internal_error());
    // The resolver and the setting are read once, so the comparison, the lineage text and the
    // cache entry agree even if a value changes during the call.
    const domain::ResolverChoice resolver = service.dns().resolver();
    const bool undecided = service.show_undecided_images();

    // Adopting the regime and recording the setting are write transactions; they run only when what
    // they record differs from what this service recorded last, so that reads do not queue for the
    // write lock.
    std::optional<store::DecisionEpoch> row;
    {
        // The mutex is held across the store writes. Of two callers that meet a changed lineage
        // together, the second waits and then finds the cache filled, so the regime is not adopted
        // twice.
        std::lock_guard lock(service.epoch_cache.mutex);
        EpochCache& cache = service.epoch_cache;
        // Compares the two lineage arguments that are read anew on each call. When both match, the
        // cached hash is used and the text is neither built nor hashed.
        const bool same_lineage =
            cache.regime && cache.regime_resolver == resolver && cache.regime_model == *model;
        const std::string regime = same_lineage ? *cache.regime
                                                : domain::sha256_to_hex(domain::sha256_of(lineage_text(
                                                      service.parts().lineage, resolver, *model)));
        // An empty cache differs as well, so the first call adopts its regime. The cache is
        // updated only after the store succeeded, which makes the next call try again after a
        // failure.
        if (cache.regime != regime) {
            auto adopted = store::adopt_epoch_regime(store, regime);
            detail::note_write(service.faults(), WritePath::epoch, adopted);
            if (!adopted) return fail(detail::internal_error());
            if (adopted->advanced) observe::emit_daemon_epoch_advanced(adopted->epoch.counter);
            cache.regime = regime;
            // Clearing this makes the block below record the setting again under the new regime,
            // even when the setting itself is unchanged.
            cache.undecided.reset();
        }
        cache.regime_resolver = resolver;
        cache.regime_model = *model;
        if (cache.undecided != undecided) {
            auto counted = store::count_undecided_in_epoch(store, undecided);
            if (!counted) return fail(detail::internal_error());
            // Set only once the store has recorded the value. If that fails, the regime stays
            // cached and the next call repeats just this step.
            cache.undecided = undecided;
            row = std::move(counted).value();
        }
    }
    // Recording the setting already returned the current row. In the usual case nothing was
    // recorded, and the row is read here, outside the mutex.
    if (!row) {
        auto read = store::read_decision_epoch(store);
        if (!read) return fail(detail::internal_error());
        row = std::move(read).value();
    }
    // The revision is read on each call and not cached, so a change of preferences shows in the
    // next epoch read without a new regime.
    auto scrutiny = store::preference_revision_for_profile(store, k_profile_id);
    if (!scrutiny) return fail(detail::internal_error());
    return epoch_of(*row, *scrutiny);
}

std::optional<protocol::Epoch> read_epoch_or_none(DecisionService& service) {
    auto epoch = read_epoch(service);
    if (epoch) return std::move(epoch).value();
    // The error itself is dropped. Callers go on without an epoch, and so without tickets.
    detail::swallowed(detail::k_epoch_site, detail::k_epoch_line, detail::k_epoch_unreadable);
    return std::nullopt;
}

namespace {

// Only the epoch comes from the cache. The pause state is taken from the service for each lease,
// so a pause shows even while the cached epoch is still fresh.
protocol::LeaseResponse lease_of(DecisionService& service, protocol::Epoch epoch) {
    return protocol::LeaseResponse{
        .epoch = std::move(epoch),
        .lease_ms = k_lease_ms,
        .cache_policy = protocol::CachePolicy{.require_http_freshness = service.require_http_freshness(),
                                              .unpromised_trust_seconds = k_trust_seconds,
                                              .rotating_trust_seconds = k_trust_seconds},
        .paused = service.paused()};
}

std::optional<protocol::Epoch> fresh_lease_epoch(DecisionService& service, std::int64_t now) {
    std::lock_guard lock(service.lease_cache.mutex);
    const LeaseCache& cache = service.lease_cache;
    // The limit is exclusive: an epoch exactly k_lease_ms old is read again. The epoch is returned
    // as a copy, since the lock ends with this function.
    if (cache.epoch && now - cache.read_at_ms < static_cast<std::int64_t>(k_lease_ms)) return cache.epoch;
    return std::nullopt;
}

}  // namespace

// Gives none when the cached epoch is absent or too old and does not read a new one; lease does
// that and fills the cache.
std::optional<protocol::LeaseResponse> cached_lease(DecisionService& service) {
    auto epoch = fresh_lease_epoch(service, service.clock().monotonic_ms());
    if (!epoch) return std::nullopt;
    return lease_of(service, std::move(*epoch));
}

Result<protocol::LeaseResponse, protocol::ApiError> lease(DecisionService& service) {
    const std::int64_t now = service.clock().monotonic_ms();
    std::optional<protocol::Epoch> epoch = fresh_lease_epoch(service, now);
    if (!epoch) {
        // The lease mutex is not held during this read, so a slow store does not hold up callers
        // of cached_lease. Two callers that both find the cache stale both read, and the last to
        // finish sets the entry.
        auto read = read_epoch(service);
        if (!read) return fail(read.error());
        epoch = std::move(read).value();
        std::lock_guard lock(service.lease_cache.mutex);
        service.lease_cache.epoch = epoch;
        // The time was taken before the read, so the read's own duration counts towards the age. A
        // read begun at 1000 and finished at 1200 expires at 1000 + k_lease_ms.
        service.lease_cache.read_at_ms = now;
    }
    return lease_of(service, std::move(*epoch));
}

// Makes the short tag that ties a ticket to its media URL. The URL is made canonical where that is
// possible, then normalised, hashed and cut to the tag length. A URL without a canonical form is
// normalised as it stands; one that cannot be normalised has no tag, and the ticket makers then
// give no ticket.
std::optional<std::string> url_tag(std::string_view media_url) {
    const std::optional<std::string> canonical = domain::canonical_media_url(media_url);
    const std::optional<std::string> normalised =
        domain::normalize_media_url(canonical ? std::string_view(*canonical) : media_url);
    if (!normalised) return std::nullopt;
    return domain::sha256_to_hex(domain::sha256_of(*normalised)).substr(0, k_url_tag_length);
}

std::optional<protocol::Ticket> allow_ticket(DecisionService& service, const TicketBasis& basis,
                                             domain::Reason reason) {
    if (!basis.epoch || service.paused()) return std::nullopt;
    auto tag = url_tag(basis.subject.media_url);
    if (!tag) return std::nullopt;
    // The flag means that the caller has already found no block on the page or bytes, as decide
    // has. Without it the store is asked now, so an older decision does not get a ticket against a
    // newer block.
    if (!basis.blocks_read_clear && blocked_now(service, basis.subject)) return std::nullopt;
    if (reason == domain::Reason::CleanAfterFullCascade && !all_models_ready(service.models()))
        return std::nullopt;
    const dns_filter::Freshness fresh = service.dns().all_clean_fresh(host_names(basis.subject.hosts));
    // The ticket must not outlast the host verdicts it rests on. With 90 seconds of freshness left
    // it lasts 90 seconds, or k_max_ticket_seconds if that is less; with none left there is no
    // ticket.
    if (!fresh.holds || fresh.seconds == 0) return std::nullopt;
    return protocol::Ticket{.epoch = *basis.epoch,
                            .ttl_seconds = capped_seconds(fresh.seconds, k_max_ticket_seconds),
                            .scrutiny_bound = reason == domain::Reason::CleanAfterFullCascade,
                            .mark_bound = false,
                            .url_tag = std::move(*tag),
                            .phash = phash_text(basis.subject)};
}

std::optional<protocol::Ticket> block_ticket(DecisionService& service, const TicketBasis& basis,
                                             domain::Verdict verdict, domain::Reason reason) {
    using domain::Reason;
    if (!basis.epoch || service.paused() || verdict == domain::Verdict::Allow) return std::nullopt;
    // The allow reasons are refused here whatever the verdict says. Unavailable evidence gets no
    // ticket either, so a passing failure is not promised for any length of time.
    if (reason == Reason::MarqoClearlySfw || reason == Reason::UserMarkedSafe ||
        reason == Reason::CleanAfterFullCascade || reason == Reason::EvidenceUnavailable)
        return std::nullopt;
    auto tag = url_tag(basis.subject.media_url);
    if (!tag) return std::nullopt;
    std::uint64_t ttl = k_max_ticket_seconds;
    // An undecided block holds only while undecided images are hidden and all models are ready; a
    // model that becomes ready later could settle the image.
    if (reason == Reason::Undecided &&
        (service.show_undecided_images() || !all_models_ready(service.models())))
        return std::nullopt;
    if (reason == Reason::MarqoNsfwWithTextSignal && !all_models_ready(service.models())) return std::nullopt;
    // A DNS block is the one reason here with a lifetime of its own, taken from the filter's hint.
    // The others keep the full k_max_ticket_seconds.
    if (reason == Reason::DnsBlockedDomain) {
        const dns_filter::Freshness hint = service.dns().blocked_hint(host_names(basis.subject.hosts));
        if (!hint.holds || hint.seconds == 0) return std::nullopt;
        ttl = hint.seconds;
    }
    return protocol::Ticket{.epoch = *basis.epoch,
                            .ttl_seconds = capped_seconds(ttl, k_max_ticket_seconds),
                            .scrutiny_bound = false,
                            .mark_bound = false,
                            .url_tag = std::move(*tag),
                            .phash = phash_text(basis.subject)};
}

// Issues the ticket for a marked image, bound to the mark and without a perceptual hash. A mark
// does not replace the destination check: the hosts still need fresh clean verdicts.
std::optional<protocol::Ticket> mark_ticket(DecisionService& service,
                                            const std::optional<protocol::Epoch>& epoch,
                                            const std::vector<domain::HostCandidate>& hosts,
                                            std::string_view media_url, std::uint32_t cap) {
    if (!epoch || service.paused()) return std::nullopt;
    auto tag = url_tag(media_url);
    if (!tag) return std::nullopt;
    const dns_filter::Freshness fresh = service.dns().all_clean_fresh(host_names(hosts));
    if (!fresh.holds) return std::nullopt;
    // The shortest limit wins: a cap of 300 with 120 seconds of freshness gives 120. The zero test
    // after it covers both a zero cap and freshness that has run out.
    const std::uint64_t ttl = std::min<std::uint64_t>(cap, fresh.seconds);
    if (ttl == 0) return std::nullopt;
    return protocol::Ticket{.epoch = *epoch,
                            .ttl_seconds = capped_seconds(ttl, k_max_ticket_seconds),
                            .scrutiny_bound = false,
                            .mark_bound = true,
                            .url_tag = std::move(*tag),
                            .phash = std::nullopt};
}

}  // namespace tamsel::decision
