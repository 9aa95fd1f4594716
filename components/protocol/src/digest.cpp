#include "tamsel/protocol/digest.hpp"

#include "tamsel/domain/media.hpp"
#include "tamsel/json/writer.hpp"
#include "write_guard.hpp"

namespace tamsel::protocol {
namespace {

void write_strings(json::Writer& w, std::string_view name, const std::vector<std::string>& items) {
    w.key(name);
    w.begin_array();
    for (const std::string& item : items) w.string(item);
    w.end_array();
}

// The request's context and the pipeline's share their member names; the cues are passed apart
// because they sit under `page_cues` in one and under `cues` in the other.
template <class Context, class Cues>
void write_context_form(json::Writer& w, const Context& context, const Cues& cues,
                        std::string_view page_host) {
    w.begin_object();
    w.key("title");
    w.string(context.title);
    w.key("description");
    w.string(context.description);
    w.key("nearby_text");
    w.string(context.nearby_text);
    w.key("alt_text");
    w.string(context.alt_text);
    write_strings(w, "hashtags", context.hashtags);
    w.key("content_item_id");
    if (context.content_item_id) {
        w.string(*context.content_item_id);
    } else {
        w.null();
    }
    w.key("cues");
    w.begin_object();
    w.key("page_host");
    w.string(page_host);
    w.key("og_type");
    w.string(cues.og_type);
    w.key("og_site_name");
    w.string(cues.og_site_name);
    write_strings(w, "schema_types", cues.schema_types);
    w.key("meta_keywords");
    w.string(cues.meta_keywords);
    write_strings(w, "breadcrumbs", cues.breadcrumbs);
    w.key("shop");
    w.begin_object();
    w.key("price_markup");
    w.boolean(cues.shop.price_markup);
    w.key("add_to_cart");
    w.boolean(cues.shop.add_to_cart);
    w.key("checkout");
    w.boolean(cues.shop.checkout);
    w.key("product_grid");
    w.boolean(cues.shop.product_grid);
    w.end_object();
    w.end_object();
    w.end_object();
}

}  // namespace

std::string protocol_sha256_hex(std::string_view bytes) {
    return domain::sha256_to_hex(domain::sha256_of(bytes));
}

Result<void, WriteError> write_page_context_digest_form(const ClassifyContext& context,
                                                        std::string_view page_host, std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        json::Writer w(buffer);
        write_context_form(w, context, context.page_cues, page_host);
    });
}

Result<void, WriteError> write_page_context_digest_form(const domain::PageContext& context,
                                                        std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        json::Writer w(buffer);
        write_context_form(w, context, context.cues, context.cues.page_host);
    });
}

Result<void, WriteError> write_candidate_digest_form(const CandidateMaterial& candidates, std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        json::Writer w(buffer);
        w.begin_object();
        write_strings(w, "link_hrefs", candidates.link_hrefs);
        write_strings(w, "embed_urls", candidates.embed_urls);
        write_strings(w, "redirect_targets", candidates.redirect_targets);
        write_strings(w, "destination_hints", candidates.destination_hints);
        w.end_object();
    });
}

Result<std::string, WriteError> page_context_key(const ClassifyContext& context, std::string_view page_host) {
    std::string form;
    TAMSEL_TRY(write_page_context_digest_form(context, page_host, form));
    return protocol_sha256_hex(form);
}

Result<std::string, WriteError> page_context_key(const domain::PageContext& context) {
    std::string form;
    TAMSEL_TRY(write_page_context_digest_form(context, form));
    return protocol_sha256_hex(form);
}

}  // namespace tamsel::protocol
