#pragma once
// What the add-on reported about the page around an image, and the hosts that the image's item
// links to or sits among, as the cascade keeps them with every decision.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

struct ShopCues {
    bool price_markup = false;
    bool add_to_cart = false;
    bool checkout = false;
    bool product_grid = false;
    friend bool operator==(const ShopCues&, const ShopCues&) = default;
};

struct PageCues {
    std::string page_host;
    std::string og_type;
    std::string og_site_name;
    std::vector<std::string> schema_types;
    std::string meta_keywords;
    std::vector<std::string> breadcrumbs;
    ShopCues shop;
    friend bool operator==(const PageCues&, const PageCues&) = default;
};

struct PageContext {
    std::string title;
    std::string description;
    std::string nearby_text;
    std::string alt_text;
    std::vector<std::string> hashtags;
    std::optional<std::string> content_item_id;
    PageCues cues;
    friend bool operator==(const PageContext&, const PageContext&) = default;
};

// The parts of a page context held elsewhere (a request's context and the page host derived apart
// from it), borrowed to write the page context's JSON form without copying them.
struct PageCuesView {
    std::string_view page_host;
    const std::string* og_type = nullptr;
    const std::string* og_site_name = nullptr;
    const std::vector<std::string>* schema_types = nullptr;
    const std::string* meta_keywords = nullptr;
    const std::vector<std::string>* breadcrumbs = nullptr;
    ShopCues shop;
};

// Every pointer refers to a value that outlives the view; none is null.
struct PageContextView {
    const std::string* title = nullptr;
    const std::string* description = nullptr;
    const std::string* nearby_text = nullptr;
    const std::string* alt_text = nullptr;
    const std::vector<std::string>* hashtags = nullptr;
    const std::optional<std::string>* content_item_id = nullptr;
    PageCuesView cues;
};

enum class HostRole : std::uint8_t { Linked = 0, Contextual = 1 };
constexpr auto enum_words(core::WordsOf<HostRole>) {
    return core::word_table<HostRole>("linked", "contextual");
}

// `host` is a validated, lowercase host name: the service checks it when it builds the
// candidate and the store checks it again whenever it reads one back.
struct HostCandidate {
    std::string host;
    HostRole role = HostRole::Linked;
    friend bool operator==(const HostCandidate&, const HostCandidate&) = default;
};

}  // namespace tamsel::domain
