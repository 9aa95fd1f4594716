/*
 * Reads each document of the golden table, writes it back from the parsed value and compares the
 * result with the expected text. Success, a refused read and a failed write all become one string,
 * so a single expected column covers the three cases.
 */
#include <gtest/gtest.h>

#include <string>

#include "stored_document_goldens.hpp"
#include "tamsel/store/context_json.hpp"
#include "tamsel/store/decision_json.hpp"

namespace tamsel::store {
namespace {

// What reading the text gives: the text written back from the value read, or the failure.
std::string outcome_of(golden::Kind kind, std::string_view text) {
    // The two prefixes keep a document that cannot be read apart from one that was read but could
    // not be written again.
    auto refused = [](const json::Error& e) { return "error: " + document_error_text(e); };
    auto unwritable = [](const StoreError& e) { return "unwritable: " + e.message; };
    std::string out;
    switch (kind) {
        case golden::Kind::Decision: {
            auto value = parse_decision_json(text);
            if (!value) return refused(value.error());
            // The writer fills out through a reference; on failure the error text is returned
            // instead, so partly written output never reaches the comparison.
            if (auto written = serialize_decision_wire(*value, out); !written) return unwritable(written.error());
            return out;
        }
        case golden::Kind::Trace: {
            auto value = parse_trace_json(text);
            if (!value) return refused(value.error());
            if (auto written = serialize_trace(*value, out); !written) return unwritable(written.error());
            return out;
        }
        case golden::Kind::Context: {
            auto value = parse_context_json(text);
            if (!value) return refused(value.error());
            // This writer returns its text directly and has no failure to report, as with features
            // and capabilities below.
            return context_json_text(*value);
        }
        case golden::Kind::Hosts: {
            auto value = parse_hosts_json(text);
            if (!value) return refused(value.error());
            auto written = hosts_json_text(*value);
            if (!written) return unwritable(written.error());
            return *written;
        }
        case golden::Kind::Features: {
            auto value = parse_features_json(text);
            if (!value) return refused(value.error());
            return features_json_text(*value);
        }
        case golden::Kind::Capabilities: {
            auto value = parse_capabilities_json(text);
            if (!value) return refused(value.error());
            return capabilities_json_text(*value);
        }
    }
    // Reached only by a kind that no case handles.
    return "unknown kind";
}

TEST(StoredDocumentGoldens, ReadAndWriteBackAsBefore) {
    for (const golden::Document& row : golden::kDocuments) {
        SCOPED_TRACE(row.name);
        // An empty outcome means that the document must come back byte for byte.
        const std::string_view expected = row.outcome.empty() ? row.text : row.outcome;
        EXPECT_EQ(outcome_of(row.kind, row.text), expected);
    }
}

}  // namespace
}  // namespace tamsel::store
