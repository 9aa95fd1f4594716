/*
 * Decodes table-driven payloads with `decode_gateway_request` and checks which ones are refused,
 * with which error, and which variant alternative the accepted ones land in. The shared JSON
 * documents are valid for their kinds, so padding one past its limit or leaving out its image
 * isolates a single cause of refusal. Batch ids for link checks are tested separately through
 * `link_check_batch`, whose counter is shared by the whole process, so that test compares
 * generated ids with one another and not with fixed numbers.
 */
#include "tamsel/api/gateway.hpp"

#include <gtest/gtest.h>

namespace tamsel::api {
namespace {

using protocol::ApiError;
using protocol::ApiErrorCode;
using protocol::GatewayKind;

// Both expected errors carry false for retryable: sending the same payload again cannot help.
const ApiError k_too_large{ApiErrorCode::PayloadTooLarge, false};
const ApiError k_invalid{ApiErrorCode::InvalidRequest, false};

// A JSON document padded with white space to exactly `size` bytes.
std::string padded(std::string document, std::size_t size) {
    // JSON allows white space after the document, so padding changes the size and not the meaning.
    // `size` must be at least the document's own length, since a smaller one would cut it off.
    document.resize(size, ' ');
    return document;
}

const std::string k_lookup =
    R"({"protocol_version":1,"entries":[{"id":"1","media_url":"https://a.test/i.jpg"}]})";
const std::string k_links = R"({"protocol_version":1,"page_origin":"https://a.test","entries":[]})";
// The digest is only 64 letters, not the hash of any image used here. The rows and tests that
// decode with different image bytes therefore also show that decoding does not compare the two.
const std::string k_classify =
    R"({"protocol_version":1,"media_url":"https://a.test/i.jpg","page_url":"https://a.test/","image_sha256":")" +
    std::string(64, 'a') +
    R"(","content_type":"image/jpeg","payload":"original","context":{"title":"","description":"","nearby_text":"",)"
    R"("alt_text":"","hashtags":[],"content_item_id":null,"page_cues":{"og_type":"","og_site_name":"",)"
    R"("schema_types":[],"meta_keywords":"","breadcrumbs":[],"shop":{"price_markup":false,"add_to_cart":false,)"
    R"("checkout":false,"product_grid":false}}},"candidates":{"link_hrefs":[],"embed_urls":[],"redirect_targets":[],)"
    R"("destination_hints":[]}})";

// The order shows in the classify row with oversized metadata and no image: either fault alone
// gives its own error, and together they give PayloadTooLarge, so size is judged before the
// missing image.
TEST(GatewayDecode, PayloadLimitsAndTheirOrder) {
    struct Row {
        const char* name;
        GatewayKind kind;
        std::string payload;
        std::optional<std::string> image;
        std::optional<ApiError> error;  // none: decoded
    };
    // Limits are inclusive, so pairs sit on each side: 65,536 bytes passes for a lookup and 65,537
    // does not; links turn at 262,144 and the image at 12,582,912 (12 MiB). A lease accepts text
    // that is not JSON, yet its size still counts.
    const Row rows[] = {
        {"lookup at the limit", GatewayKind::DecisionLookup, padded(k_lookup, 65'536), std::nullopt,
         std::nullopt},
        {"lookup over", GatewayKind::DecisionLookup, padded(k_lookup, 65'537), std::nullopt, k_too_large},
        {"links at the limit", GatewayKind::LinkCheck, padded(k_links, 262'144), std::nullopt, std::nullopt},
        {"links over", GatewayKind::LinkCheck, padded(k_links, 262'145), std::nullopt, k_too_large},
        {"metadata over, no image", GatewayKind::Classify, padded(k_classify, 262'145), std::nullopt,
         k_too_large},
        {"no image", GatewayKind::Classify, k_classify, std::nullopt, k_invalid},
        {"image at the limit", GatewayKind::Classify, k_classify, std::string(12'582'912, 'x'), std::nullopt},
        {"image over", GatewayKind::Classify, k_classify, std::string(12'582'913, 'x'), k_too_large},
        {"marks without image", GatewayKind::Mark, "{}", std::nullopt, k_invalid},
        {"lease, empty", GatewayKind::Lease, "", std::nullopt, std::nullopt},
        {"lease, not JSON", GatewayKind::Lease, "not json", std::nullopt, std::nullopt},
        {"lease over", GatewayKind::Lease, std::string(65'537, ' '), std::nullopt, k_too_large},
        {"feedback not JSON", GatewayKind::Feedback, "{", std::nullopt, k_invalid},
        {"heartbeat wrong type", GatewayKind::Heartbeat, R"({"protocol_version":"1"})", std::nullopt,
         k_invalid},
        {"sites deep nesting", GatewayKind::Sites, std::string(200, '[') + std::string(200, ']'),
         std::nullopt, k_invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = decode_gateway_request(row.kind, row.payload, row.image);
        if (row.error) {
            // Reading `error()` needs a refused result, so this must stop the test first; a row
            // that wrongly fails to decode only records a failure and the loop goes on.
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error(), *row.error);
        } else {
            EXPECT_TRUE(decoded.has_value());
        }
    }
}

TEST(GatewayDecode, DocumentsLandInTheirAlternative) {
    const auto classify = decode_gateway_request(GatewayKind::Classify, k_classify, std::string("bytes"));
    ASSERT_TRUE(classify.has_value());
    // `std::get` throws on the wrong alternative, so the type is asserted before any field is
    // read.
    ASSERT_TRUE(std::holds_alternative<decision::ClassifyRequest>(classify.value()));
    EXPECT_EQ(*std::get<decision::ClassifyRequest>(classify.value()).image.bytes, "bytes");
    EXPECT_EQ(std::get<decision::ClassifyRequest>(classify.value()).metadata.page_url, "https://a.test/");

    const auto lookup = decode_gateway_request(GatewayKind::DecisionLookup, k_lookup, std::nullopt);
    ASSERT_TRUE(lookup.has_value());
    ASSERT_TRUE(std::holds_alternative<protocol::DecisionLookupRequest>(lookup.value()));
    EXPECT_EQ(std::get<protocol::DecisionLookupRequest>(lookup.value()).entries.size(), 1u);

    const auto lease = decode_gateway_request(GatewayKind::Lease, "", std::nullopt);
    ASSERT_TRUE(lease.has_value());
    EXPECT_TRUE(std::holds_alternative<LeaseRequest>(lease.value()));
}

TEST(GatewayDecode, LinkCheckBatchIds) {
    EXPECT_EQ(link_check_batch("b-abc").id, "b-abc");
    EXPECT_FALSE(link_check_batch("b-abc").generated);
    const LinkBatch upper = link_check_batch("B-1");
    EXPECT_TRUE(upper.generated);
    const LinkBatch longer = link_check_batch(std::string(25, 'a'));
    EXPECT_TRUE(longer.generated);
    const LinkBatch absent = link_check_batch(std::nullopt);
    // The lambda below cuts off two characters and parses the rest as a number, which needs this
    // prefix.
    ASSERT_TRUE(upper.id.starts_with("b-"));
    // Generated ids count up across the process in the order of arrival.
    const auto number = [](const LinkBatch& batch) { return std::stoull(batch.id.substr(2)); };
    // Holds only while nothing else draws an id between these calls: `upper`, `longer` and
    // `absent` must stay in this order, and a new generating call among them would shift the
    // numbers.
    EXPECT_EQ(number(longer), number(upper) + 1);
    EXPECT_EQ(number(absent), number(longer) + 1);
}

}  // namespace
}  // namespace tamsel::api
