/*
 * Answers the cascade's questions for one request: marks, manual blocks, destination hosts and
 * model scores. cascade_ports combines store lookups, the DNS check and, when there are image
 * models, two runners that share one prepared image. MarkAsRead and PageBlockAsRead replay what
 * was read before the cascade and ignore their arguments. prepare_image has to fill the shared
 * image before a runner is asked, and a runner uses up its inputs when it runs.
 */
#include "decision_ports.hpp"

#include <utility>
#include <vector>

#include "tamsel/decision/bodies.hpp"
#include "tamsel/observe/events.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/overrides.hpp"

namespace tamsel::decision::detail {

namespace {

// Keeps three outcomes apart: a failed read becomes a PortError with the store's text, no match an
// empty optional, and a match a BlockMatch. The parameter is taken by value, so PageBlockAsRead
// passes a copy and can answer again from its member.
domain::PortResult<std::optional<domain::BlockMatch>> block_answer(
    Result<std::optional<store::OverrideSubject>, std::string> found) {
    if (!found) return fail(domain::PortError{std::move(found).error()});
    if (!found->has_value()) return std::optional<domain::BlockMatch>{};
    return std::optional<domain::BlockMatch>{domain::BlockMatch{std::move(**found)}};
}

class DestinationPort final : public domain::DnsPort {
public:
    // Only a reference is kept, so the filter must outlive the ports built for a request.
    explicit DestinationPort(dns_filter::DnsFilter& dns) : m_dns(dns) {}
    domain::PortResult<std::vector<domain::DnsHostResult>> check_hosts(
        std::span<const domain::HostCandidate> hosts) override {
        std::vector<std::string> names;
        names.reserve(hosts.size());
        for (const domain::HostCandidate& host : hosts) names.push_back(host.host);
        return dns_filter::decided_results(m_dns.lookup_hosts(names));
    }

private:
    dns_filter::DnsFilter& m_dns;
};

// The image ports run the request's own prepared image, not the bytes the cascade hands them again.
class MarqoRunner final : public domain::MarqoPort {
public:
    MarqoRunner(std::shared_ptr<ImageModels> models, std::shared_ptr<PreparedImage> image,
                protocol::Priority priority)
        : m_models(std::move(models)), m_image(std::move(image)), m_priority(priority) {}
    domain::PortResult<float> score_nsfw(const domain::CascadeImage&) override {
        // An undecoded image fails with the reason kept in its place, for example
        // k_not_decoded_marked, and the model is not run.
        if (!*m_image) return fail(domain::PortError{m_image->error()});
        // The exchange moves the inputs out and leaves empty ones behind, so they are not held for
        // the rest of the request. The port is therefore good for one scoring per prepared image.
        return m_models->marqo(std::exchange((*m_image)->inputs.marqo, {}), m_priority);
    }

private:
    std::shared_ptr<ImageModels> m_models;
    std::shared_ptr<PreparedImage> m_image;
    protocol::Priority m_priority;
};

class NudenetRunner final : public domain::NudenetPort {
public:
    NudenetRunner(std::shared_ptr<ImageModels> models, std::shared_ptr<PreparedImage> image,
                  protocol::Priority priority)
        : m_models(std::move(models)), m_image(std::move(image)), m_priority(priority) {}
    domain::PortResult<domain::AnatomyReading> read_anatomy(const domain::CascadeImage&) override {
        if (!*m_image) return fail(domain::PortError{m_image->error()});
        // Takes the nudenet inputs alone. The marqo inputs are a separate member, so the two
        // runners can work from one image in either order.
        return m_models->nudenet(std::exchange((*m_image)->inputs.nudenet, {}), m_priority);
    }

private:
    std::shared_ptr<ImageModels> m_models;
    std::shared_ptr<PreparedImage> m_image;
    protocol::Priority m_priority;
};

}  // namespace

PageOverride read_page_override(store::Store& store, const domain::PageSubject& page) {
    PageOverride read;
    const std::vector<domain::Subject> subjects = lookup_subjects(page);
    if (!subjects.empty()) read.found = store::matching_manual_override(store, subjects);
    return read;
}

// The request's own mark, read by the SHA-256 of the same bytes.
domain::PortResult<std::optional<domain::MarkMatch>> MarkAsRead::find_safe_mark(
    const domain::MediaIdentity&) {
    // The fault is tested first because a lookup with a fault also has marked false and would
    // otherwise pass for "no mark".
    if (m_lookup.fault) return fail(domain::PortError{*m_lookup.fault});
    if (!m_lookup.marked) return std::optional<domain::MarkMatch>{};
    return std::optional<domain::MarkMatch>{m_lookup.mark};
}

// The request's own page, read from the same input.
domain::PortResult<std::optional<domain::BlockMatch>> PageBlockAsRead::find_page_block(
    const domain::PageSubject&) {
    return block_answer(m_page.found);
}

domain::PortResult<std::optional<domain::BlockMatch>> StoredBlocks::find_page_block(
    const domain::PageSubject& page) {
    return block_answer(read_page_override(m_store, page).found);
}

domain::PortResult<std::optional<domain::BlockMatch>> StoredBlocks::find_media_block(
    const domain::MediaIdentity& media) {
    return block_answer(store::matching_manual_override(m_store, media_subjects(media)));
}

PreparedImage prepare_image(DecisionService& service, domain::CascadeInput& input,
                            const Result<imaging::DecodedImage, imaging::DecodeError>& decoded) {
    if (!decoded) return fail(imaging::to_string(decoded.error()));
    // An image for which no hash can be made is not a failure; the input's hash is then left as it
    // was.
    if (auto hash = imaging::perceptual_hash_of_image(*decoded)) input.perceptual_hash = *hash;
    DecodedPicture picture{.width = decoded->still.width, .height = decoded->still.height};
    // Without image models the inputs stay empty. cascade_ports then adds no runners either, so
    // empty inputs from this path are not scored.
    if (const std::shared_ptr<ImageModels>& models = service.parts().image_models)
        picture.inputs = models->prepare(*decoded);
    return picture;
}

domain::CascadePorts cascade_ports(DecisionService& service, std::shared_ptr<PreparedImage> image,
                                   protocol::Priority priority) {
    const DecisionServiceParts& parts = service.parts();
    domain::CascadePorts ports;
    // One object serves both override ports, as it implements both interfaces. A caller may
    // replace the page port afterwards, as decide does, and keep the media port.
    auto blocks = std::make_shared<StoredBlocks>(service.store());
    ports.page_override = blocks;
    ports.media_override = std::move(blocks);
    ports.dns = std::make_shared<DestinationPort>(service.dns());
    if (parts.image_models) {
        // image is copied here and moved only into the second runner. Moving it already here would
        // hand the second runner a null pointer.
        ports.marqo = std::make_shared<MarqoRunner>(parts.image_models, image, priority);
        ports.nudenet = std::make_shared<NudenetRunner>(parts.image_models, std::move(image), priority);
    }
    ports.text = parts.text;
    ports.scrutiny = parts.scrutiny;
    return ports;
}

std::string report_mark_fault(std::string_view code, const store::StoreError& error) {
    observe::Cause cause = store::store_error_cause(error);
    cause.domain = "database";
    cause.kind = code;
    observe::emit_daemon_mark_store_fault(cause);
    // look_up_mark keeps this text as the lookup's fault, and MarkAsRead passes it to the cascade
    // as the port's error.
    return store::to_string(error);
}

}  // namespace tamsel::decision::detail
