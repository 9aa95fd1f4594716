/*
 * Writes page contexts and candidate links as compact JSON in a fixed form, and turns the page
 * context form into a SHA-256 key. Each `page_context_key` writes its form into a local string and
 * hashes those bytes. Equal keys therefore depend on byte-identical forms, so a change to member
 * order or spelling changes the keys.
 */
#include "tamsel/protocol/digest.hpp"

#include "tamsel/domain/media.hpp"
#include "tamsel/domain/page_context_json.hpp"
#include "tamsel/json/writer.hpp"
#include "write_guard.hpp"

namespace tamsel::protocol {
namespace {

// An empty list is still written, as its name with `[]`, so the form always has the same members.
void write_strings(json::Writer& w, std::string_view name, const std::vector<std::string>& items) {
    w.key(name);
    w.begin_array();
    for (const std::string& item : items) w.string(item);
    w.end_array();
}

}  // namespace

std::string protocol_sha256_hex(std::string_view bytes) {
    return domain::sha256_to_hex(domain::sha256_of(bytes));
}

Result<void, WriteError> write_page_context_digest_form(const ClassifyContext& context,
                                                        std::string_view page_host, std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        json::Writer w(buffer);
        json::write(w, page_context_view(context, page_host));
    });
}

Result<void, WriteError> write_page_context_digest_form(const domain::PageContext& context,
                                                        std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        json::Writer w(buffer);
        json::write(w, context);
    });
}

Result<void, WriteError> write_candidate_digest_form(const CandidateMaterial& candidates, std::string& out) {
    return detail::guarded_write(out, [&](std::string& buffer) {
        json::Writer w(buffer);
        w.begin_object();
        // Items keep their given order and repeats: the same links in another order give a
        // different form. These names are written by hand here, apart from the reader's member
        // table.
        write_strings(w, "link_hrefs", candidates.link_hrefs);
        write_strings(w, "embed_urls", candidates.embed_urls);
        write_strings(w, "redirect_targets", candidates.redirect_targets);
        write_strings(w, "destination_hints", candidates.destination_hints);
        w.end_object();
    });
}

Result<std::string, WriteError> page_context_key(const ClassifyContext& context, std::string_view page_host) {
    // Must start empty, because the writer appends and any earlier bytes would be hashed too.
    std::string form;
    // A failed write returns here, before hashing, so an incomplete form never becomes a key.
    TAMSEL_TRY(write_page_context_digest_form(context, page_host, form));
    return protocol_sha256_hex(form);
}

Result<std::string, WriteError> page_context_key(const domain::PageContext& context) {
    std::string form;
    TAMSEL_TRY(write_page_context_digest_form(context, form));
    return protocol_sha256_hex(form);
}

}  // namespace tamsel::protocol
