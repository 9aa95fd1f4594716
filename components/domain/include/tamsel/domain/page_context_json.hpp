#pragma once
// The one JSON form of the page context: kept with every decision and feedback event and hashed
// for the context key of decision reuse, so its bytes never change. Written with every member in
// declared order (`content_item_id` null when there is none); read with the members in any order,
// unknown ones skipped, the cues and each of their members optional, or as an array in declared
// order that may leave off the cues.
// `PageContextView` is written from the same member table.

#include "tamsel/domain/page_context.hpp"
#include "tamsel/json/schema.hpp"

namespace tamsel::domain {

namespace detail {

// The member table of the page context and its cues, for the owning types and for the views.
template <class Cues>
constexpr auto page_cues_record() {
    using json::defaulted;
    return json::record<Cues>("PageCues",  //
                              json::member("page_host", &Cues::page_host, defaulted),
                              json::member("og_type", &Cues::og_type, defaulted),
                              json::member("og_site_name", &Cues::og_site_name, defaulted),
                              json::member("schema_types", &Cues::schema_types, defaulted),
                              json::member("meta_keywords", &Cues::meta_keywords, defaulted),
                              json::member("breadcrumbs", &Cues::breadcrumbs, defaulted),
                              json::member("shop", &Cues::shop, defaulted));
}

template <class Context>
constexpr auto page_context_record() {
    return json::record<Context>("PageContext",  //
                                 json::member("title", &Context::title),
                                 json::member("description", &Context::description),
                                 json::member("nearby_text", &Context::nearby_text),
                                 json::member("alt_text", &Context::alt_text),
                                 json::member("hashtags", &Context::hashtags),
                                 json::member("content_item_id", &Context::content_item_id),
                                 json::member("cues", &Context::cues, json::defaulted));
}

}  // namespace detail

constexpr auto json_record(json::Tag<ShopCues>) {
    using json::defaulted;
    return json::record<ShopCues>("ShopCues",  //
                                  json::member("price_markup", &ShopCues::price_markup, defaulted),
                                  json::member("add_to_cart", &ShopCues::add_to_cart, defaulted),
                                  json::member("checkout", &ShopCues::checkout, defaulted),
                                  json::member("product_grid", &ShopCues::product_grid, defaulted));
}

constexpr auto json_record(json::Tag<PageCues>) { return detail::page_cues_record<PageCues>(); }
constexpr auto json_record(json::Tag<PageContext>) { return detail::page_context_record<PageContext>(); }
constexpr auto json_record(json::Tag<PageCuesView>) { return detail::page_cues_record<PageCuesView>(); }
constexpr auto json_record(json::Tag<PageContextView>) { return detail::page_context_record<PageContextView>(); }

}  // namespace tamsel::domain
