#pragma once
// What the add-on reports about the page around an image (`ClassifyContext` with its `PageCues` and
// `ShopSignals`) and where the item may lead (`CandidateMaterial`). Plain owned values, read from the
// `metadata` part of a classify request and passed on by copy or move. The request's cues carry no
// page host: the service derives it from the page URL where it needs it.
//
// `ClassifyContext` is only the request's reading of it: the page context the service holds, keeps
// and hashes is `domain::PageContext`; `page_context_view` shows a request's context with its page
// host as one, for the digest, without copying.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/domain/page_context.hpp"

namespace tamsel::protocol {

// Shop signals of a page; every flag defaults to false.
struct ShopSignals {
    bool price_markup = false;
    bool add_to_cart = false;
    bool checkout = false;
    bool product_grid = false;

    friend bool operator==(const ShopSignals&, const ShopSignals&) = default;
};

// Cues from the page's metadata; every member is optional in the document and defaults to empty.
struct PageCues {
    std::string og_type{};
    std::string og_site_name{};
    std::vector<std::string> schema_types{};
    std::string meta_keywords{};  // one text, not a list
    std::vector<std::string> breadcrumbs{};
    ShopSignals shop{};

    friend bool operator==(const PageCues&, const PageCues&) = default;
};

struct ClassifyContext {
    std::string title{};
    std::string description{};
    std::string nearby_text{};
    std::string alt_text{};
    std::vector<std::string> hashtags{};
    std::optional<std::string> content_item_id{};  // the page's own id of the post that holds the image
    PageCues page_cues{};

    friend bool operator==(const ClassifyContext&, const ClassifyContext&) = default;
};

// The request's context with the page host (derived from the page URL, empty when it has none),
// borrowed: `context` must outlive the view.
[[nodiscard]] inline domain::PageContextView page_context_view(const ClassifyContext& context,
                                                               std::string_view page_host) {
    const PageCues& cues = context.page_cues;
    return domain::PageContextView{
        &context.title,
        &context.description,
        &context.nearby_text,
        &context.alt_text,
        &context.hashtags,
        &context.content_item_id,
        domain::PageCuesView{page_host, &cues.og_type, &cues.og_site_name, &cues.schema_types, &cues.meta_keywords,
                             &cues.breadcrumbs,
                             domain::ShopCues{cues.shop.price_markup, cues.shop.add_to_cart, cues.shop.checkout,
                                              cues.shop.product_grid}}};
}

// Links, embeds and redirects around the image; every list is required in the document.
struct CandidateMaterial {
    std::vector<std::string> link_hrefs{};
    std::vector<std::string> embed_urls{};
    std::vector<std::string> redirect_targets{};
    std::vector<std::string> destination_hints{};

    friend bool operator==(const CandidateMaterial&, const CandidateMaterial&) = default;
};

}  // namespace tamsel::protocol
