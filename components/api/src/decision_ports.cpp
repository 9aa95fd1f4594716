/*
 * Binds the decision cascade's ports to a single request. The marks port replays a lookup handed
 * in by the caller, while the override and DNS ports query the service when the cascade asks them.
 * The two image-model ports share one prepared image, so neither decodes it again, and they report
 * an error if decoding was skipped or failed. The ports refer to the service's store and DNS
 * filter without owning them, so they must not outlive the service.
 */
#include "decision_ports.hpp"

#include "tamsel/observe/events.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/overrides.hpp"

namespace tamsel::api::detail {

namespace {

// The identity argument is ignored: the lookup was made for this request beforehand, so the port
// must not be reused for another one.
class MarksPort final : public pipeline::MarkPort {
public:
    explicit MarksPort(MarkLookup lookup) : m_lookup(std::move(lookup)) {}
    pipeline::PortResult<std::optional<domain::MarkMatch>> find_safe_mark(
        const domain::MediaIdentity&) override {
        // A fault is tested before the mark, so a failed read surfaces as an error and is not
        // mistaken for an image without a mark.
        if (m_lookup.fault) return fail(pipeline::PortError{*m_lookup.fault});
        if (!m_lookup.marked) return std::optional<domain::MarkMatch>{};
        return std::optional<domain::MarkMatch>{m_lookup.mark};
    }

private:
    MarkLookup m_lookup;
};

class OverridesPort final : public pipeline::OverridePort {
public:
    explicit OverridesPort(store::Store& store) : m_store(store) {}
    pipeline::PortResult<std::optional<domain::BlockMatch>> find_block(
        std::span<const domain::Subject> subjects) override {
        // The result has two layers: the outer one tells whether the query worked, the inner one
        // whether a block matched. Only the outer one becomes a PortError.
        auto found = store::matching_manual_override(m_store, subjects);
        if (!found) return fail(pipeline::PortError{found.error()});
        if (!found->has_value()) return std::optional<domain::BlockMatch>{};
        return std::optional<domain::BlockMatch>{domain::BlockMatch{std::move(**found)}};
    }

private:
    store::Store& m_store;
};

class DestinationPort final : public pipeline::DnsPort {
public:
    explicit DestinationPort(dns_filter::DnsFilter& dns) : m_dns(dns) {}
    pipeline::PortResult<std::vector<domain::DnsHostResult>> check_hosts(
        std::span<const domain::HostCandidate> hosts) override {
        std::vector<std::string> names;
        names.reserve(hosts.size());
        for (const domain::HostCandidate& host : hosts) names.push_back(host.host);
        return dns_filter::decided_results(m_dns.lookup_hosts(names));
    }

private:
    dns_filter::DnsFilter& m_dns;
};

// Returns null for an undecoded image. The pointer leads into the variant itself, so it is valid
// only while that PreparedImage lives and is unchanged.
const imaging::DecodedImage* decoded(const PreparedImage& image) {
    return std::get_if<imaging::DecodedImage>(&image);
}

// Call this only after decoded() has returned null: std::get throws when the variant holds a
// decoded image.
pipeline::PortError undecoded_error(const PreparedImage& image) {
    return pipeline::PortError{std::get<Undecoded>(image).reason};
}

class MarqoRunner final : public pipeline::MarqoPort {
public:
    MarqoRunner(std::shared_ptr<ImageModels> models, std::shared_ptr<const PreparedImage> image,
                           protocol::Priority priority)
        : m_models(std::move(models)), m_image(std::move(image)), m_priority(priority) {}
    // The raw bytes passed by the cascade are not used; the score comes from the image prepared
    // earlier. If that is Undecoded, its reason, such as k_not_decoded_marked, becomes the error
    // and no model runs.
    pipeline::PortResult<float> score_nsfw(const domain::ImageBytes&) override {
        const imaging::DecodedImage* image = decoded(*m_image);
        if (!image) return fail(undecoded_error(*m_image));
        return m_models->marqo(*image, m_priority);
    }

private:
    std::shared_ptr<ImageModels> m_models;
    std::shared_ptr<const PreparedImage> m_image;
    protocol::Priority m_priority;
};

class NudenetRunner final : public pipeline::NudenetPort {
public:
    NudenetRunner(std::shared_ptr<ImageModels> models, std::shared_ptr<const PreparedImage> image,
                             protocol::Priority priority)
        : m_models(std::move(models)), m_image(std::move(image)), m_priority(priority) {}
    // Follows the same rule as score_nsfw: the bytes are ignored, and an undecoded image gives an
    // error without reaching the model.
    pipeline::PortResult<domain::AnatomyReading> read_anatomy(const domain::ImageBytes&) override {
        const imaging::DecodedImage* image = decoded(*m_image);
        if (!image) return fail(undecoded_error(*m_image));
        return m_models->nudenet(*image, m_priority);
    }

private:
    std::shared_ptr<ImageModels> m_models;
    std::shared_ptr<const PreparedImage> m_image;
    protocol::Priority m_priority;
};

}  // namespace

pipeline::CascadePorts cascade_ports(DecisionService& service, MarkLookup marks,
                                     std::shared_ptr<const PreparedImage> image, protocol::Priority priority) {
    const DecisionServiceParts& parts = service.parts();
    pipeline::CascadePorts ports;
    ports.mark = std::make_shared<MarksPort>(std::move(marks));
    ports.override = std::make_shared<OverridesPort>(service.store());
    ports.dns = std::make_shared<DestinationPort>(service.dns());
    // Without image models both ports keep their default value, so a cascade over these ports has
    // to cope with their absence.
    if (parts.image_models) {
        ports.marqo = std::make_shared<MarqoRunner>(parts.image_models, image, priority);
        ports.nudenet = std::make_shared<NudenetRunner>(parts.image_models, image, priority);
    }
    ports.text = parts.text;
    ports.scrutiny = parts.scrutiny;
    return ports;
}

// The text returned suits MarkLookup::fault, which MarksPort later turns into a port error. The
// code appears only in the event, where it replaces the kind derived from the store error.
std::string report_mark_fault(std::string_view code, const store::StoreError& error) {
    observe::Cause cause = store::store_error_cause(error);
    cause.domain = "database";
    cause.kind = code;
    observe::emit_daemon_mark_store_fault(cause);
    return store::to_string(error);
}

}  // namespace tamsel::api::detail
