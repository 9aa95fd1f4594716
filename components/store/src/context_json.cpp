// Page context, host candidates, subject snapshot, feature and capability sets: their stored JSON.

#include "tamsel/store/context_json.hpp"

#include "document_members.hpp"
#include "tamsel/json/writer.hpp"
#include "tamsel/domain/hostname.hpp"

namespace tamsel::store {
namespace doc {
namespace {

using W = std::string_view;

constexpr std::array<W, 4> kShopMembers{"price_markup", "add_to_cart", "checkout", "product_grid"};
constexpr std::array<W, 7> kCueMembers{"page_host",     "og_type",     "og_site_name", "schema_types",
                                       "meta_keywords", "breadcrumbs", "shop"};
constexpr std::array<W, 7> kContextMembers{"title",    "description",     "nearby_text", "alt_text",
                                           "hashtags", "content_item_id", "cues"};
constexpr std::array<W, 2> kHostMembers{"host", "role"};
constexpr std::array<W, 7> kSnapshotMembers{"media_url",   "page_url",     "context",        "hosts",
                                            "image_bytes", "image_sha256", "perceptual_hash"};
constexpr std::array<W, 2> kRoleWords{"linked", "contextual"};
constexpr std::array<W, 3> kCapabilityWords{"image_filtering", "context_extraction", "feedback"};

Read<domain::ShopCues> read_shop(Reader& r) {
    domain::ShopCues shop;
    TAMSEL_TRY(read_record(r, RecordShape{"ShopCues", kShopMembers}, [&](std::size_t i) -> Read<void> {
        bool* flags[] = {&shop.price_markup, &shop.add_to_cart, &shop.checkout, &shop.product_grid};
        *flags[i] = TAMSEL_TRY(read_flag(r));
        return {};
    }));
    return shop;
}

Read<domain::PageCues> read_cues(Reader& r) {
    domain::PageCues cues;
    TAMSEL_TRY(read_record(r, RecordShape{"PageCues", kCueMembers}, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: cues.page_host = TAMSEL_TRY(read_text(r)); break;
            case 1: cues.og_type = TAMSEL_TRY(read_text(r)); break;
            case 2: cues.og_site_name = TAMSEL_TRY(read_text(r)); break;
            case 3: cues.schema_types = TAMSEL_TRY(read_texts(r)); break;
            case 4: cues.meta_keywords = TAMSEL_TRY(read_text(r)); break;
            case 5: cues.breadcrumbs = TAMSEL_TRY(read_texts(r)); break;
            default: cues.shop = TAMSEL_TRY(read_shop(r)); break;
        }
        return {};
    }));
    return cues;
}

Read<domain::HostCandidate> read_host_candidate(Reader& r) {
    domain::HostCandidate host;
    TAMSEL_TRY(read_record(r, strict_shape("HostCandidate", kHostMembers), [&](std::size_t i) -> Read<void> {
        if (i == 0) {
            host.host = TAMSEL_TRY(read_hostname(r));
        } else {
            host.role = TAMSEL_TRY(read_word<domain::HostRole>(r, kRoleWords));
        }
        return {};
    }));
    return host;
}

void write_shop(json::Writer& w, const domain::ShopCues& shop) {
    w.begin_object();
    w.key("price_markup");
    w.boolean(shop.price_markup);
    w.key("add_to_cart");
    w.boolean(shop.add_to_cart);
    w.key("checkout");
    w.boolean(shop.checkout);
    w.key("product_grid");
    w.boolean(shop.product_grid);
    w.end_object();
}

void write_cues(json::Writer& w, const domain::PageCues& cues) {
    w.begin_object();
    w.key("page_host");
    w.string(cues.page_host);
    w.key("og_type");
    w.string(cues.og_type);
    w.key("og_site_name");
    w.string(cues.og_site_name);
    w.key("schema_types");
    write_texts(w, cues.schema_types);
    w.key("meta_keywords");
    w.string(cues.meta_keywords);
    w.key("breadcrumbs");
    write_texts(w, cues.breadcrumbs);
    w.key("shop");
    write_shop(w, cues.shop);
    w.end_object();
}

// A whole column text: one value, then only whitespace.
template <class T, class F>
Result<T, json::Error> read_whole(std::string_view text, F&& read) {
    Reader r(text);
    T value = TAMSEL_TRY(read(r));
    TAMSEL_TRY(r.finish());
    return value;
}

}  // namespace

StoreError unserialisable(std::string_view what) {
    return StoreError::invalid(fmt::format("cannot serialise value: {}", what));
}

Result<void, StoreError> check_writable_host(std::string_view host) {
    auto parsed = domain::parse_hostname(host);
    if (!parsed) return fail(unserialisable(fmt::format("host: {}", domain::to_string(parsed.error()))));
    return {};
}

Read<domain::PageContext> read_page_context(Reader& r) {
    domain::PageContext context;
    const RecordShape shape{"PageContext", kContextMembers, 6, 0b11111};
    TAMSEL_TRY(read_record(r, shape, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: context.title = TAMSEL_TRY(read_text(r)); break;
            case 1: context.description = TAMSEL_TRY(read_text(r)); break;
            case 2: context.nearby_text = TAMSEL_TRY(read_text(r)); break;
            case 3: context.alt_text = TAMSEL_TRY(read_text(r)); break;
            case 4: context.hashtags = TAMSEL_TRY(read_texts(r)); break;
            case 5: context.content_item_id = TAMSEL_TRY(read_optional_text(r)); break;
            default: context.cues = TAMSEL_TRY(read_cues(r)); break;
        }
        return {};
    }));
    return context;
}

Read<std::vector<domain::HostCandidate>> read_host_candidates(Reader& r) {
    std::vector<domain::HostCandidate> hosts;
    TAMSEL_TRY(read_list(r, [&]() -> Read<void> {
        hosts.push_back(TAMSEL_TRY(read_host_candidate(r)));
        return {};
    }));
    return hosts;
}

Read<domain::SubjectSnapshot> read_subject_snapshot(Reader& r) {
    domain::SubjectSnapshot subject;
    const RecordShape shape{"SubjectSnapshot", kSnapshotMembers, 7, 0b111111};
    TAMSEL_TRY(read_record(r, shape, [&](std::size_t i) -> Read<void> {
        switch (i) {
            case 0: subject.media_url = TAMSEL_TRY(read_text(r)); break;
            case 1: subject.page_url = TAMSEL_TRY(read_text(r)); break;
            case 2: subject.context = TAMSEL_TRY(read_page_context(r)); break;
            case 3: subject.hosts = TAMSEL_TRY(read_host_candidates(r)); break;
            case 4: subject.image_bytes = TAMSEL_TRY(r.read_u64()); break;
            case 5: subject.image_sha256 = TAMSEL_TRY(read_sha256(r)); break;
            default: subject.perceptual_hash = TAMSEL_TRY(read_optional_perceptual_hash(r)); break;
        }
        return {};
    }));
    return subject;
}

Read<domain::Feature> read_feature(Reader& r) { return read_word<domain::Feature>(r, domain::feature_words()); }

Read<std::vector<domain::Feature>> read_feature_list(Reader& r) {
    std::vector<domain::Feature> features;
    TAMSEL_TRY(read_list(r, [&]() -> Read<void> {
        features.push_back(TAMSEL_TRY(read_feature(r)));
        return {};
    }));
    return features;
}

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
    w.begin_array();
    for (const auto& text : texts) w.string(text);
    w.end_array();
}

void write_feature_list(json::Writer& w, const std::vector<domain::Feature>& features) {
    w.begin_array();
    for (const auto feature : features) w.string(domain::to_string(feature));
    w.end_array();
}

void write_page_context(json::Writer& w, const domain::PageContext& context) {
    w.begin_object();
    w.key("title");
    w.string(context.title);
    w.key("description");
    w.string(context.description);
    w.key("nearby_text");
    w.string(context.nearby_text);
    w.key("alt_text");
    w.string(context.alt_text);
    w.key("hashtags");
    write_texts(w, context.hashtags);
    w.key("content_item_id");
    if (context.content_item_id) {
        w.string(*context.content_item_id);
    } else {
        w.null();
    }
    w.key("cues");
    write_cues(w, context.cues);
    w.end_object();
}

Result<void, StoreError> write_host_candidates(json::Writer& w, const std::vector<domain::HostCandidate>& hosts) {
    w.begin_array();
    for (const auto& host : hosts) {
        TAMSEL_TRY(check_writable_host(host.host));
        w.begin_object();
        w.key("host");
        w.string(host.host);
        w.key("role");
        w.string(domain::to_string(host.role));
        w.end_object();
    }
    w.end_array();
    return {};
}

Result<void, StoreError> write_subject_snapshot(json::Writer& w, const domain::SubjectSnapshot& subject) {
    w.begin_object();
    w.key("media_url");
    w.string(subject.media_url);
    w.key("page_url");
    w.string(subject.page_url);
    w.key("context");
    write_page_context(w, subject.context);
    w.key("hosts");
    TAMSEL_TRY(write_host_candidates(w, subject.hosts));
    w.key("image_bytes");
    w.u64(subject.image_bytes);
    w.key("image_sha256");
    w.string(domain::sha256_to_hex(subject.image_sha256));
    w.key("perceptual_hash");
    if (subject.perceptual_hash) {
        w.string(domain::perceptual_hash_to_hex(*subject.perceptual_hash));
    } else {
        w.null();
    }
    w.end_object();
    return {};
}

}  // namespace doc

std::string context_json_text(const domain::PageContext& context) {
    std::string out;
    json::Writer w(out);
    doc::write_page_context(w, context);
    return out;
}

Result<std::string, StoreError> hosts_json_text(const std::vector<domain::HostCandidate>& hosts) {
    std::string out;
    json::Writer w(out);
    TAMSEL_TRY(doc::write_host_candidates(w, hosts));
    return out;
}

std::string features_json_text(const FeatureSet& features) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    for (const auto feature : features) w.string(domain::to_string(feature));
    w.end_array();
    return out;
}

std::string capabilities_json_text(const CapabilitySet& capabilities) {
    std::string out;
    json::Writer w(out);
    w.begin_array();
    for (const auto capability : capabilities) w.string(capability_to_string(capability));
    w.end_array();
    return out;
}

Result<domain::PageContext, json::Error> parse_context_json(std::string_view text) {
    return doc::read_whole<domain::PageContext>(text, doc::read_page_context);
}

Result<std::vector<domain::HostCandidate>, json::Error> parse_hosts_json(std::string_view text) {
    return doc::read_whole<std::vector<domain::HostCandidate>>(text, doc::read_host_candidates);
}

Result<FeatureSet, json::Error> parse_features_json(std::string_view text) {
    return doc::read_whole<FeatureSet>(text, [](doc::Reader& r) -> doc::Read<FeatureSet> {
        FeatureSet features;
        TAMSEL_TRY(doc::read_list(r, [&]() -> doc::Read<void> {
            features.insert(TAMSEL_TRY(doc::read_feature(r)));
            return {};
        }));
        return features;
    });
}

Result<CapabilitySet, json::Error> parse_capabilities_json(std::string_view text) {
    return doc::read_whole<CapabilitySet>(text, [](doc::Reader& r) -> doc::Read<CapabilitySet> {
        CapabilitySet capabilities;
        TAMSEL_TRY(doc::read_list(r, [&]() -> doc::Read<void> {
            capabilities.insert(TAMSEL_TRY(doc::read_word<Capability>(r, doc::kCapabilityWords)));
            return {};
        }));
        return capabilities;
    });
}

std::string document_error_text(const json::Error& error) {
    if (error.position.line == 0) return error.message;
    return json::to_string(error);
}

}  // namespace tamsel::store
