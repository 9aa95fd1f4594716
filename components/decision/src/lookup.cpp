/*
 * Answers from stored records and host checks whether pictures at given URLs may be shown and
 * whether links lead to blocked hosts. For a picture URL, a mark is tried first and an earlier
 * reusable decision second; if neither holds, the result carries no ticket. For links, the hosts
 * of all entries are gathered, checked once under a shared budget, and folded back into a verdict
 * for each entry. Store errors during a lookup are reported and count as no answer, so one bad
 * entry does not fail the batch.
 */
#include <algorithm>
#include <set>

#include "decision_internal.hpp"
#include "decision_ports.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/dns-filter/results.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/store/decisions.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/safe_marks.hpp"
#include "tamsel/store/url_forms.hpp"

namespace tamsel::decision {

namespace {

// These values label the step in a swallowed-error report or a still_stands call. They are plain
// literals and do not follow edits to the code.
constexpr std::uint32_t k_mark_hosts_line = 331;
constexpr std::uint32_t k_observations_line = 173;
constexpr std::uint32_t k_reuse_hosts_line = 180;
constexpr std::uint32_t k_reusable_line = 206;
constexpr unsigned k_link_parallelism = 8;
// How far past its budget a link check may run before it counts as late.
constexpr std::uint64_t k_link_deadline_slack_ms = 100;

// A clock at or before the Unix epoch gives 0, since a negative value would wrap to a huge
// unsigned one. Fractions are cut: 1999 ms gives 1.
std::uint64_t now_seconds(const platform::Clock& clock) {
    const std::int64_t ms = clock.unix_ms();
    return ms > 0 ? static_cast<std::uint64_t>(ms / 1000) : 0;
}

std::vector<std::string> names_of(const std::vector<domain::HostCandidate>& hosts) {
    std::vector<std::string> names;
    for (const domain::HostCandidate& host : hosts) names.push_back(host.host);
    return names;
}

// Step 2: a live, recently confirmed mark link of the URL whose picture every sighting agrees on.
std::optional<protocol::Ticket> mark_by_url(DecisionService& service,
                                            const std::optional<protocol::Epoch>& epoch,
                                            std::string_view media_url, const store::UrlMark& mark,
                                            const std::vector<store::UrlObservation>& observations) {
    const std::uint64_t now = now_seconds(service.clock());
    // A confirmation time ahead of the clock counts as age 0; the unsigned subtraction would
    // otherwise wrap and make the mark look ancient.
    const std::uint64_t age = mark.confirmed_at > now ? 0 : now - mark.confirmed_at;
    // The limit itself is already too old, because the ticket below would have zero seconds left.
    if (age >= k_mark_ticket_cap_seconds) return std::nullopt;
    const store::UrlObservation* latest = nullptr;
    for (const store::UrlObservation& seen : observations) {
        // A single sighting of other bytes at the URL rules the mark out. An empty list passes,
        // leaving no latest sighting and an empty page URL.
        if (seen.media_sha256 != mark.sha256) return std::nullopt;
        // On equal times the later item in the list wins.
        if (!latest || seen.last_observed_at >= latest->last_observed_at) latest = &seen;
    }
    const domain::PageSubject page{std::string(media_url), latest ? latest->page_url : std::string(),
                                   std::nullopt};
    const std::vector<domain::Subject> subjects =
        override_subjects(page, domain::MediaIdentity{std::nullopt, mark.sha256});
    // A manual override on the URL, the latest page or the marked digest takes precedence over the
    // mark. A failed read ends the same way, so an unknown override state gives no ticket.
    auto block = store::matching_manual_override(service.store(), subjects);
    if (!block || block->has_value()) return std::nullopt;
    const std::vector<domain::HostCandidate> hosts = hosts_of_url(media_url);
    // The mark speaks for the picture and not for where it is served from, so the URL's hosts must
    // still all have fresh clean results.
    if (!service.dns().all_clean_fresh(names_of(hosts)).holds) {
        detail::swallowed(detail::k_marks_site, k_mark_hosts_line, detail::k_reuse_unavailable);
        return std::nullopt;
    }
    // The ticket gets what is left of the cap, so it cannot outlast the mark's confirmation: at
    // age 100 it is given the cap minus 100 seconds.
    auto ticket = mark_ticket(service, epoch, hosts, media_url,
                              static_cast<std::uint32_t>(k_mark_ticket_cap_seconds - age));
    if (ticket) observe::emit_daemon_mark_applied("url");
    return ticket;
}

// Step 3: an earlier decision of a picture seen at the URL that could be reused now.
std::optional<protocol::Ticket> decision_by_url(DecisionService& service, const protocol::Epoch& epoch,
                                                const std::vector<store::UrlObservation>& observations) {
    // Read once, so all candidates in this call are judged against the same readiness.
    const bool ready = all_models_ready(service.models());
    std::set<domain::Sha256Digest> tried;
    for (const store::UrlObservation& seen : observations) {
        // The same picture may appear in several observations; insert reports false for a digest
        // already tried, and the repeat is skipped.
        if (!tried.insert(seen.media_sha256).second) continue;
        // The order matters, as the first ticket is returned. The first reason needs neither ready
        // models nor a context key, while the second needs both.
        for (const domain::Reason reason :
             {domain::Reason::MarqoClearlySfw, domain::Reason::CleanAfterFullCascade}) {
            if (reason == domain::Reason::CleanAfterFullCascade && !ready) continue;
            // The stamp tells the store which epoch a decision has to fit before it can be reused.
            store::DecisionStamp stamp;
            stamp.lineage = epoch.lineage;
            stamp.counter = epoch.counter;
            stamp.scrutiny = epoch.scrutiny;
            auto latest = store::latest_decision_for_media(service.store(), seen.media_sha256);
            if (reason == domain::Reason::CleanAfterFullCascade) {
                // The context of the page it was decided on.
                if (!latest || !latest->has_value()) continue;
                stamp.context_key = context_key((*latest)->decision.trace().subject.context);
                // Without a context key the stamp would be incomplete for this reason, so the
                // candidate is dropped.
                if (!stamp.context_key) continue;
            }
            auto found =
                store::reusable_decision_for_media(service.store(), seen.media_sha256, stamp, reason);
            // An error on one candidate is reported and the search goes on with the next.
            if (!found) {
                detail::swallowed(detail::k_reuse_site, k_reusable_line, detail::k_reuse_unavailable);
                continue;
            }
            if (!found->has_value()) continue;
            const store::StoredDecision& stored = **found;
            const domain::SubjectSnapshot& subject = stored.decision.trace().subject;
            // A stored match is not enough: its subject is checked again against the present
            // state, and a decision that no longer stands gives way to the next candidate.
            if (!detail::still_stands(service, subject, stored.decision_id, k_reuse_hosts_line)) continue;
            const std::optional<protocol::Epoch> current = epoch;
            // An empty ticket does not end the search either.
            if (auto ticket = allow_ticket(service, TicketBasis{current, subject}, reason)) return ticket;
        }
    }
    return std::nullopt;
}

// The switch has no default, so compilers can warn about an unhandled enumerator; the last return
// covers a value outside the list.
std::string_view disposition_word(HostDisposition disposition) {
    switch (disposition) {
        case HostDisposition::Blocked:
            return "blocked";
        case HostDisposition::NotBlocked:
            return "not_blocked";
        case HostDisposition::Unknown:
            return "unknown";
    }
    return "unknown";
}

}  // namespace

protocol::DecisionLookupResponse lookup_decisions(DecisionService& service,
                                                  const protocol::DecisionLookupRequest& request) {
    // Read once for the whole batch, so the tickets of all entries rest on the same epoch.
    const std::optional<protocol::Epoch> epoch = read_epoch_or_none(service);
    protocol::DecisionLookupResponse answer;
    answer.results.reserve(request.entries.size());
    for (const protocol::DecisionLookupEntry& entry : request.entries) {
        protocol::DecisionLookupResult result{.id = entry.id};
        auto observations = store::observations_for_media_url(service.store(), entry.media_url);
        if (!observations)
            detail::swallowed(detail::k_reuse_site, k_observations_line, detail::k_reuse_unavailable);
        // A failed read becomes an empty list here, which mark_by_url would accept as a URL with
        // no contrary sightings. Both routes below therefore also test observations itself.
        const std::vector<store::UrlObservation> seen =
            observations ? *observations : std::vector<store::UrlObservation>{};

        if (const auto digest = store::media_url_digest(entry.media_url)) {
            auto mark = store::safe_mark_for_url_digest(service.store(), *digest);
            if (!mark)
                (void)detail::report_mark_fault("MARK_READ_FAILED", mark.error());
            else if (mark->has_value() && observations)
                result.ticket = mark_by_url(service, epoch, entry.media_url, **mark, seen);
        }
        // Reached when the mark gave no ticket. This route needs an epoch for its stamp, whereas
        // the mark route also runs without one.
        if (!result.ticket && epoch && observations) result.ticket = decision_by_url(service, *epoch, seen);
        answer.results.push_back(std::move(result));
    }
    return answer;
}

// Maps each host result to a disposition and an origin, and emits an event for it. A result that
// is neither blocked nor clean becomes unknown, so an unfinished or failed check is not read as
// clear.
std::vector<LinkHostVerdict> check_link_hosts(DecisionService& service, std::span<const std::string> hosts,
                                              std::chrono::milliseconds budget) {
    std::vector<LinkHostVerdict> verdicts;
    for (const dns_filter::HostResult& result :
         service.dns().check_hosts(hosts, k_link_parallelism, budget)) {
        LinkHostVerdict verdict{.host = result.host,
                                .disposition = result.verdict == dns_filter::HostVerdictCode::Blocked
                                                   ? HostDisposition::Blocked
                                               : result.verdict == dns_filter::HostVerdictCode::Clean
                                                   ? HostDisposition::NotBlocked
                                                   : HostDisposition::Unknown,
                                .origin = result.looked_up ? HostOrigin::Network : HostOrigin::Cache};
        observe::emit_daemon_links_host(verdict.host, disposition_word(verdict.disposition),
                                        verdict.origin == HostOrigin::Network ? "network" : "cache");
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

protocol::LinkCheckResponse link_check(DecisionService& service, const protocol::LinkCheckRequest& request,
                                       std::chrono::milliseconds budget) {
    // The monotonic clock keeps changes of the wall time out of the elapsed time.
    const std::int64_t started_ms = service.clock().monotonic_ms();
    protocol::LinkCheckResponse answer{.results = {}, .epoch = read_epoch_or_none(service)};
    std::vector<std::vector<std::string>> entry_hosts;
    std::vector<std::string> all;
    for (const protocol::LinkCheckEntry& entry : request.entries) {
        // A result page's own links stand for their destinations; what it only shows as text
        // counts when its links name nothing.
        std::vector<std::string> names = dns_filter::result_page_hosts(request.page_origin, entry).hosts;
        for (const std::string& name : names) {
            // Keeps the first occurrence of each name, so a host shared by three entries is
            // checked once.
            if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
        }
        // Pushed for every entry, even with no names, so that entry_hosts[i] stays matched to
        // request.entries[i].
        entry_hosts.push_back(std::move(names));
    }
    // One call for all hosts makes the budget cover the whole request and not each entry.
    const std::vector<LinkHostVerdict> verdicts = check_link_hosts(service, all, budget);

    std::uint64_t blocked_entries = 0;
    std::uint64_t unknown_entries = 0;
    std::uint64_t ticketed = 0;
    for (std::size_t i = 0; i < request.entries.size(); ++i) {
        const std::vector<std::string>& names = entry_hosts[i];
        bool blocked = false;
        // An entry without hosts must not count as clear; starting from true would allow it with
        // nothing checked.
        bool all_clear = !names.empty();
        for (const std::string& name : names) {
            const auto found = std::find_if(verdicts.begin(), verdicts.end(),
                                            [&](const LinkHostVerdict& v) { return v.host == name; });
            // A host that came back without a verdict counts as unknown.
            const HostDisposition disposition =
                found == verdicts.end() ? HostDisposition::Unknown : found->disposition;
            // One blocked host blocks the entry, while an allow needs every host to be clear.
            // Blocked plus unknown gives a block; clear plus unknown leaves the default verdict.
            blocked = blocked || disposition == HostDisposition::Blocked;
            all_clear = all_clear && disposition == HostDisposition::NotBlocked;
        }
        protocol::LinkCheckResult result{.id = request.entries[i].id, .host_found = !names.empty()};
        if (blocked) {
            result.verdict = protocol::LinkVerdict::Block;
            const dns_filter::Freshness hint = service.dns().blocked_hint(names);
            // The block stands without a hint and merely carries no lifetime. The minimum is taken
            // in 64 bits before narrowing, so a long lifetime is capped and cannot wrap.
            if (hint.holds)
                result.ttl_seconds =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(hint.seconds, k_max_ticket_seconds));
        } else if (all_clear) {
            result.verdict = protocol::LinkVerdict::Allow;
            // Freshness is asked separately from the verdict: if it does not hold, the entry is
            // still allowed but gets no lifetime.
            const dns_filter::Freshness fresh = service.dns().all_clean_fresh(names);
            if (fresh.holds)
                result.ttl_seconds =
                    static_cast<std::uint32_t>(std::min<std::uint64_t>(fresh.seconds, k_max_ticket_seconds));
        }
        if (result.verdict == protocol::LinkVerdict::Block) ++blocked_entries;
        if (result.verdict == protocol::LinkVerdict::Unknown) ++unknown_entries;
        if (result.ttl_seconds) ++ticketed;
        answer.results.push_back(std::move(result));
    }

    const std::int64_t elapsed = service.clock().monotonic_ms() - started_ms;
    const auto elapsed_ms = static_cast<std::uint64_t>(elapsed > 0 ? elapsed : 0);
    const auto budget_ms = static_cast<std::uint64_t>(budget.count() > 0 ? budget.count() : 0);
    // The comparison is strict: with a budget of 300 ms, 400 ms is still on time and 401 ms is
    // late. A late check emits the deadline event in place of the summary, and the answer is
    // returned either way.
    if (elapsed_ms > budget_ms + k_link_deadline_slack_ms)
        observe::emit_daemon_links_deadline(budget_ms, all.size());
    else
        observe::emit_daemon_links_checked(request.entries.size(), all.size(), blocked_entries,
                                           unknown_entries, ticketed, elapsed_ms);
    return answer;
}

}  // namespace tamsel::decision
