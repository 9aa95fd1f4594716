/*
 * Builds the two JSON texts that serve as input for the reading benchmarks. One is a fixed literal
 * the size of an ordinary product page's metadata; the other keeps the start of that literal and
 * fills its candidate lists with 256 long URLs, to come close below 262,144 bytes. The second is
 * cut from the first by searching for a key, so the two have to be changed together. Nothing is
 * random, so each call returns the same bytes.
 */
#include "classify_documents.hpp"

#include <fmt/format.h>

namespace tamsel::bench {

std::string typical_classify_document() {
    return R"({"protocol_version":1,"payload":"original",)"
           R"("media_url":"https://cdn.shop.example.com/images/products/2026/12/summer-dress-floral-blue-1200x1600.jpg?v=1735634400&width=800",)"
           R"("page_url":"https://www.shop.example.com/collections/dresses/products/summer-dress-floral-blue?variant=4412903318&utm_source=newsletter",)"
           R"("image_sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
           R"("content_type":"image/jpeg",)"
           R"("context":{"title":"Summer Dress \u2013 Floral Blue | Example Shop",)"
           R"("description":"Light cotton summer dress with a floral print in blue and white. Knee length, short sleeves, a \"relaxed\" fit and side pockets. Machine washable at 30\u00b0C. Free shipping on orders over 50 \u20ac.",)"
           R"("nearby_text":"Summer Dress \u2013 Floral Blue\n49,95 \u20ac\nIn stock, ships within 2 days\nSize guide\nAdd to cart\nMaterial: 100% cotton. Model is 176 cm and wears size S.",)"
           R"("alt_text":"Woman wearing a blue floral summer dress, front view",)"
           R"("hashtags":["summer","dress","floral","cotton","newin"],)"
           R"("content_item_id":"product-4412903318",)"
           R"("page_cues":{"og_type":"product","og_site_name":"Example Shop",)"
           R"("schema_types":["Product","Offer","BreadcrumbList","Organization"],)"
           R"("meta_keywords":"summer dress, floral dress, blue dress, cotton dress, women's fashion",)"
           R"("breadcrumbs":["Home","Women","Clothing","Dresses","Summer Dress \u2013 Floral Blue"],)"
           R"("shop":{"price_markup":true,"add_to_cart":true,"checkout":false,"product_grid":false}}},)"
           R"("candidates":{"link_hrefs":["https://www.shop.example.com/collections/dresses/products/summer-dress-floral-blue?variant=4412903318",)"
           R"("https://www.shop.example.com/collections/dresses/products/summer-dress-floral-blue?variant=4412903319",)"
           R"("https://www.shop.example.com/collections/dresses"],)"
           R"("embed_urls":["https://www.video.example.net/embed/Xk3d9QpL2?autoplay=0&mute=1"],)"
           R"("redirect_targets":[],)"
           R"("destination_hints":["shop.example.com","cdn.shop.example.com","checkout.payments.example.org"]},)"
           R"("client":{"extension_version":"1.4.2","browser":"firefox","tab":17,"frame":0,"visible":true}})";
}

std::string large_classify_document() {
    constexpr std::size_t kLimit = 262'144;
    std::string head = typical_classify_document();
    // Reopen the candidates with long URLs, as a link-heavy gallery page produces them.
    const std::size_t at = head.find(R"("candidates":{)");
    std::string doc = head.substr(0, at);
    doc += R"("candidates":{)";
    // 256 URLs share what is left under the limit, less a little room for the brackets.
    const std::size_t url_length = (kLimit - 256 - doc.size()) / 256 - 3;
    const char* lists[] = {"link_hrefs", "embed_urls", "redirect_targets", "destination_hints"};
    for (int l = 0; l < 4; ++l) {
        if (l > 0) doc += ',';
        doc += fmt::format(R"("{}":[)", lists[l]);
        for (int i = 0; i < 64; ++i) {
            if (i > 0) doc += ',';
            std::string url = fmt::format("https://gallery{}.images.example.com/collections/{}/item-{}?", l, i, i * 7919);
            // Stops while 24 characters or fewer are left. A piece such as "p70=value-3-63&" has
            // 15, so the URL cannot grow past url_length and the subtraction below cannot wrap
            // round.
            for (int p = 0; url.size() + 24 < url_length; ++p) url += fmt::format("p{}=value-{}-{}&", p, l, i);
            // Pads with z to the exact length, so all 256 URLs are equally long.
            url.append(url_length - url.size(), 'z');
            doc += '"' + url + '"';
        }
        doc += ']';
    }
    // Closes the candidates and the whole document, which therefore ends without a client object.
    doc += "}}";
    return doc;
}

}  // namespace tamsel::bench
