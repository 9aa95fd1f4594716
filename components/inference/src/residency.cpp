/*
 * Keeps opened image and text sessions in memory within a residency policy, loading models on
 * demand where the settings allow it and evicting others to make room. A run looks up its slot
 * under the shared residency lock; if the model is missing, it lets go of the lock, loads the
 * model and looks again. A load holds the load mutex throughout, makes room, reads the file and
 * keeps the first provider in the plan that passes a smoke run. Locks are taken in the order load,
 * residency, then the mutex of the image map or the text slot.
 */
#include "tamsel/inference/residency.hpp"

#include <utility>

#include "tamsel/observe/events.hpp"

namespace tamsel::inference {
namespace {

using namespace session_error;

// Another thread's load can evict a model between its loading and the next lookup. This bounds the
// attempts, so two models that keep displacing each other cannot hold a caller forever.
constexpr int kRunRounds = 3;
constexpr std::string_view kReasonOneImage = "one_image_at_a_time";
constexpr std::string_view kReasonBudget = "budget";
constexpr std::string_view kReasonTextNeedsRoom = "text_model_needs_room";
constexpr std::string_view kEmptySmokeInput = "empty smoke input";
// The token ids of "[CLS] hello [SEP]".
constexpr std::int64_t kSmokeTokens[] = {101, 7592, 102};

ModelHostError store_failure(ModelStoreError error) { return ModelHostError{std::move(error)}; }

// The number of values is the product of the dimensions: a shape of 1, 3, 4, 4 gives 48 zeros.
imaging::ImageTensor zero_input(const InputShape& shape) {
    imaging::ImageTensor input;
    input.shape = shape;
    std::size_t values = 1;
    for (const std::uint64_t dim : shape) values *= static_cast<std::size_t>(dim);
    input.data.assign(values, 0.0F);
    return input;
}

// A wrapped sum would come out small and pass a budget check, so a sum that does not fit stays at
// the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

ModelHost::ModelHost(std::shared_ptr<ModelFiles> store, std::shared_ptr<SessionBackend> backend,
                     ModelHostConfig config)
    : m_store(std::move(store)),
      m_backend(std::move(backend)),
      m_config(std::move(config)),
      m_text_manifest(m_config.manifests->text()) {
    for (const ImageModel model : kImageModels)
        m_image_manifests.emplace(model, m_config.manifests->image(model));
}

ModelHost::~ModelHost() = default;

const ModelManifest& ModelHost::image_manifest(ImageModel model) const {
    const auto found = m_image_manifests.find(model);
    // The qualified name reaches the free function; without it the member would call itself.
    return found != m_image_manifests.end() ? found->second : inference::image_manifest(model);
}

const TextModelManifest& ModelHost::text_manifest() const { return m_text_manifest; }

// Budgets are reckoned from the manifest's `size_bytes`, not from memory measured while a session
// is open.
std::uint64_t ModelHost::need(ImageModel model) const { return image_manifest(model).size_bytes; }
std::uint64_t ModelHost::text_need() const { return m_text_manifest.model.size_bytes; }

// Returns a copy of the slot, whose shared handle keeps the session alive after the mutex is
// released, even if the model is evicted meanwhile.
std::optional<ModelHost::ImageSlot> ModelHost::image_slot(ImageModel model) const {
    const std::lock_guard lock(m_sessions_mutex);
    const auto found = m_sessions.find(model);
    if (found == m_sessions.end()) return std::nullopt;
    return found->second;
}

std::optional<ModelHost::TextSlot> ModelHost::text_slot() const {
    const std::lock_guard lock(m_text_mutex);
    return m_text_slot;
}

bool ModelHost::is_image_model_resident(ImageModel model) const {
    const std::lock_guard lock(m_sessions_mutex);
    return m_sessions.contains(model);
}

// A snapshot, so callers can evict models while going through it.
std::vector<ImageModel> ModelHost::resident_image_models() const {
    const std::lock_guard lock(m_sessions_mutex);
    std::vector<ImageModel> models;
    for (const auto& [model, slot] : m_sessions) models.push_back(model);
    return models;
}

bool ModelHost::is_text_model_resident() const {
    const std::lock_guard lock(m_text_mutex);
    return m_text_slot.has_value();
}

// Returns true only to the caller that removed the slot. It does not wait for runs: one that has
// already copied the slot finishes with it, and the session goes when the last copy does.
bool ModelHost::evict_image_model(ImageModel model) {
    std::optional<ImageSlot> removed;  // released after the lock, when no run holds a clone
    {
        const std::lock_guard lock(m_sessions_mutex);
        const auto found = m_sessions.find(model);
        if (found == m_sessions.end()) return false;
        removed = std::move(found->second);
        m_sessions.erase(found);
    }
    return true;
}

bool ModelHost::evict_text_model() {
    std::optional<TextSlot> removed;
    {
        const std::lock_guard lock(m_text_mutex);
        // Swapping with an empty optional takes the slot out under the mutex; the session itself
        // is released after the mutex, on return.
        removed.swap(m_text_slot);
    }
    return removed.has_value();
}

// The text model is dropped too, but the returned list names just the image models.
std::vector<ImageModel> ModelHost::unload_all_models() {
    (void)evict_text_model();
    std::map<ImageModel, ImageSlot> removed;
    {
        const std::lock_guard lock(m_sessions_mutex);
        removed.swap(m_sessions);
    }
    std::vector<ImageModel> models;
    for (const auto& [model, slot] : removed) models.push_back(model);
    return models;
}

bool ModelHost::image_model_installed(ImageModel model) const {
    // A store error counts as not installed.
    return m_store->is_installed(image_manifest(model)).value_or(false);
}

bool ModelHost::text_model_installed() const {
    return m_store->is_installed(m_text_manifest.tokenizer).value_or(false) &&
           m_store->is_installed(m_text_manifest.model).value_or(false);
}

// Refuses a model that could not fit even after evictions, before anything is evicted. If text is
// not loaded on demand, a resident text model counts as fixed: with a budget of 700, an image of
// 300 and text of 500 need 800 and are refused. With text on demand, 300 is enough to go on, and
// the text model may be evicted below.
Result<void, ModelHostError> ModelHost::make_room_for_image_model(ImageModel model) {
    const ResidencyPolicy& policy = m_config.policy;
    if (policy.kind == ResidencyPolicyKind::Unlimited) return {};
    const std::uint64_t f = need(model);
    const std::uint64_t h = is_text_model_resident() ? text_need() : 0;
    const std::uint64_t needed = m_config.text_on_demand ? f : saturating_add(f, h);
    if (policy.budget_bytes < needed)
        return fail(over_budget_error(core::word(model), needed, policy.budget_bytes));

    // Runs hold this lock shared for as long as they hold their slot, so this waits for them to
    // finish. Evicted sessions are then freed here, before the new model is opened.
    const std::unique_lock residency(m_residency);
    bool fits = false;
    if (policy.kind == ResidencyPolicyKind::Budget) {
        // Counts the new model, the other resident images and the text model. Under policies other
        // than `Budget`, `fits` stays false and the other images go in any case.
        std::uint64_t total = f;
        for (const ImageModel other : resident_image_models())
            if (other != model) total = saturating_add(total, need(other));
        if (is_text_model_resident()) total = saturating_add(total, text_need());
        fits = policy.budget_bytes >= total;
    }
    // The other images go together, not one by one until there is room. With a budget of 700, a
    // new image of 300, another of 200 and no text model, the total is 500 and nothing is evicted.
    if (!fits) {
        for (const ImageModel other : resident_image_models()) {
            if (other == model) continue;
            if (evict_image_model(other)) observe::emit_models_evicted(core::word(other), kReasonOneImage);
        }
    }
    // Reached with a sum over budget only when text is loaded on demand, since the check above
    // refuses that sum otherwise. Images of 300 and text of 500 against 700 cost the text model
    // its place.
    if (h > 0 && policy.budget_bytes < saturating_add(f, h) && evict_text_model())
        observe::emit_models_evicted(kTextModelIdText, kReasonBudget);
    return {};
}

// The text model must fit by itself, or the load is refused. If it does not fit beside the
// resident images, they all go: text of 500 with images of 150 and 100 makes 750, over a budget of
// 700, so both are evicted.
Result<void, ModelHostError> ModelHost::make_room_for_text_model() {
    const ResidencyPolicy& policy = m_config.policy;
    if (policy.kind == ResidencyPolicyKind::Unlimited) return {};
    const std::uint64_t c = text_need();
    if (policy.budget_bytes < c) return fail(over_budget_error(kTextModelIdText, c, policy.budget_bytes));
    std::uint64_t total = c;
    for (const ImageModel model : resident_image_models()) total = saturating_add(total, need(model));
    // Returns before the residency lock is taken, so a load that fits does not wait for runs in
    // progress.
    if (total <= policy.budget_bytes) return {};

    const std::unique_lock residency(m_residency);
    for (const ImageModel model : resident_image_models())
        if (evict_image_model(model)) observe::emit_models_evicted(core::word(model), kReasonTextNeedsRoom);
    return {};
}

// Tries providers in plan order and returns the first that opens the model and passes the smoke
// run. Each one passed over adds its reason to `failures`, which the caller reports even when a
// later provider works.
std::optional<ModelHost::ImageSlot> ModelHost::open_image(const ModelManifest& manifest,
                                                          const VerifiedModel& model,
                                                          std::vector<ProviderFailure>& failures) {
    for (const ExecutionProvider provider : m_config.image_plan) {
        auto session = m_backend->open_image(model, provider);
        if (!session) {
            failures.push_back({provider, std::move(session).error()});
            continue;
        }
        auto output = (*session)->run(zero_input(manifest.input_shape), kLeastUrgent);
        // A run that returns is not enough; its output has to pass the check as well.
        Result<void, ProviderError> smoke = output ? check_smoke_output(manifest.id, *output)
                                                   : Result<void, ProviderError>(fail(output.error()));
        if (!smoke) {
            failures.push_back({provider, to_string(smoke.error())});
            continue;
        }
        // Pairs the session with the mutex that runs lock, so the two live and die together.
        auto shared = std::make_shared<Shared<ImageModelSession>>();
        shared->session = std::move(session).value();
        return ImageSlot{std::move(shared), provider};
    }
    return std::nullopt;
}

std::optional<ModelHost::TextSlot> ModelHost::open_text(std::span<const std::uint8_t> model,
                                                        std::vector<ProviderFailure>& failures) {
    for (const ExecutionProvider provider : m_config.text_plan) {
        auto session = m_backend->open_text(m_text_manifest, model, provider);
        if (!session) {
            failures.push_back({provider, std::move(session).error()});
            continue;
        }
        const auto inputs =
            make_text_inputs({std::begin(kSmokeTokens), std::end(kSmokeTokens)}, {1, 1, 1}, {0, 0, 0});
        if (!inputs) {
            failures.push_back({provider, std::string(kEmptySmokeInput)});
            continue;
        }
        auto output = (*session)->run(*inputs);
        if (!output) {
            failures.push_back({provider, to_string(output.error())});
            continue;
        }
        // Pooling is part of the test, so a provider whose output cannot be pooled is passed over
        // now and not found out by a later request.
        auto pooled = pool_text_output(*output, inputs->mask(), m_text_manifest.embedding_dim,
                                       m_text_manifest.l2_normalised ? Normalize::Yes : Normalize::No);
        if (!pooled) {
            failures.push_back({provider, to_string(pooled.error())});
            continue;
        }
        auto shared = std::make_shared<Shared<TextModelSession>>();
        shared->session = std::move(session).value();
        return TextSlot{std::move(shared), provider};
    }
    return std::nullopt;
}

// Loads go one at a time. When two threads want the same missing model, the second waits, finds
// the slot filled and reports it with no failures.
Result<LoadReport, ModelHostError> ModelHost::load_image_model(ImageModel model) {
    const std::lock_guard load(m_load_mutex);
    if (auto slot = image_slot(model)) return LoadReport{{}, std::string(core::word(model)), slot->provider};
    const ModelManifest& manifest = image_manifest(model);

    // A starting value only; both branches below replace it.
    Result<VerifiedModel, ModelStoreError> file =
        fail(ModelStoreError(store_error::ModelNotInstalled{model}));
    if (m_config.marker_verification) {
        // The file is checked before room is made, so a bad or missing file does not cost another
        // model its place.
        if (auto checked = m_store->verify_installed_file(manifest); !checked)
            return fail(store_failure(std::move(checked).error()));
        TAMSEL_TRY(make_room_for_image_model(model));
        file = m_store->read_verified_image_file(manifest);
    } else {
        // Here the file is read after room is made, so a failed read can leave other models
        // already evicted.
        TAMSEL_TRY(make_room_for_image_model(model));
        file = m_store->read_installed_image_model(manifest);
    }
    if (!file) return fail(store_failure(std::move(file).error()));

    std::vector<ProviderFailure> failures;
    auto slot = open_image(manifest, *file, failures);
    // Models evicted for this load are not brought back when no provider works.
    if (!slot) return fail(ModelHostError{host_error::NoWorkingProvider{model, std::move(failures)}});
    const ExecutionProvider provider = slot->provider;
    // Declared outside the block so that a replaced session is released after the mutex.
    std::optional<ImageSlot> replaced;
    {
        const std::lock_guard lock(m_sessions_mutex);
        if (auto found = m_sessions.find(model); found != m_sessions.end())
            replaced = std::move(found->second);
        m_sessions.insert_or_assign(model, std::move(*slot));
    }
    return LoadReport{std::move(failures), std::string(core::word(model)), provider};
}

// Follows the same steps as an image load, under the same mutex, so an image load and a text load
// do not make room at the same time. Only the model artifact is read here, not the tokenizer.
Result<LoadReport, ModelHostError> ModelHost::load_text_model() {
    const std::lock_guard load(m_load_mutex);
    if (auto slot = text_slot()) return LoadReport{{}, std::string(kTextModelIdText), slot->provider};
    const ArtifactPin& pin = m_text_manifest.model;

    Result<std::vector<std::uint8_t>, ModelStoreError> file =
        fail(ModelStoreError(store_error::ArtifactNotInstalled{pin.key}));
    if (m_config.marker_verification) {
        if (auto checked = m_store->verify_installed_file(pin); !checked)
            return fail(store_failure(std::move(checked).error()));
        TAMSEL_TRY(make_room_for_text_model());
        file = m_store->read_verified_file(pin);
    } else {
        TAMSEL_TRY(make_room_for_text_model());
        file = m_store->read_installed_artifact(pin);
    }
    if (!file) return fail(store_failure(std::move(file).error()));

    std::vector<ProviderFailure> failures;
    auto slot = open_text(*file, failures);
    if (!slot) return fail(ModelHostError{host_error::NoWorkingTextProvider{std::move(failures)}});
    const ExecutionProvider provider = slot->provider;
    std::optional<TextSlot> replaced;
    {
        const std::lock_guard lock(m_text_mutex);
        replaced.swap(m_text_slot);
        m_text_slot = std::move(*slot);
    }
    return LoadReport{std::move(failures), std::string(kTextModelIdText), provider};
}

Result<OutputTensor, ModelSessionError> ModelHost::run_image_model(ImageModel model,
                                                                   imaging::ImageTensor input,
                                                                   std::uint8_t priority) {
    for (int round = 0; round < kRunRounds; ++round) {
        {
            // The block ends before any load starts. Loading while still holding this lock shared
            // would deadlock, because making room takes it exclusively.
            const std::shared_lock residency(m_residency);
            if (const auto slot = image_slot(model)) {
                // Runs on one session take turns, while runs on different models can go side by
                // side under the shared lock.
                const std::lock_guard session(slot->handle->mutex);
                // `input` is moved only on a path that returns, so it is still whole when a later
                // round needs it.
                auto output = slot->handle->session->run(std::move(input), priority);
                if (!output) return fail(ModelSessionError(std::move(output).error()));
                return std::move(output).value();
            }
        }
        // Under `Unlimited` nothing is loaded on demand; the model must have been loaded
        // beforehand.
        if (m_config.policy.kind == ResidencyPolicyKind::Unlimited)
            return fail(ModelSessionError(ImageNotLoaded{model}));
        auto loaded = load_image_model(model);
        if (!loaded)
            return fail(ModelSessionError(
                NotResident{std::string(core::word(model)), to_string(loaded.error())}));
        report_model_loaded(loaded->model, loaded->provider, loaded->failures);
    }
    return fail(ModelSessionError(ImageNotLoaded{model}));
}

Result<OutputTensor, ModelSessionError> ModelHost::run_text_model(const TextInputs& inputs) {
    for (int round = 0; round < kRunRounds; ++round) {
        {
            const std::shared_lock residency(m_residency);
            if (const auto slot = text_slot()) {
                const std::lock_guard session(slot->handle->mutex);
                auto output = slot->handle->session->run(inputs);
                if (!output) return fail(ModelSessionError(std::move(output).error()));
                return std::move(output).value();
            }
        }
        // Loading on demand depends on `text_on_demand` here, not on the policy kind as it does
        // for images.
        if (!m_config.text_on_demand) return fail(ModelSessionError(TextNotLoaded{}));
        auto loaded = load_text_model();
        if (!loaded)
            return fail(ModelSessionError(
                NotResident{std::string(kTextModelIdText), to_string(loaded.error())}));
        report_model_loaded(loaded->model, loaded->provider, loaded->failures);
    }
    return fail(ModelSessionError(TextNotLoaded{}));
}

// Sets just the image plan and the manifest source; the other settings keep the defaults of
// `ModelHostConfig`.
std::shared_ptr<ModelHost> residency_manager_new(std::shared_ptr<ModelFiles> store,
                                                 std::shared_ptr<SessionBackend> backend,
                                                 ExecutionPlan image_plan,
                                                 std::shared_ptr<const ManifestSource> manifests) {
    ModelHostConfig config;
    config.image_plan = std::move(image_plan);
    config.manifests = std::move(manifests);
    return std::make_shared<ModelHost>(std::move(store), std::move(backend), std::move(config));
}

namespace {

// Shares ownership of the host, so the host lives at least as long as the runner. The host's typed
// errors become plain text in `InferenceFailure`, and callers cannot tell the kinds apart.
class HostImageRunner final : public ImageRunner {
public:
    explicit HostImageRunner(std::shared_ptr<ModelHost> host) : m_host(std::move(host)) {}
    Result<OutputTensor, InferenceFailure> run_image(ImageModel model, imaging::ImageTensor input,
                                                     std::uint8_t priority) override {
        auto output = m_host->run_image_model(model, std::move(input), priority);
        if (!output) return fail(InferenceFailure{to_string(output.error())});
        return std::move(output).value();
    }

private:
    std::shared_ptr<ModelHost> m_host;
};

}  // namespace

std::shared_ptr<ImageRunner> image_model_runner(std::shared_ptr<ModelHost> host) {
    return std::make_shared<HostImageRunner>(std::move(host));
}

}  // namespace tamsel::inference
