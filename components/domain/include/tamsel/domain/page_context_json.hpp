#pragma once
// The one JSON form of the page context: kept with every decision and feedback event and hashed
// for the context key of decision reuse, so its bytes never change. Written with every member in
// declared order (`content_item_id` null when there is none); read with the members in any order,
// unknown ones skipped, the cues and each of their members optional, or as an array in declared
// order that may leave off the cues.

#include "tamsel/domain/page_context.hpp"
#include "tamsel/json/schema.hpp"

namespace tamsel::domain {

constexpr auto json_record(json::Tag<ShopCues>) {
    using json::defaulted;
    return json::record<ShopCues>("ShopCues",  //
                                  json::member("price_markup", &ShopCues::price_markup, defaulted),
                                  json::member("add_to_cart", &ShopCues::add_to_cart, defaulted),
                                  json::member("checkout", &ShopCues::checkout, defaulted),
                                  json::member("product_grid", &ShopCues::product_grid, defaulted));
}

constexpr auto json_record(json::Tag<PageCues>) {
    using json::defaulted;
    return json::record<PageCues>("PageCues",  //
                                  json::member("page_host", &PageCues::page_host, defaulted),
                                  json::member("og_type", &PageCues::og_type, defaulted),
                                  json::member("og_site_name", &PageCues::og_site_name, defaulted),
                                  json::member("schema_types", &PageCues::schema_types, defaulted),
                                  json::member("meta_keywords", &PageCues::meta_keywords, defaulted),
                                  json::member("breadcrumbs", &PageCues::breadcrumbs, defaulted),
                                  json::member("shop", &PageCues::shop, defaulted));
}

constexpr auto json_record(json::Tag<PageContext>) {
    return json::record<PageContext>("PageContext",  //
                                     json::member("title", &PageContext::title),
                                     json::member("description", &PageContext::description),
                                     json::member("nearby_text", &PageContext::nearby_text),
                                     json::member("alt_text", &PageContext::alt_text),
                                     json::member("hashtags", &PageContext::hashtags),
                                     json::member("content_item_id", &PageContext::content_item_id),
                                     json::member("cues", &PageContext::cues, json::defaulted));
}

}  // namespace tamsel::domain
