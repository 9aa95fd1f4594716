#pragma once
// Member readers and writers shared by the stored documents: the subject snapshot with its page
// context and hosts, and feature words.

#include <string>
#include <vector>

#include "document_reading.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/json/writer.hpp"
#include "tamsel/store/error.hpp"

namespace tamsel::store::doc {

Read<domain::PageContext> read_page_context(Reader& r);
Read<std::vector<domain::HostCandidate>> read_host_candidates(Reader& r);
Read<domain::SubjectSnapshot> read_subject_snapshot(Reader& r);
Read<domain::Feature> read_feature(Reader& r);
Read<std::vector<domain::Feature>> read_feature_list(Reader& r);

void write_page_context(json::Writer& w, const domain::PageContext& context);
Result<void, StoreError> write_host_candidates(json::Writer& w, const std::vector<domain::HostCandidate>& hosts);
Result<void, StoreError> write_subject_snapshot(json::Writer& w, const domain::SubjectSnapshot& subject);
void write_feature_list(json::Writer& w, const std::vector<domain::Feature>& features);
void write_texts(json::Writer& w, const std::vector<std::string>& texts);

// INVALID "cannot serialise value: {what}".
StoreError unserialisable(std::string_view what);
// A host name as the reader will accept it back, else INVALID.
Result<void, StoreError> check_writable_host(std::string_view host);

}  // namespace tamsel::store::doc
