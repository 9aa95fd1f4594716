/*
 * Turns a checked classify request into a verdict, a reason and, where one is due, a ticket.
 * decide reads the epoch, the mark and the page's manual block, tries to reuse an earlier
 * decision, and otherwise prepares the image and runs the cascade over ports that replay the two
 * early reads. The outcome is then written to the store, unless a mark applied or the models could
 * not run and left no evidence. A write that fails for a transient reason moves to a background
 * job with growing pauses, bounded by a counter of pending retries on the service.
 */
#include <thread>

#include "decision_internal.hpp"
#include "decision_ports.hpp"
#include "tamsel/decision/bodies.hpp"
#include "tamsel/decision/store_faults.hpp"
#include "tamsel/observe/catalogue.hpp"
#include "tamsel/pipeline/cascade.hpp"
#include "tamsel/platform/thread_group.hpp"
#include "tamsel/protocol/digest.hpp"
#include "tamsel/store/overrides.hpp"
#include "tamsel/store/safe_marks.hpp"

namespace tamsel::decision {

namespace {

// The fault a failed decision write hands to the store health record.
constexpr std::string_view k_write_fault = "DECISION_WRITE_FAILED";

using detail::MarkLookup;
using detail::PageOverride;

// `has`: the mark as read; `page`: the page's overrides as read after it.
MarkLookup look_up_mark(DecisionService& service, const Result<bool, store::StoreError>& has,
                        const domain::Sha256Digest& sha, const PageOverride& page) {
    MarkLookup lookup;
    // A failed read sets the fault and leaves marked false, so MarkAsRead later answers the
    // cascade with an error and not with "no mark".
    if (!has) {
        lookup.fault = detail::report_mark_fault("MARK_READ_FAILED", has.error());
        return lookup;
    }
    if (!*has) return lookup;
    // A manual block of the page or of the same media wins over the mark.
    Result<std::optional<store::OverrideSubject>, std::string> block = page.found;
    // The store is asked about the exact bytes only when the page read succeeded and matched
    // nothing. A failed page read skips that query and falls through to the fault below.
    if (block && !block->has_value()) {
        const domain::Subject exact{domain::ExactMedia{sha}};
        block = store::matching_manual_override(service.store(), std::span(&exact, 1));
    }
    if (!block) {
        lookup.fault =
            detail::report_mark_fault("MARK_BLOCK_READ_FAILED", store::StoreError::query(block.error()));
        return lookup;
    }
    // A block leaves marked false without a fault, so the mark counts as absent from here on.
    if (block->has_value()) return lookup;
    lookup.marked = true;
    lookup.mark = domain::MarkMatch{sha};
    return lookup;
}

std::string_view format_label(imaging::ImageFormat format) {
    switch (format) {
        case imaging::ImageFormat::Jpeg:
            return "jpeg";
        case imaging::ImageFormat::Png:
            return "png";
        case imaging::ImageFormat::WebP:
            return "webp";
        case imaging::ImageFormat::Gif:
            return "gif";
        case imaging::ImageFormat::Avif:
            return "avif";
        case imaging::ImageFormat::Svg:
            return "svg";
    }
    return "undecoded";
}

// The image as the models get it: decoded once, unless a mark or a manual block settles it first.
detail::PreparedImage prepare(DecisionService& service, domain::CascadeInput& input, bool marked,
                              bool manual_block) {
    // The text becomes the error of the PreparedImage: the image ports fail with it if the cascade
    // still asks them, and media_asset records the format as undecoded.
    if (marked) return fail(std::string(detail::k_not_decoded_marked));
    if (manual_block) return fail(std::string(detail::k_not_decoded_blocked));
    const std::span<const std::uint8_t> bytes = input.image.checked.span();
    ImageDecoder* decoder = service.parts().decoder.get();
    return detail::prepare_image(service, input,
                                 decoder ? decoder->decode(bytes)
                                         : imaging::decode_image(bytes, decision_decode_limits()));
}

store::MediaAsset media_asset(const domain::CheckedImage& checked, const detail::PreparedImage& image) {
    store::MediaAsset asset;
    asset.sha256 = checked.sha256;
    asset.byte_len = checked.size();
    // The bytes are sniffed only after a successful decode, so a width and height are recorded
    // only beside a recognised format.
    const std::optional<imaging::ImageFormat> format =
        image ? imaging::sniff_format(checked.span()) : std::nullopt;
    if (!format) {
        asset.format = "undecoded";
        return asset;
    }
    asset.format = std::string(format_label(*format));
    asset.width = image->width;
    asset.height = image->height;
    return asset;
}

// Just two reasons get a stamp, and both need an epoch. MarqoClearlySfw is stamped without the
// context key; CleanAfterFullCascade carries the key only while all models are ready. A full
// cascade that ends clean with one model not ready thus stores lineage, counter and scrutiny, but
// no key.
std::optional<store::DecisionStamp> stamp_of(DecisionService& service,
                                             const std::optional<protocol::Epoch>& epoch,
                                             domain::Reason reason, const std::optional<std::string>& key) {
    if (!epoch) return std::nullopt;
    store::DecisionStamp stamp;
    stamp.lineage = epoch->lineage;
    stamp.counter = epoch->counter;
    stamp.scrutiny = epoch->scrutiny;
    if (reason == domain::Reason::MarqoClearlySfw) return stamp;
    if (reason != domain::Reason::CleanAfterFullCascade) return std::nullopt;
    if (all_models_ready(service.models())) stamp.context_key = key;
    return stamp;
}

void write_decision(DecisionService& service, const store::MediaAsset& asset,
                    const domain::Decision& decision, const std::optional<store::DecisionStamp>& stamp) {
    // The result is noted either way, a success as a null error, so the health record learns of
    // recoveries as well as failures.
    auto recorded = store::record_decision(service.store(), asset, decision, stamp);
    if (recorded) {
        if (service.faults()) service.faults()->note_write(WritePath::decision, nullptr);
        return;
    }
    if (service.faults()) service.faults()->note_write(WritePath::decision, &recorded.error(), k_write_fault);
    if (is_transient(recorded.error())) retry_decision_write(service, asset, decision, stamp);
}

}  // namespace

// Decides whether a failed write is worth another try. Pool and connection errors qualify by their
// code, while a query error is judged by its message. The search is case-sensitive: "database is
// locked" qualifies, "Locked" does not.
bool is_transient(const store::StoreError& error) {
    switch (error.code) {
        case store::StoreErrorCode::Pool:
        case store::StoreErrorCode::Connection:
            return true;
        case store::StoreErrorCode::Query: {
            const std::string& text = error.message;
            // A full disk passes like a busy database: space is often freed again.
            return text.find("locked") != std::string::npos || text.find("busy") != std::string::npos ||
                   text.find("I/O") != std::string::npos ||
                   text.find("database or disk is full") != std::string::npos;
        }
        default:
            return false;
    }
}

void retry_decision_write(DecisionService& service, store::MediaAsset asset, domain::Decision decision,
                          std::optional<store::DecisionStamp> stamp) {
    // Claims one retry slot without a lock. When compare_exchange_weak fails it reloads pending,
    // so the limit is tested again on the latest count and the claims cannot pass
    // k_max_pending_retries.
    std::uint32_t pending = service.pending_retries->load();
    do {
        // The health record already holds the failure; the write is dropped.
        if (pending >= k_max_pending_retries) return;
    } while (!service.pending_retries->compare_exchange_weak(pending, pending + 1));

    // The thread holds what it needs; the service outlives the blocking pool and its retries.
    std::shared_ptr<store::Store> store = service.parts().store;
    std::shared_ptr<StoreFaults> faults = service.parts().faults;
    // Released with the job, run or not (a thread that cannot start drops it).
    const std::shared_ptr<void> pending_slot(
        nullptr, [counter = service.pending_retries](void*) { counter->fetch_sub(1); });
    // The job carries a copy of pending_slot. A shared_ptr runs its deleter even for a null
    // pointer, so the slot is given back once, when the last copy goes. The asset, decision and
    // stamp are moved in because the caller's objects may be gone when the job runs.
    service.spawn(std::string(k_retry_thread_name),
                  [store, faults, pending_slot, asset = std::move(asset), decision = std::move(decision),
                   stamp = std::move(stamp)] {
                      std::chrono::milliseconds pause = k_first_retry_pause;
                      bool landed = false;
                      // The loop ends on success, on a stop during a wait, on an error that is no
                      // longer transient, or after k_retry_attempts tries. Each try is preceded by
                      // a wait, since the caller's own write has only just failed: a first pause
                      // of p gives waits of p, 2p, 4p.
                      for (std::uint32_t attempt = 0; attempt < k_retry_attempts && !landed; ++attempt) {
                          // The program's stop ends the wait: the write is then given up.
                          if (!platform::background_threads().sleep_for(pause)) break;
                          pause *= 2;
                          auto recorded = store::record_decision(*store, asset, decision, stamp);
                          if (faults)
                              faults->note_write(WritePath::decision, recorded ? nullptr : &recorded.error(),
                                                 k_write_fault);
                          if (recorded)
                              landed = true;
                          else if (!is_transient(recorded.error()))
                              break;
                      }
                  });
}

ClassifyOutcome decide(DecisionService& service, const ClassifyRequest& request,
                       protocol::Priority priority) {
    if (request.refusal) return fail(*request.refusal);
    const protocol::ClassifyMetadata& metadata = request.metadata;
    const domain::Sha256Digest& sha = request.image.sha256;

    // An unreadable epoch does not fail the request. It rules out reuse, the stamp and every
    // ticket, while the cascade still runs and its decision is still written.
    const std::optional<protocol::Epoch> epoch = read_epoch_or_none(service);
    domain::CascadeInput input = subject_of(metadata, request.image);

    // Each read once, in this order: the mark, the page's manual block, the reuse. The cascade gets
    // the first two as they were read.
    const auto has_mark = store::media_has_safe_mark(service.store(), sha);
    PageOverride page = detail::read_page_override(service.store(), domain::page_subject_of(input));
    MarkLookup marks = look_up_mark(service, has_mark, sha, page);
    detail::keep_mark_links(service, marks, sha, metadata.media_url);

    // At most one of the two flags is true, since look_up_mark drops a mark when the page has a
    // block. With either set, no earlier decision is reused and prepare leaves the bytes
    // undecoded.
    const bool manual_block = !marks.marked && page.matched();
    if (!marks.marked && !manual_block && epoch) {
        if (auto reused = try_reuse(service, input, sha, *epoch, request.context_key))
            return std::move(*reused);
    }

    // Shared with the image ports: the model runs move their inputs out of this object, while
    // width and height stay for media_asset. prepare also sets the perceptual hash in input, so it
    // has to come before run_cascade.
    auto image = std::make_shared<detail::PreparedImage>(prepare(service, input, marks.marked, manual_block));
    domain::CascadePorts ports = detail::cascade_ports(service, image, priority);
    // marks and page are given away here, so whatever reads them, such as keep_mark_links and
    // manual_block, must come earlier.
    ports.mark = std::make_shared<detail::MarkAsRead>(std::move(marks));
    ports.page_override = std::make_shared<detail::PageBlockAsRead>(std::move(page));
    domain::Decision decision = pipeline::run_cascade(ports, input);

    const domain::Reason reason = decision.reason();
    // This case becomes an API error and nothing is stored. If the models can run, the same reason
    // is recorded and returned as an ordinary answer, for which block_ticket gives no ticket.
    if (reason == domain::Reason::EvidenceUnavailable && !service.models().can_run())
        return fail(detail::internal_error());
    // A marked image returns before the asset and decision are built, so neither is written for
    // it.
    if (reason == domain::Reason::UserMarkedSafe) {
        observe::emit_daemon_mark_applied("sha");
        return protocol::ClassifyResponse{
            .verdict = decision.verdict(),
            .reason = reason,
            .ticket =
                mark_ticket(service, epoch, input.hosts, metadata.media_url, k_mark_ticket_cap_seconds)};
    }

    // media_asset sets the format on both of its paths, which the dereference of asset.format
    // below relies on.
    const store::MediaAsset asset = media_asset(input.image.checked, *image);
    observe::emit_inference_image(observe::ImageSummary{.format = *asset.format,
                                                        .verdict = core::word(decision.verdict()),
                                                        .bytes = asset.byte_len},
                                  url_host(metadata.media_url), metadata.media_url);
    const std::optional<store::DecisionStamp> stamp = stamp_of(service, epoch, reason, request.context_key);
    // The outcome of the write does not reach the answer: the verdict and ticket go out even when
    // the store refused the decision.
    write_decision(service, asset, decision, stamp);

    // An allow got past the override stage, which read the page's and the bytes' blocks.
    const TicketBasis basis{epoch, decision.trace().subject, true};
    // allow_ticket does not look at the verdict, so the two allow reasons are picked out here.
    // Other reasons go to block_ticket, which gives none for an allow verdict.
    std::optional<protocol::Ticket> ticket =
        reason == domain::Reason::MarqoClearlySfw || reason == domain::Reason::CleanAfterFullCascade
            ? allow_ticket(service, basis, reason)
            : block_ticket(service, basis, decision.verdict(), reason);
    return protocol::ClassifyResponse{
        .verdict = decision.verdict(), .reason = reason, .ticket = std::move(ticket)};
}

}  // namespace tamsel::decision
