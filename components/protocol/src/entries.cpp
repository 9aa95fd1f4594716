// The reading entries: each reads one whole document from borrowed bytes with the member tables of
// documents_json.hpp. Nothing of a document that fails is handed out.

#include "documents_json.hpp"

namespace tamsel::protocol {
namespace {

// Ties the entries below to a single reader call: the type argument alone selects the document,
// and the failure type is the same DecodeError throughout. A further document needs its own member
// table and one more short entry.
template <class T>
Result<T, DecodeError> read_whole(std::string_view bytes) {
    return json::read_document<T>(bytes);
}

}  // namespace

// Decoding only: the entry itself calls no rule check. Whether a decoded request has the right
// version, a well-formed pairing code and a hexadecimal installation id is judged by
// validate_pair_request, which takes the typed value and not the bytes.
Result<PairRequest, DecodeError> pair_request_from_json(std::string_view bytes) {
    return read_whole<PairRequest>(bytes);
}
Result<HeartbeatRequest, DecodeError> heartbeat_request_from_json(std::string_view bytes) {
    return read_whole<HeartbeatRequest>(bytes);
}
// The number of entries, their keys and repeated pairs of key and scope are judged separately, in
// validate_site_snapshot.
Result<SiteSnapshot, DecodeError> site_snapshot_from_json(std::string_view bytes) {
    return read_whole<SiteSnapshot>(bytes);
}
Result<Settings, DecodeError> settings_from_json(std::string_view bytes) {
    return read_whole<Settings>(bytes);
}
Result<VerifiedMarker, DecodeError> verified_marker_from_json(std::string_view bytes) {
    return read_whole<VerifiedMarker>(bytes);
}
Result<ClassifyMetadata, DecodeError> classify_metadata_from_json(std::string_view bytes) {
    return read_whole<ClassifyMetadata>(bytes);
}
Result<FeedbackRequest, DecodeError> feedback_request_from_json(std::string_view bytes) {
    return read_whole<FeedbackRequest>(bytes);
}
Result<FeedbackReasonRequest, DecodeError> feedback_reason_request_from_json(std::string_view bytes) {
    return read_whole<FeedbackReasonRequest>(bytes);
}
Result<FeedbackUndoRequest, DecodeError> feedback_undo_request_from_json(std::string_view bytes) {
    return read_whole<FeedbackUndoRequest>(bytes);
}
Result<DecisionLookupRequest, DecodeError> decision_lookup_request_from_json(std::string_view bytes) {
    return read_whole<DecisionLookupRequest>(bytes);
}
Result<LinkCheckRequest, DecodeError> link_check_request_from_json(std::string_view bytes) {
    return read_whole<LinkCheckRequest>(bytes);
}
Result<MarkMetadata, DecodeError> mark_metadata_from_json(std::string_view bytes) {
    return read_whole<MarkMetadata>(bytes);
}

}  // namespace tamsel::protocol
