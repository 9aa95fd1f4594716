/*
 * Maps one JSON document onto plain structs, each tied to its JSON names by a constexpr
 * json_record overload chosen through json::Tag. ClassifyMetadata is the root: it holds
 * ClassifyContext and CandidateMaterial side by side, the context holds PageCues, and those hold
 * ShopSignals. The overloads stand in the namespace of the types, where argument-dependent lookup
 * on the tag finds them. Struct and record are two separate lists, so a new field takes part in
 * the JSON only once it also has a json::member line. The two functions at the end supply the
 * texts.
 */
#pragma once
// A classify metadata document as the browser add-on sends it, declared for the benchmark the
// way the protocol declares it, and the texts that the benchmark reads.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/json/schema.hpp"

namespace tamsel::bench {

enum class Payload : std::uint8_t { Original = 0, Reencoded = 1 };
// The words are matched to the enumerators by position, so their order must follow the values: 0
// is "original" and 1 is "reencoded".
constexpr auto enum_words(core::WordsOf<Payload>) { return core::word_table<Payload>("original", "reencoded"); }

struct ShopSignals {
    bool price_markup = false;
    bool add_to_cart = false;
    bool checkout = false;
    bool product_grid = false;
};
// The JSON name is a string beside a member pointer, so renaming the C++ field leaves the
// document's format alone, while changing the string changes the format.
constexpr auto json_record(json::Tag<ShopSignals>) {
    return json::record<ShopSignals>("ShopSignals",
                                     json::member("price_markup", &ShopSignals::price_markup, json::defaulted),
                                     json::member("add_to_cart", &ShopSignals::add_to_cart, json::defaulted),
                                     json::member("checkout", &ShopSignals::checkout, json::defaulted),
                                     json::member("product_grid", &ShopSignals::product_grid, json::defaulted));
}

struct PageCues {
    std::string og_type;
    std::string og_site_name;
    std::vector<std::string> schema_types;
    std::string meta_keywords;
    std::vector<std::string> breadcrumbs;
    ShopSignals shop;
};
// Every cue carries json::defaulted, and so does the nested shop record; the fields' own initial
// values are empty strings, empty lists and four false flags.
constexpr auto json_record(json::Tag<PageCues>) {
    return json::record<PageCues>("PageCues", json::member("og_type", &PageCues::og_type, json::defaulted),
                                  json::member("og_site_name", &PageCues::og_site_name, json::defaulted),
                                  json::member("schema_types", &PageCues::schema_types, json::defaulted),
                                  json::member("meta_keywords", &PageCues::meta_keywords, json::defaulted),
                                  json::member("breadcrumbs", &PageCues::breadcrumbs, json::defaulted),
                                  json::member("shop", &PageCues::shop, json::defaulted));
}

struct ClassifyContext {
    std::string title;
    std::string description;
    std::string nearby_text;
    std::string alt_text;
    std::vector<std::string> hashtags;
    // Optional, so that having no id stays distinct from having an empty one.
    std::optional<std::string> content_item_id;
    PageCues page_cues;
};
// Only page_cues is marked json::defaulted here; the other six members, content_item_id among
// them, are declared without the mark.
constexpr auto json_record(json::Tag<ClassifyContext>) {
    return json::record<ClassifyContext>(
        "ClassifyContext", json::member("title", &ClassifyContext::title),
        json::member("description", &ClassifyContext::description),
        json::member("nearby_text", &ClassifyContext::nearby_text), json::member("alt_text", &ClassifyContext::alt_text),
        json::member("hashtags", &ClassifyContext::hashtags),
        json::member("content_item_id", &ClassifyContext::content_item_id),
        json::member("page_cues", &ClassifyContext::page_cues, json::defaulted));
}

struct CandidateMaterial {
    std::vector<std::string> link_hrefs;
    std::vector<std::string> embed_urls;
    std::vector<std::string> redirect_targets;
    std::vector<std::string> destination_hints;
};
constexpr auto json_record(json::Tag<CandidateMaterial>) {
    return json::record<CandidateMaterial>(
        "CandidateMaterial", json::member("link_hrefs", &CandidateMaterial::link_hrefs),
        json::member("embed_urls", &CandidateMaterial::embed_urls),
        json::member("redirect_targets", &CandidateMaterial::redirect_targets),
        json::member("destination_hints", &CandidateMaterial::destination_hints));
}

struct ClassifyMetadata {
    std::uint32_t protocol_version = 0;
    std::string media_url;
    std::string page_url;
    std::string image_sha256;
    std::optional<std::string> content_type;
    // The initializer serves objects built in code; the record below does not mark payload as
    // json::defaulted.
    Payload payload = Payload::Original;
    ClassifyContext context;
    CandidateMaterial candidates;
};
// Nested members need no code of their own here: context and candidates bring their own
// json_record overloads, and payload brings its enum_words table.
constexpr auto json_record(json::Tag<ClassifyMetadata>) {
    return json::record<ClassifyMetadata>(
        "ClassifyMetadata", json::member("protocol_version", &ClassifyMetadata::protocol_version),
        json::member("media_url", &ClassifyMetadata::media_url), json::member("page_url", &ClassifyMetadata::page_url),
        json::member("image_sha256", &ClassifyMetadata::image_sha256),
        json::member("content_type", &ClassifyMetadata::content_type),
        json::member("payload", &ClassifyMetadata::payload), json::member("context", &ClassifyMetadata::context),
        json::member("candidates", &ClassifyMetadata::candidates));
}

// About 2 KB: a shop page with its context, as the add-on sends it (members in the add-on's
// own order, one member this side does not know).
std::string typical_classify_document();
// Just under the 262,144-byte limit of the metadata part: long candidate URLs.
std::string large_classify_document();

}  // namespace tamsel::bench
