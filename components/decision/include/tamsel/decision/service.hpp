#pragma once
// The shared state that the decision bodies read (store, destination check, models, settings), the
// ports through which they reach the models, and the decision epoch with the lease and the tickets
// that let the add-on cache an answer. Every function here may be called from several blocking-pool
// threads at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/dns-filter/filter.hpp"
#include "tamsel/domain/decision.hpp"
#include "tamsel/domain/ports.hpp"
#include "tamsel/imaging/decode.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/scoring.hpp"
#include "tamsel/platform/folders.hpp"
#include "tamsel/protocol/api_error.hpp"
#include "tamsel/protocol/pairing.hpp"
#include "tamsel/protocol/responses.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::decision {

class StoreFaults;

inline constexpr std::uint32_t k_max_ticket_seconds = 604'800;
inline constexpr std::uint32_t k_mark_ticket_cap_seconds = 86'400;
inline constexpr std::uint32_t k_lease_ms = 5'000;
inline constexpr std::uint32_t k_trust_seconds = 86'400;
inline constexpr std::string_view k_profile_id = "local-default";

// One model as the model service reports it; state 3 is loaded.
struct ModelState {
    std::string name{};
    std::uint8_t state = 0;
    bool usable = false;

    friend bool operator==(const ModelState&, const ModelState&) = default;
};
[[nodiscard]] bool model_ready(const ModelState& state) noexcept;

// The model service as the bodies see it. Called from blocking-pool threads.
class ModelStatus {
public:
    virtual ~ModelStatus() = default;
    [[nodiscard]] virtual std::vector<ModelState> states() = 0;
    // Whether the models can run now.
    [[nodiscard]] virtual bool can_run() = 0;
};
// Every model ready (an empty list counts as ready).
[[nodiscard]] bool all_models_ready(ModelStatus& models);

// Both image models' inputs of one decoded image, made before either model runs so that the decoded
// rasters need not be kept while the models run. Each model's call takes its own part over.
struct ImageInputs {
    inference::ModelInputs marqo{};
    inference::ModelInputs nudenet{};
};

// The two image models over a decoded image. Called from blocking-pool threads; the image is
// borrowed for the call to `prepare`.
class ImageModels {
public:
    virtual ~ImageModels() = default;
    [[nodiscard]] virtual ImageInputs prepare(const imaging::DecodedImage& image) = 0;
    // `inputs`: the model's part of the image's inputs. `priority`: the effective priority of the
    // request the image belongs to (0 most urgent).
    [[nodiscard]] virtual domain::PortResult<float> marqo(inference::ModelInputs inputs,
                                                          protocol::Priority priority) = 0;
    [[nodiscard]] virtual domain::PortResult<domain::AnatomyReading> nudenet(inference::ModelInputs inputs,
                                                                             protocol::Priority priority) = 0;
};

// Decodes uploaded bytes for the models. Called from blocking-pool threads.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;
    [[nodiscard]] virtual Result<imaging::DecodedImage, imaging::DecodeError> decode(
        std::span<const std::uint8_t> bytes) = 0;
};

// The parts of the lineage text that come from the models and the text evaluator.
struct LineageParts {
    std::string marqo{};  // the manifests' field-by-field renderings
    std::string nudenet{};
    std::string minilm{};
    std::string text{};  // the text evaluator's fingerprint

    friend bool operator==(const LineageParts&, const LineageParts&) = default;
};
[[nodiscard]] std::string manifest_lineage_form(const inference::ModelManifest& manifest);
[[nodiscard]] std::string manifest_lineage_form(const inference::TextModelManifest& manifest);

// "true", "on" or "1" once trimmed and lower-cased; anything else (nothing, or not UTF-8) is false.
[[nodiscard]] bool freshness_required(std::optional<std::string_view> value);
inline constexpr const char* k_freshness_variable = "TAMSEL_REQUIRE_HTTP_FRESHNESS";

// Starts a named background thread; the daemon's spawner by default.
using ThreadSpawner = std::function<void(const std::string& name, std::function<void()> job)>;

struct DecisionServiceParts {
    std::shared_ptr<store::Store> store;
    std::shared_ptr<StoreFaults> faults;
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<dns_filter::DnsFilter> dns;
    std::shared_ptr<ModelStatus> models;
    std::shared_ptr<ImageModels> image_models;
    std::shared_ptr<domain::TextPort> text;
    std::shared_ptr<domain::ScrutinyPort> scrutiny;  // none: the stage is not configured
    std::function<bool()> paused;                    // the pause gate; none: never paused
    LineageParts lineage{};
    bool require_http_freshness = false;
    bool show_undecided_images = false;
    ThreadSpawner spawn{};                    // none: spawn_background_job
    std::shared_ptr<ImageDecoder> decoder{};  // none: imaging's decoder within the decision limits
};

// The decision epoch as it was last adopted, so that an unchanged regime is not written again,
// nor its lineage hashed again.
struct EpochCache {
    std::mutex mutex;
    std::optional<std::string> regime{};  // the digest adopted last
    std::optional<bool> undecided{};      // the setting recorded last
    // What the adopted digest was made from (the parts of the lineage change only with the service).
    std::optional<domain::ResolverChoice> regime_resolver{};
    std::optional<std::string> regime_model{};
};

// The lease answer, kept for the lease's own span.
struct LeaseCache {
    std::mutex mutex;
    std::optional<protocol::Epoch> epoch{};
    std::int64_t read_at_ms = 0;  // monotonic
};

class DecisionService {
public:
    explicit DecisionService(DecisionServiceParts parts);
    DecisionService(const DecisionService&) = delete;
    DecisionService& operator=(const DecisionService&) = delete;

    [[nodiscard]] store::Store& store() const { return *m_parts.store; }
    [[nodiscard]] StoreFaults* faults() const { return m_parts.faults.get(); }
    [[nodiscard]] platform::Clock& clock() const { return *m_parts.clock; }
    [[nodiscard]] dns_filter::DnsFilter& dns() const { return *m_parts.dns; }
    [[nodiscard]] ModelStatus& models() const { return *m_parts.models; }
    [[nodiscard]] const DecisionServiceParts& parts() const { return m_parts; }
    [[nodiscard]] bool paused() const { return m_parts.paused && m_parts.paused(); }
    [[nodiscard]] bool require_http_freshness() const { return m_parts.require_http_freshness; }

    [[nodiscard]] bool show_undecided_images() const { return m_show_undecided.load(); }
    void set_show_undecided_images(bool shown) { m_show_undecided.store(shown); }

    void spawn(const std::string& name, std::function<void()> job) const;

    // Background decision writes not finished yet; shared with their threads, which may outlive
    // the service.
    std::shared_ptr<std::atomic<std::uint32_t>> pending_retries =
        std::make_shared<std::atomic<std::uint32_t>>(0);
    EpochCache epoch_cache;
    LeaseCache lease_cache;

    // Something this service wrote moved the epoch: the next lease reads it again.
    void forget_lease();

private:
    DecisionServiceParts m_parts;
    std::atomic<bool> m_show_undecided;
};

// The service state every body reads. On the way the stored destination verdicts of other resolvers
// are dropped and TAMSEL_REQUIRE_HTTP_FRESHNESS is read; without a scrutiny port of its own the
// service reviews with the personalization service's port over the store.
[[nodiscard]] std::shared_ptr<DecisionService> build_service_state(
    DecisionServiceParts parts, const platform::EnvironmentLookup& environment);

// The lineage text: everything a decision rests on, in one fixed form.
[[nodiscard]] std::string lineage_text(const LineageParts& parts, domain::ResolverChoice resolver,
                                       const std::optional<std::string>& preference_model_id);

// Every failure is internal, retryable; nothing is answered from partial rows.
[[nodiscard]] Result<protocol::Epoch, protocol::ApiError> read_epoch(DecisionService& service);
// The same; a failure is reported as ignored and gives none.
[[nodiscard]] std::optional<protocol::Epoch> read_epoch_or_none(DecisionService& service);

[[nodiscard]] Result<protocol::LeaseResponse, protocol::ApiError> lease(DecisionService& service);
// The lease while the epoch it last read is fresh, without touching the store; none otherwise.
[[nodiscard]] std::optional<protocol::LeaseResponse> cached_lease(DecisionService& service);

// The first 10 hexadecimal digits of the SHA-256 of the media URL's override form; none when the
// URL has none.
[[nodiscard]] std::optional<std::string> url_tag(std::string_view media_url);

// What a ticket is built from: the epoch and the subject of the decision, and whether the request
// has just read the subject's manual blocks (its page's and its bytes') and found none, so that
// they are not read again.
struct TicketBasis {
    const std::optional<protocol::Epoch>& epoch;
    const domain::SubjectSnapshot& subject;
    bool blocks_read_clear = false;
};
[[nodiscard]] std::optional<protocol::Ticket> allow_ticket(DecisionService& service, const TicketBasis& basis,
                                                           domain::Reason reason);
[[nodiscard]] std::optional<protocol::Ticket> block_ticket(DecisionService& service, const TicketBasis& basis,
                                                           domain::Verdict verdict, domain::Reason reason);
[[nodiscard]] std::optional<protocol::Ticket> mark_ticket(DecisionService& service,
                                                          const std::optional<protocol::Epoch>& epoch,
                                                          const std::vector<domain::HostCandidate>& hosts,
                                                          std::string_view media_url, std::uint32_t cap);

}  // namespace tamsel::decision
