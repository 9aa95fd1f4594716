// Arbitrary bytes through every reading entry: the first byte chooses the document, the rest is the
// input. A document that reads is then checked and, where the service would, written back out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/domain/hostname.hpp"
#include "tamsel/protocol/classify.hpp"
#include "tamsel/protocol/digest.hpp"
#include "tamsel/protocol/feedback.hpp"
#include "tamsel/protocol/lookup.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/settings.hpp"
#include "tamsel/protocol/sites.hpp"

namespace {

using namespace tamsel::protocol;

// The reader comes in as a plain function pointer, so T is deduced from it and the check must
// accept that same document type. The check runs only for input that reads.
template <class T, class Check>
void read_and_check(tamsel::Result<T, DecodeError> (*entry)(std::string_view), std::string_view input,
                    Check check) {
    auto document = entry(input);
    // The error is turned into text as well, so that refused input also exercises the message
    // code.
    if (!document) {
        (void)to_string(document.error());
        return;
    }
    check(*document);
}

// Outcomes of the checks are discarded, because a refusal is as valid as a pass for arbitrary
// bytes; a run fails only by crashing or tripping a sanitizer.
void fuzz_one(std::uint8_t selector, std::string_view input) {
    // The remainder maps many bytes to one document: 3, 15 and 255 all reach the feedback request.
    // Changing the divisor or the case numbers changes what saved inputs exercise.
    switch (selector % 12) {
        case 0:
            read_and_check(&classify_metadata_from_json, input, [](const ClassifyMetadata& m) {
                (void)validate_classify_metadata(m);
                // Both digest forms go into this one string, context first. They are written even
                // if validation has just refused the document, as is the host name parse.
                std::string form;
                (void)write_page_context_digest_form(m.context, "", form);
                (void)write_candidate_digest_form(m.candidates, form);
                (void)tamsel::domain::parse_hostname(m.page_url);
            });
            break;
        case 1:
            read_and_check(&decision_lookup_request_from_json, input,
                           [](const DecisionLookupRequest& r) { (void)validate_decision_lookup_request(r); });
            break;
        case 2:
            read_and_check(&link_check_request_from_json, input,
                           [](const LinkCheckRequest& r) { (void)validate_link_check_request(r); });
            break;
        case 3:
            read_and_check(&feedback_request_from_json, input,
                           [](const FeedbackRequest& r) { (void)validate_feedback_request(r); });
            break;
        case 4:
            read_and_check(&feedback_reason_request_from_json, input,
                           [](const FeedbackReasonRequest& r) { (void)validate_feedback_followup(r); });
            break;
        case 5:
            read_and_check(&feedback_undo_request_from_json, input,
                           [](const FeedbackUndoRequest& r) { (void)validate_feedback_followup(r); });
            break;
        case 6:
            // The browser name merely supplies arbitrary text for the priority parser here.
            read_and_check(&heartbeat_request_from_json, input,
                           [](const HeartbeatRequest& r) { (void)parse_priority(r.browser_name); });
            break;
        case 7:
            read_and_check(&mark_metadata_from_json, input,
                           [](const MarkMetadata& m) { (void)validate_mark_metadata(m); });
            break;
        case 8:
            read_and_check(&site_snapshot_from_json, input, [](const SiteSnapshot& s) {
                (void)validate_site_snapshot(s);
                // Keys are parsed whether or not the snapshot passed its check.
                for (const SiteEntry& e : s.entries) (void)tamsel::domain::parse_hostname(e.key);
            });
            break;
        case 9:
            read_and_check(&pair_request_from_json, input, [](const PairRequest& r) {
                (void)validate_pair_request(r);
                (void)PairingCode::parse(r.pairing_code);
            });
            break;
        case 10:
            // Reading is the whole exercise for settings, so the check is empty.
            read_and_check(&settings_from_json, input, [](const Settings&) {});
            break;
        // Reached only by remainder 11, as 0 to 10 have their own cases.
        default:
            read_and_check(&verified_marker_from_json, input, [](const VerifiedMarker&) {});
            break;
    }
}

}  // namespace

// C linkage keeps the name unmangled, which is how libFuzzer finds its entry point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Must come before data[0] is read, and it keeps size - 1 from wrapping around.
    if (size == 0) return 0;
    // The view borrows the fuzzer's buffer for this call and has no terminating null. A single
    // byte gives an empty input.
    fuzz_one(data[0], std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
