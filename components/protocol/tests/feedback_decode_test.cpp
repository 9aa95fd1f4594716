/*
 * Checks how three feedback documents read from JSON: the full request, a later reason and an
 * undo. A table row pairs an input with the exact error text expected, left empty where the input
 * must read, and run_decode_table puts the rows through one reader. Rows carry no expected values,
 * so direct calls after the first two tables compare whole structs. The inputs use two spellings
 * of a document, an object with named members and an array with fixed positions.
 */
#include <gtest/gtest.h>

#include "decode_table.hpp"
#include "tamsel/protocol/feedback.hpp"

namespace tamsel::protocol {
namespace {

using testing::DecodeCase;
using testing::run_decode_table;

// Shared by the request table and the reason table, since both readers must offer the same four
// words in the same order.
constexpr const char* k_reasons =
    "expected one of `pornography`, `pornography_promotion`, `sexualized_clothing`, `sexualized_behavior`";

TEST(FeedbackRequestDecode, Table) {
    // A caret, which is not JSON, marks where a failing input is expected to stop: after the
    // closing brace for a missing member, because absence is known only there, and after the word
    // for an unlisted value. Reason, digest and content item may be absent from an object, but the
    // array must spell them as null to keep its eight positions, so seven values are a length
    // error.
    const DecodeCase cases[] = {
        {"required members only",
         R"({"protocol_version":1,"idempotency_key":"k","action":"fine","media_url":"","page_url":""})", ""},
        {"array form with nulls", R"([1,"k","block",null,null,"m","p",null])", ""},
        {"missing page_url",
         R"({"protocol_version":1,"idempotency_key":"k","action":"fine","media_url":""}^)",
         "missing field `page_url`"},
        {"missing action before page_url", R"({"protocol_version":1,"idempotency_key":"k"}^)",
         "missing field `action`"},
        {"action not listed", R"({"action":"hide"^})", "unknown variant `hide`, expected `block` or `fine`"},
        {"reason not listed", R"({"reason":"nudity"^})",
         std::string("unknown variant `nudity`, ") + k_reasons},
        {"array of seven", R"([1,"k","block",null,null,"m","p"]^)",
         "invalid length 7, expected struct FeedbackRequest with 8 elements"},
        {"digest as number", R"({"image_sha256":5^})", "invalid type: integer `5`, expected a string"},
    };
    run_decode_table(&feedback_request_from_json, cases);

    // Members stand out of struct order and the reason is spelled as an object holding null, so
    // this covers name lookup and the second spelling of a variant at once.
    const auto request = feedback_request_from_json(
        R"({"page_url":"p","media_url":"m","content_item_id":"c","image_sha256":"d","reason":{"sexualized_clothing":null},)"
        R"("action":"block","idempotency_key":"k","protocol_version":1})");
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(*request, (FeedbackRequest{1, "k", FeedbackAction::Block, FeedbackReason::SexualizedClothing,
                                         "d", "m", "p", "c"}));
    // Nulls must become nullopt rather than empty strings or a default reason.
    const auto bare = feedback_request_from_json(R"([1,"k","fine",null,null,"m","p",null])");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, (FeedbackRequest{1, "k", FeedbackAction::Fine, std::nullopt, std::nullopt, "m", "p",
                                      std::nullopt}));
}

TEST(FeedbackFollowupDecode, Tables) {
    // The reason is optional in the full request but required here, so null is a type error and
    // absence a missing field.
    const DecodeCase reason_cases[] = {
        {"object", R"({"protocol_version":1,"idempotency_key":"k","reason":"pornography_promotion"})", ""},
        {"reason null", R"({"protocol_version":1,"idempotency_key":"k","reason":null^})",
         "invalid type: null, expected variant identifier"},
        {"reason not listed", R"([1,"k","other"^])", std::string("unknown variant `other`, ") + k_reasons},
        {"reason missing", R"({"protocol_version":1,"idempotency_key":"k"}^)", "missing field `reason`"},
        {"short array", R"([1,"k"]^)",
         "invalid length 2, expected struct FeedbackReasonRequest with 3 elements"},
    };
    run_decode_table(&feedback_reason_request_from_json, reason_cases);

    // Undo knows two members and skips others without judging them, even a reason with unlisted
    // text. A third array value is refused at its first byte, and a repeated key right after its
    // name, though both values are equal.
    const DecodeCase undo_cases[] = {
        {"extra members ignored",
         R"({"protocol_version":1,"idempotency_key":"k","reason":"not a reason","x":[{}]})", ""},
        {"array form", R"([1,"k"])", ""},
        {"short array", R"([1]^)", "invalid length 1, expected struct FeedbackUndoRequest with 2 elements"},
        {"long array", R"([1,"k",n^ull])", "trailing characters"},
        {"key missing", R"({"protocol_version":1}^)", "missing field `idempotency_key`"},
        {"key twice", R"({"idempotency_key":"a","idempotency_key"^:"a"})",
         "duplicate field `idempotency_key`"},
    };
    run_decode_table(&feedback_undo_request_from_json, undo_cases);

    const auto reason = feedback_reason_request_from_json(R"([1,"k","sexualized_behavior"])");
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(*reason, (FeedbackReasonRequest{1, "k", FeedbackReason::SexualizedBehavior}));
}

}  // namespace
}  // namespace tamsel::protocol
