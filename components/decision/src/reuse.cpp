/*
 * Answers a classify request from a stored decision on the same image digest, when that decision
 * still holds. try_reuse queries the store under the current epoch, has still_stands check the
 * overrides and hosts again, records the reuse and only then builds the response with its ticket.
 * A store failure on this path never becomes an error for the caller: it counts as no reuse and
 * yields an empty result.
 */
#include "decision_internal.hpp"
#include "decision_ports.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/protocol/digest.hpp"
#include "tamsel/store/media.hpp"
#include "tamsel/store/overrides.hpp"

namespace tamsel::decision {

namespace {

// These values only tell the swallowed failures apart in reports; no branch depends on them. Both
// context_key overloads share the first one.
constexpr std::uint32_t k_context_key_line = 28;
constexpr std::uint32_t k_query_line = 96;
constexpr std::uint32_t k_hosts_line = 117;
constexpr std::uint32_t k_record_line = 124;

void unavailable(std::uint32_t line) {
    detail::swallowed(detail::k_reuse_site, line, detail::k_reuse_unavailable);
}

}  // namespace

std::optional<std::string> context_key(const domain::PageContext& context) {
    auto key = protocol::page_context_key(context);
    if (key) return std::move(key).value();
    unavailable(k_context_key_line);
    return std::nullopt;
}

std::optional<std::string> context_key(const protocol::ClassifyMetadata& metadata) {
    // url_host gives an empty string for a page URL whose host it can't read, so the key is then
    // built with an empty host.
    auto key = protocol::page_context_key(metadata.context, url_host(metadata.page_url));
    if (key) return std::move(key).value();
    unavailable(k_context_key_line);
    return std::nullopt;
}

namespace detail {

// True only if no manual override matches the stored subject and DNS holds for the decision's
// hosts. The subject is the stored one, with its own media URL, page URL and hashes, not that of
// the new request.
bool still_stands(DecisionService& service, const domain::SubjectSnapshot& subject,
                  std::string_view decision_id, std::uint32_t hosts_line) {
    const std::vector<domain::Subject> subjects =
        override_subjects({subject.media_url, subject.page_url, subject.context.content_item_id},
                          {subject.perceptual_hash, subject.image_sha256});
    auto block = store::matching_manual_override(service.store(), subjects);
    // A failed read and a found override end alike: without proof that no override matches, the
    // old decision is not reused.
    if (!block || block->has_value()) return false;

    auto hosts = store::decision_hosts_for_decision(service.store(), decision_id);
    if (!hosts) {
        unavailable(hosts_line);
        return false;
    }
    // A decision stored without hosts has nothing to ask DNS about.
    if (hosts->empty()) return true;
    std::vector<std::string> names;
    for (const store::DecisionHost& host : *hosts) names.push_back(host.host);
    return service.dns().all_clean_fresh(names).holds;
}

}  // namespace detail

std::optional<protocol::ClassifyResponse> try_reuse(DecisionService& service,
                                                    const domain::CascadeInput& input,
                                                    const domain::Sha256Digest& sha, const protocol::Epoch& epoch,
                                                    const std::optional<std::string>& context_key) {
    struct Query {
        domain::Reason reason;
        std::optional<std::string> key;
    };
    // The first query carries no context key, so it is asked for any page. The second is tied to
    // the page context, and is added only when a key could be made and all models are ready.
    std::vector<Query> queries{{domain::Reason::MarqoClearlySfw, std::nullopt}};
    if (context_key && all_models_ready(service.models()))
        queries.push_back({domain::Reason::CleanAfterFullCascade, context_key});
    for (Query& query : queries) {
        store::DecisionStamp stamp;
        stamp.lineage = epoch.lineage;
        stamp.counter = epoch.counter;
        stamp.scrutiny = epoch.scrutiny;
        stamp.context_key = std::move(query.key);
        auto found = store::reusable_decision_for_media(service.store(), sha, stamp, query.reason);
        if (!found) {
            unavailable(k_query_line);
            // A failed first query does not rule out the second, so the loop goes on.
            continue;
        }
        if (!found->has_value()) continue;
        const store::StoredDecision& stored = **found;
        const domain::SubjectSnapshot& subject = stored.decision.trace().subject;
        // A decision that was found but no longer stands ends the search; the remaining query is
        // not tried.
        if (!detail::still_stands(service, subject, stored.decision_id, k_hosts_line)) return std::nullopt;
        auto recorded = store::record_decision_reuse(service.store(), stored.decision_id, sha,
                                                     input.media_url, input.page_url);
        if (!recorded) {
            unavailable(k_record_line);
            return std::nullopt;
        }
        const std::optional<protocol::Epoch> current = epoch;
        return protocol::ClassifyResponse{
            .verdict = stored.decision.verdict(),
            .reason = stored.decision.reason(),
            // still_stands has just read the subject's blocks.
            .ticket = allow_ticket(service, TicketBasis{current, subject, true}, stored.decision.reason())};
    }
    return std::nullopt;
}

}  // namespace tamsel::decision
