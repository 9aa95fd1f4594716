/*
 * Pins the exact text that is hashed for a page context, the similar text for candidate material,
 * and the SHA-256 helper. The literals are strict because a key is the hash of such a text: a
 * moved member or a different escape would give the same page another key. A context can be
 * written from the request plus a host, or from the domain type that holds the host itself, and
 * both ways must give the same bytes.
 */
#include "tamsel/protocol/digest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::protocol {
namespace {

TEST(Digest, Sha256HexOfKnownTexts) {
    EXPECT_EQ(protocol_sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(protocol_sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(protocol_sha256_hex("000000"),
              "91b4d142823f7d20c5f08df69122de43f35f057a988d9619f6d3138485c9a203");
}

// Empty members are written out rather than skipped, and an absent item id becomes null, so the
// form has the same members whatever the input holds.
TEST(Digest, EmptyPageContextForm) {
    std::string out;
    ASSERT_TRUE(write_page_context_digest_form(ClassifyContext{}, "", out).has_value());
    EXPECT_EQ(
        out,
        R"({"title":"","description":"","nearby_text":"","alt_text":"","hashtags":[],"content_item_id":null,)"
        R"("cues":{"page_host":"","og_type":"","og_site_name":"","schema_types":[],"meta_keywords":"",)"
        R"("breadcrumbs":[],"shop":{"price_markup":false,"add_to_cart":false,"checkout":false,"product_grid":false}}})");
}

TEST(Digest, FullPageContextFormAndItsKey) {
    ClassifyContext context;
    context.title = "Line\nand \"quote\"";
    context.description = "d\x01";
    context.nearby_text = "caf\xC3\xA9 / 100%";
    context.alt_text = "a\\b";
    context.hashtags = {"#one", "#two"};
    context.content_item_id = "post-9";
    context.page_cues.og_type = "product";
    context.page_cues.og_site_name = "Shop";
    context.page_cues.schema_types = {"Product"};
    context.page_cues.meta_keywords = "k1, k2";
    context.page_cues.breadcrumbs = {"Home", "Dresses"};
    context.page_cues.shop = {
        .price_markup = true, .add_to_cart = false, .checkout = true, .product_grid = false};

    const std::string expected =
        R"({"title":"Line\nand \"quote\"","description":"d\u0001","nearby_text":"caf)"
        "\xC3\xA9"
        R"( / 100%","alt_text":"a\\b","hashtags":["#one","#two"],"content_item_id":"post-9",)"
        R"("cues":{"page_host":"shop.example","og_type":"product","og_site_name":"Shop","schema_types":["Product"],)"
        R"("meta_keywords":"k1, k2","breadcrumbs":["Home","Dresses"],)"
        R"("shop":{"price_markup":true,"add_to_cart":false,"checkout":true,"product_grid":false}}})";
    // The "x" shows that the writer appends. The key below is compared with the hash of `expected`
    // alone, without this prefix.
    std::string out = "x";
    ASSERT_TRUE(write_page_context_digest_form(context, "shop.example", out).has_value());
    EXPECT_EQ(out, "x" + expected);

    const auto key = page_context_key(context, "shop.example");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, protocol_sha256_hex(expected));
    // The host is part of what is hashed.
    EXPECT_NE(*page_context_key(context, "other.example"), *key);

    // The pipeline's page context, built from the request with its page host, gives the same text.
    const PageCues& cues = context.page_cues;
    // Filled by position. The page host is the first of the cues here, where the request form
    // takes it as a separate argument.
    const domain::PageContext held{context.title,
                                   context.description,
                                   context.nearby_text,
                                   context.alt_text,
                                   context.hashtags,
                                   context.content_item_id,
                                   {"shop.example", cues.og_type, cues.og_site_name, cues.schema_types,
                                    cues.meta_keywords, cues.breadcrumbs,
                                    domain::ShopCues{cues.shop.price_markup, cues.shop.add_to_cart,
                                                     cues.shop.checkout, cues.shop.product_grid}}};
    std::string held_form;
    ASSERT_TRUE(write_page_context_digest_form(held, held_form).has_value());
    EXPECT_EQ(held_form, expected);
    EXPECT_EQ(*page_context_key(held), *key);
}

TEST(Digest, CandidateMaterialForm) {
    std::string out;
    ASSERT_TRUE(write_candidate_digest_form(CandidateMaterial{}, out).has_value());
    EXPECT_EQ(out, R"({"link_hrefs":[],"embed_urls":[],"redirect_targets":[],"destination_hints":[]})");

    // Drops the first form so that the next comparison sees the second one alone.
    out.clear();
    const CandidateMaterial material{
        {"https://a.example/x?y=1"}, {"https://v.example/e"}, {}, {"hint", "h\"2"}};
    ASSERT_TRUE(write_candidate_digest_form(material, out).has_value());
    EXPECT_EQ(out, R"({"link_hrefs":["https://a.example/x?y=1"],"embed_urls":["https://v.example/e"],)"
                   R"("redirect_targets":[],"destination_hints":["hint","h\"2"]})");
}

}  // namespace
}  // namespace tamsel::protocol
