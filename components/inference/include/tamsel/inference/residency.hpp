#pragma once
// The residency manager: which of the three models are in memory as ready sessions. A model is
// loaded from its checked file on each execution provider of its plan in turn, and a session is
// kept only after a smoke run on zero input passes. A residency policy with a memory budget decides
// which resident models are unloaded to make room (each unloading reported as `models.evicted`).
// The host answers the image and text runs of the rest of the system; a run holds a clone of its
// session, so an unloading never cuts a run short.
//
// Locks, in the order they nest: the load lock (one load at a time), the residency lock (runs read,
// room-making writes), the sessions lock or the text lock (lookups, insertions and removals only),
// then a session's own mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/inference/embedding.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/manifest_source.hpp"
#include "tamsel/inference/request_gate.hpp"
#include "tamsel/inference/model_files.hpp"
#include "tamsel/inference/runtime.hpp"
#include "tamsel/inference/scoring.hpp"
#include "tamsel/inference/session_backend.hpp"

namespace tamsel::inference {

enum class ResidencyPolicyKind : std::uint8_t {
    Unlimited = 0,        // nothing is unloaded; image runs never load on demand
    OneImageAtATime = 1,  // loading an image model unloads every other image model
    Budget = 2,           // ...only when they would not fit the budget together
};
constexpr auto enum_words(core::WordsOf<ResidencyPolicyKind>) {
    return core::word_table<ResidencyPolicyKind>("unlimited", "one_image_at_a_time", "budget");
}

struct ResidencyPolicy {
    ResidencyPolicyKind kind = ResidencyPolicyKind::Unlimited;
    std::uint64_t budget_bytes = 0;  // not read under Unlimited

    friend bool operator==(const ResidencyPolicy&, const ResidencyPolicy&) = default;
};

// What a load answers: the providers that failed before the one the session runs on. A model that
// was resident already answers no failures and its provider.
struct LoadReport {
    std::vector<ProviderFailure> failures;
    std::string model;  // the id text
    ExecutionProvider provider = ExecutionProvider::Cpu;

    friend bool operator==(const LoadReport&, const LoadReport&) = default;
};

struct ModelHostConfig {
    ResidencyPolicy policy;
    // The text model loads on first use, is not counted when an image model loads and may be
    // unloaded to make room for one.
    bool text_on_demand = false;
    // Files are checked by their verified marker (and hashed again only when it is stale) instead
    // of being hashed whole on every load.
    bool marker_verification = false;
    ExecutionPlan image_plan = execution_plan();
    ExecutionPlan text_plan = cpu_only_plan();
    std::shared_ptr<const ManifestSource> manifests = builtin_manifest_source();
};

namespace detail {
// A loaded session and the lock its runs take; a slot holds one with the provider it runs on. Kept
// outside ModelHost: clang 14 cannot generate code for these as templates nested in it.
template <class S>
struct SharedSession {
    std::mutex mutex;
    std::unique_ptr<S> session;
};
template <class S>
struct SessionSlot {
    std::shared_ptr<SharedSession<S>> handle;
    ExecutionProvider provider = ExecutionProvider::Cpu;
};
}  // namespace detail

class ModelHost final : public TextModelRunner {
public:
    ModelHost(std::shared_ptr<ModelFiles> store, std::shared_ptr<SessionBackend> backend,
              ModelHostConfig config);
    ~ModelHost() override;
    ModelHost(const ModelHost&) = delete;
    ModelHost& operator=(const ModelHost&) = delete;

    [[nodiscard]] Result<LoadReport, ModelHostError> load_image_model(ImageModel model);
    [[nodiscard]] Result<LoadReport, ModelHostError> load_text_model();

    [[nodiscard]] bool is_image_model_resident(ImageModel model) const;
    [[nodiscard]] std::vector<ImageModel> resident_image_models() const;  // ascending
    [[nodiscard]] bool is_text_model_resident() const;
    // True when the model was resident. No event: callers that make room report it.
    bool evict_image_model(ImageModel model);
    bool evict_text_model();
    // The text model, then every image model at once; answers the image models that were resident.
    std::vector<ImageModel> unload_all_models();

    // Runs on the resident session; a model that is not resident is loaded first unless the policy
    // is Unlimited (or, for the text model, it is not loaded on demand). At most three rounds.
    [[nodiscard]] Result<OutputTensor, ModelSessionError> run_image_model(
        ImageModel model, imaging::ImageTensor input, std::uint8_t priority = kLeastUrgent);
    [[nodiscard]] Result<OutputTensor, ModelSessionError> run_text_model(const TextInputs& inputs);
    [[nodiscard]] Result<OutputTensor, ModelSessionError> run_text(const TextInputs& inputs) override {
        return run_text_model(inputs);
    }

    // The host's own check that a model's files are installed (a store error counts as not).
    [[nodiscard]] bool image_model_installed(ImageModel model) const;
    [[nodiscard]] bool text_model_installed() const;

    [[nodiscard]] const ModelHostConfig& config() const noexcept { return m_config; }
    [[nodiscard]] const ModelManifest& image_manifest(ImageModel model) const;
    [[nodiscard]] const TextModelManifest& text_manifest() const;
    [[nodiscard]] const std::shared_ptr<ModelFiles>& store() const noexcept { return m_store; }

private:
    template <class S>
    using Shared = detail::SharedSession<S>;
    template <class S>
    using Slot = detail::SessionSlot<S>;
    using ImageSlot = Slot<ImageModelSession>;
    using TextSlot = Slot<TextModelSession>;

    [[nodiscard]] std::uint64_t need(ImageModel model) const;
    [[nodiscard]] std::uint64_t text_need() const;
    [[nodiscard]] Result<void, ModelHostError> make_room_for_image_model(ImageModel model);
    [[nodiscard]] Result<void, ModelHostError> make_room_for_text_model();
    // Each provider of the plan in turn; the failures of the providers tried before the one kept.
    [[nodiscard]] std::optional<ImageSlot> open_image(const ModelManifest& manifest,
                                                      const VerifiedModel& model,
                                                      std::vector<ProviderFailure>& failures);
    [[nodiscard]] std::optional<TextSlot> open_text(std::span<const std::uint8_t> model,
                                                    std::vector<ProviderFailure>& failures);
    [[nodiscard]] std::optional<ImageSlot> image_slot(ImageModel model) const;
    [[nodiscard]] std::optional<TextSlot> text_slot() const;

    std::shared_ptr<ModelFiles> m_store;
    std::shared_ptr<SessionBackend> m_backend;
    ModelHostConfig m_config;
    std::map<ImageModel, ModelManifest> m_image_manifests;
    TextModelManifest m_text_manifest;

    std::mutex m_load_mutex;
    std::shared_mutex m_residency;
    mutable std::mutex m_sessions_mutex;
    std::map<ImageModel, ImageSlot> m_sessions;
    mutable std::mutex m_text_mutex;
    std::optional<TextSlot> m_text_slot;
};

// The service's host: Unlimited, neither on demand nor by marker, the built-in manifests (another
// set only where a test build pins its own models).
[[nodiscard]] std::shared_ptr<ModelHost> residency_manager_new(
    std::shared_ptr<ModelFiles> store, std::shared_ptr<SessionBackend> backend, ExecutionPlan image_plan,
    std::shared_ptr<const ManifestSource> manifests = builtin_manifest_source());

// The host as the image scorers' runner: a failure is the display text of the session error.
[[nodiscard]] std::shared_ptr<ImageRunner> image_model_runner(std::shared_ptr<ModelHost> host);

// The text embedding the page-text evaluator uses. The embedder (tokenizer and runner) is built on
// first use and kept; a failed build is answered to that caller only, and the next call tries
// again. Embedding runs outside the embedder's mutex.
class LazyTextEmbedder final : public TextEmbedding {
public:
    LazyTextEmbedder(std::shared_ptr<ModelFiles> store, TextModelManifest manifest,
                     std::shared_ptr<TextModelRunner> runner);
    [[nodiscard]] Result<std::vector<float>, EmbeddingError> embed_text(std::string_view text) override;

private:
    [[nodiscard]] Result<std::shared_ptr<const TextEmbedder>, EmbeddingError> embedder();

    std::shared_ptr<ModelFiles> m_store;
    TextModelManifest m_manifest;
    std::shared_ptr<TextModelRunner> m_runner;
    std::mutex m_mutex;
    std::shared_ptr<const TextEmbedder> m_embedder;
};

// The tokenizer read from the store, then the embedder over the runner.
[[nodiscard]] Result<std::shared_ptr<const TextEmbedder>, EmbeddingError> build_text_embedder(
    ModelFiles& store, const TextModelManifest& manifest, std::shared_ptr<TextModelRunner> runner);

}  // namespace tamsel::inference
