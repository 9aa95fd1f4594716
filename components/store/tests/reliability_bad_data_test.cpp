// Bad stored data: rows changed behind the store's back (unreadable JSON, unknown words, numbers out of
// their range) make the read that meets them fail with CORRUPT and the text naming what is wrong, and
// never crash it or turn into a default.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "reliability_workload.hpp"
#include "scratch_store.hpp"

namespace tamsel::store {
namespace {

using namespace reliability;
using testing::exec_raw;
using testing::ScratchStore;

constexpr std::string_view k_installation = "installation-1";

// The error of a read, or none when it succeeded.
using Read = std::function<std::optional<StoreError>(const Store&)>;

template <class F>
Read read_of(F f) {
    return [f](const Store& store) -> std::optional<StoreError> {
        auto result = f(store);
        if (result.has_value()) return std::nullopt;
        return result.error();
    };
}

const Read k_sessions = read_of([](const Store& s) { return list_extension_sessions(s); });
const Read k_bearer = read_of(
    [](const Store& s) { return session_for_token_digest(s, pairing_for(k_installation, 1).token_sha256); });
const Read k_sites = read_of([](const Store& s) { return list_site_overrides(s); });
const Read k_requests = read_of([](const Store& s) { return list_turn_on_requests(s); });
const Read k_pending =
    read_of([](const Store& s) { return pending_turn_on_requests(s, k_installation, 1000, 10); });
const Read k_history = read_of([](const Store& s) { return site_off_events_since(s, 0); });
const Read k_revision = read_of([](const Store& s) { return site_override_revision(s, k_installation); });
const Read k_decision =
    read_of([](const Store& s) { return latest_decision_for_media(s, asset_for(1).sha256); });
const Read k_feedback = read_of([](const Store& s) {
    Store handle = s;
    return feedback_events_for_profile(handle, k_feedback_profile);
});

// One of everything the reads look at.
void seed(const Store& store) {
    ASSERT_TRUE(pair_extension_session(store, pairing_for(k_installation, 1)).has_value());
    ASSERT_TRUE(apply_site_overrides(store, k_installation, 3, {{"s.example", SiteScope::Host, 10}}, 20, 0)
                    .has_value());
    ASSERT_TRUE(request_site_turn_on(store, k_installation, "s.example", SiteScope::Host, 500).has_value());
    ASSERT_TRUE(record_decision(store, asset_for(1), decision_for(1), std::nullopt).has_value());
    Store handle = store;
    ASSERT_TRUE(record_feedback(handle, url_forms(), feedback_for(1)).has_value());
}

TEST(StoreBadData, CorruptRowsFailTheirReadsWithTheirReason) {
    struct Case {
        const char* name;
        std::string sql;
        std::vector<Read> reads;
        std::string message;  // of CORRUPT; a trailing '*' compares only what comes before it
    };
    // The schema's own checks would refuse most of these rows; the damage is done around them.
    const std::string unchecked = "PRAGMA ignore_check_constraints = ON; ";
    const Case cases[] = {
        {"token digest not hexadecimal",
         unchecked + "UPDATE extension_sessions SET token_sha256 = printf('%.64c', 'z')",
         {k_sessions},
         "stored token hash is invalid"},
        {"token digest too short",
         unchecked + "UPDATE extension_sessions SET token_sha256 = 'abc'",
         {k_sessions},
         "stored token hash is invalid"},
        {"unknown browser family",
         unchecked + "UPDATE extension_sessions SET browser_family = 'opera'",
         {k_sessions, k_bearer},
         "unknown stored value `opera`"},
        {"protocol version beyond 32 bits",
         "UPDATE extension_sessions SET protocol_version = 4294967296",
         {k_sessions, k_bearer},
         "integer 4294967296 out of range"},
        {"negative protocol version",
         unchecked + "UPDATE extension_sessions SET protocol_version = -1",
         {k_sessions},
         "integer -1 out of range"},
        {"capabilities cut short",
         "UPDATE extension_sessions SET capabilities_json = '[\"feedback\",'",
         {k_sessions, k_bearer},
         "unreadable stored JSON: *"},
        {"unknown capability",
         "UPDATE extension_sessions SET capabilities_json = '[\"teleport\"]'",
         {k_sessions},
         "unreadable stored JSON: unknown variant `teleport`*"},
        {"capabilities not an array",
         "UPDATE extension_sessions SET capabilities_json = '{}'",
         {k_sessions},
         "unreadable stored JSON: *"},
        {"site scope in capitals",
         unchecked + "UPDATE site_overrides SET scope = 'HOST'",
         {k_sites},
         "unknown stored site scope `HOST`"},
        {"negative since", "UPDATE site_overrides SET since = -3", {k_sites}, "negative integer -3"},
        {"request scope unknown",
         unchecked + "UPDATE site_turn_on_requests SET scope = 'page'",
         {k_requests, k_pending},
         "unknown stored site scope `page`"},
        {"negative request time",
         "UPDATE site_turn_on_requests SET requested_at = -1",
         {k_requests},
         "negative integer -1"},
        {"offset beyond 32 bits",
         unchecked + "UPDATE site_off_events SET utc_offset_minutes = 3000000000",
         {k_history},
         "a stored UTC offset is out of range"},
        {"negative revision",
         unchecked + "UPDATE site_override_revisions SET revision = -4",
         {k_revision},
         "negative integer -4"},
        {"decision document unreadable",
         "DROP TRIGGER image_decisions_are_immutable; UPDATE image_decisions SET decision_json = "
         "'{\"verdict\":'",
         {k_decision},
         "unreadable stored JSON: *"},
        {"decision verdict against its document",
         unchecked +
             "DROP TRIGGER image_decisions_are_immutable; UPDATE image_decisions SET verdict = 'allow'",
         {k_decision},
         "decision * disagrees with its stored verdict or reason"},
        {"feedback context unreadable",
         "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET context_json "
         "= '[1,'",
         {k_feedback},
         "unreadable stored JSON: *"},
        {"feedback kind unknown",
         unchecked + "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET "
                     "kind = 'maybe'",
         {k_feedback},
         "unknown stored value `maybe`"},
        {"feedback picture hash invalid",
         unchecked + "DROP TRIGGER feedback_events_only_a_block_gains_a_reason; UPDATE feedback_events SET "
                     "perceptual_hash = 'xyz'",
         {k_feedback},
         "stored perceptual hash is invalid"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScratchStore s;
        seed(s.store());
        auto c = s.raw();
        ASSERT_EQ(exec_raw(*c, row.sql), "");
        for (const Read& read : row.reads) {
            std::optional<StoreError> error = read(s.store());
            ASSERT_TRUE(error.has_value()) << "the read took the damaged row";
            EXPECT_EQ(error->code, StoreErrorCode::Corrupt) << fmt_store_error(*error);
            const std::string& expected = row.message;
            if (std::size_t star = expected.find('*'); star == std::string::npos) {
                EXPECT_EQ(error->message, expected);
            } else {
                EXPECT_EQ(error->message.substr(0, star), expected.substr(0, star)) << error->message;
                std::string tail = expected.substr(star + 1);
                EXPECT_TRUE(error->message.ends_with(tail)) << error->message;
            }
        }
    }
}

}  // namespace
}  // namespace tamsel::store
