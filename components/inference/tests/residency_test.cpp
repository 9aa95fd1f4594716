#include "tamsel/inference/residency.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "model_fixtures.hpp"
#include "tamsel/observe/testing.hpp"

namespace tamsel::inference {
namespace {

using testing::FolderModelFiles;
using testing::ModelBytes;

// Built on first use and then shared by all tests in the process. It is handed out const, so a
// test that wants a damaged file has to change a copy.
const ModelBytes& model_bytes() {
    static const ModelBytes bytes;
    return bytes;
}

// An in-process backend whose sessions on one provider answer output no model gives: their smoke
// run fails.
class BadOutputBackend final : public SessionBackend {
public:
    BadOutputBackend(std::shared_ptr<SessionBackend> inner, ExecutionProvider bad)
        : m_inner(std::move(inner)), m_bad(bad) {}
    Result<std::unique_ptr<ImageModelSession>, std::string> open_image(const VerifiedModel& model,
                                                                       ExecutionProvider provider) override {
        // Only the chosen provider is spoiled; the rest reach the real backend, so a plan can fail
        // on one provider and succeed on the next.
        if (provider != m_bad) return m_inner->open_image(model, provider);
        // Opening succeeds and the tensor agrees with itself (1 x 3 values), so the fault shows
        // only when the output is checked against the model: the image models here give 2 or 22 x
        // 2100 values, not 3.
        struct Garbage final : ImageModelSession {
            Result<OutputTensor, ProviderError> run(imaging::ImageTensor, std::uint8_t) override {
                return OutputTensor{.shape = {1, 3}, .data = {0.0F, 0.0F, 0.0F}};
            }
        };
        return std::unique_ptr<ImageModelSession>(std::make_unique<Garbage>());
    }
    Result<std::unique_ptr<TextModelSession>, std::string> open_text(const TextModelManifest& manifest,
                                                                     std::span<const std::uint8_t> model,
                                                                     ExecutionProvider provider) override {
        // The text side fails earlier than the image side: the session is refused at opening and
        // no smoke run happens.
        if (provider == m_bad) return fail(std::string("could not create session: refused"));
        return m_inner->open_text(manifest, model, provider);
    }

private:
    std::shared_ptr<SessionBackend> m_inner;
    ExecutionProvider m_bad;
};

// Each test gets its own folder and store with all four files installed. Tests then remove or
// damage single files, and can build several hosts over the same store.
class ResidencyTest : public ::testing::Test {
protected:
    // All members, m_manifests included, are initialised before this body runs, so install_all can
    // ask for the manifests' paths. m_folder is declared before m_store because the store is built
    // from its path.
    ResidencyTest() : m_store(std::make_shared<FolderModelFiles>(m_folder.path())) { install_all(); }

    void install_all() {
        const ModelBytes& bytes = model_bytes();
        m_store->write(m_store->path(m_manifests.marqo), bytes.marqo);
        m_store->write(m_store->path(m_manifests.nudenet), bytes.nudenet);
        m_store->write(m_store->path(m_manifests.text.model), bytes.text);
        m_store->write(m_store->path(m_manifests.text.tokenizer), bytes.tokenizer);
    }

    // Every call gives a new host with nothing resident, over the shared store. The default plan
    // has the CPU alone, so a test that wants a fallback must pass its own plan. With an empty
    // policy, host({}), models have to be loaded explicitly before a run.
    std::shared_ptr<ModelHost> host(ResidencyPolicy policy, bool text_on_demand = false, bool marker = false,
                                    std::shared_ptr<SessionBackend> backend = in_process_backend({}),
                                    ExecutionPlan plan = cpu_only_plan()) {
        ModelHostConfig config;
        config.policy = policy;
        config.text_on_demand = text_on_demand;
        config.marker_verification = marker;
        config.image_plan = std::move(plan);
        config.manifests = fixed_manifest_source(m_manifests);
        return std::make_shared<ModelHost>(m_store, std::move(backend), std::move(config));
    }

    std::uint64_t size_of(ImageModel model) const {
        return model == ImageModel::Marqo ? m_manifests.marqo.size_bytes : m_manifests.nudenet.size_bytes;
    }
    std::uint64_t text_size() const { return m_manifests.text.model.size_bytes; }

    testing::TempFolder m_folder;
    std::shared_ptr<FolderModelFiles> m_store;
    // Made from the same bytes that install_all writes, so an untouched file matches its manifest
    // in size and digest.
    ManifestSet m_manifests = testing::tiny_manifests(model_bytes());
};

// An all-zero input in the model's own size: 3 x 384 x 384 = 442368 floats for Marqo, 3 x 320 x
// 320 = 307200 for NudeNet. The shape and the length of the data must agree.
imaging::ImageTensor zeros(ImageModel model) {
    const std::uint64_t side = model == ImageModel::Marqo ? 384 : 320;
    return imaging::ImageTensor{std::vector<float>(static_cast<std::size_t>(3 * side * side), 0.0F),
                                {1, 3, side, side}};
}

// The messages keep the order in which they were recorded, so comparing the lists also checks
// which model was unloaded first.
std::vector<std::string> evictions(const observe::CaptureSink& events) {
    std::vector<std::string> texts;
    for (const auto& record : events.records())
        if (record.event == "models.evicted") texts.push_back(record.msg);
    return texts;
}

// The exact message the host is expected to record, for example "model nudenet-320n unloaded to
// make room (text_model_needs_room)".
std::string evicted(std::string_view model, std::string_view reason) {
    return fmt::format("model {} unloaded to make room ({})", model, reason);
}

TEST_F(ResidencyTest, PoliciesUnloadInTheirOrder) {
    const std::uint64_t m = size_of(ImageModel::Marqo);
    const std::uint64_t n = size_of(ImageModel::NudeNet);
    const std::uint64_t t = text_size();
    // The budgets below depend on these sizes: with m < n, a budget of max(m, n) holds either
    // image model but not both, and a budget of t holds the text model but nothing beside it.
    ASSERT_LT(m, n);
    ASSERT_LT(m + n, t);
    enum class Load : std::uint8_t { Marqo, NudeNet, Text };
    struct Row {
        const char* name;
        ResidencyPolicyKind kind;
        std::uint64_t budget;
        bool text_on_demand;
        std::vector<Load> loads;  // the last one is the load under test
        std::vector<ImageModel> resident;
        bool text_resident;
        std::vector<std::string> evicted;
    };
    // Budgets sit right at the edge of what fits. With m + n + t everything stays; one byte less
    // and the text model unloads both image models, although dropping Marqo alone would have made
    // enough room. Under a budget of t, an on-demand text model is itself dropped for Marqo, since
    // t + m is over. A budget too small for two image models gives the same reason,
    // one_image_at_a_time, as the policy of that name.
    const Row rows[] = {
        {"a budget that holds both keeps the first",
         ResidencyPolicyKind::Budget,
         m + n,
         false,
         {Load::Marqo, Load::NudeNet},
         {ImageModel::Marqo, ImageModel::NudeNet},
         false,
         {}},
        {"a budget for one unloads the first",
         ResidencyPolicyKind::Budget,
         std::max(m, n),
         false,
         {Load::Marqo, Load::NudeNet},
         {ImageModel::NudeNet},
         false,
         {evicted("marqo-nsfw-384", "one_image_at_a_time")}},
        {"one image at a time unloads whatever the budget",
         ResidencyPolicyKind::OneImageAtATime,
         1u << 30,
         false,
         {Load::Marqo, Load::NudeNet},
         {ImageModel::NudeNet},
         false,
         {evicted("marqo-nsfw-384", "one_image_at_a_time")}},
        {"the text model takes the room of every image model",
         ResidencyPolicyKind::Budget,
         m + n + t - 1,
         false,
         {Load::Marqo, Load::NudeNet, Load::Text},
         {},
         true,
         {evicted("marqo-nsfw-384", "text_model_needs_room"),
          evicted("nudenet-320n", "text_model_needs_room")}},
        {"the text model fits beside the image models",
         ResidencyPolicyKind::Budget,
         m + n + t,
         false,
         {Load::Marqo, Load::NudeNet, Load::Text},
         {ImageModel::Marqo, ImageModel::NudeNet},
         true,
         {}},
        // The stand-ins are ordered by size: Marqo, NudeNet, then the text model.
        {"an on-demand text model gives way to an image model",
         ResidencyPolicyKind::Budget,
         t,
         true,
         {Load::Text, Load::Marqo},
         {ImageModel::Marqo},
         false,
         {evicted("minilm-l6-v2-int8", "budget")}},
        {"a counted text model stays and is counted",
         ResidencyPolicyKind::Budget,
         m + n + t,
         false,
         {Load::Text, Load::Marqo, Load::NudeNet},
         {ImageModel::Marqo, ImageModel::NudeNet},
         true,
         {}},
        {"unlimited never unloads",
         ResidencyPolicyKind::Unlimited,
         0,
         false,
         {Load::Marqo, Load::NudeNet, Load::Text},
         {ImageModel::Marqo, ImageModel::NudeNet},
         true,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto h = host({row.kind, row.budget}, row.text_on_demand);
        observe::CaptureSink events;
        for (const Load load : row.loads) {
            // Cleared before every load, so that after the loop only the evictions of the last
            // load remain to be compared.
            events.clear();
            auto report = load == Load::Text ? h->load_text_model()
                                             : h->load_image_model(load == Load::Marqo ? ImageModel::Marqo
                                                                                       : ImageModel::NudeNet);
            ASSERT_TRUE(report) << to_string(report.error());
            // The host's plan is the CPU alone, so a successful load has no earlier provider to
            // report.
            EXPECT_TRUE(report->failures.empty());
            EXPECT_EQ(report->provider, ExecutionProvider::Cpu);
        }
        EXPECT_EQ(h->resident_image_models(), row.resident);
        EXPECT_EQ(h->is_text_model_resident(), row.text_resident);
        EXPECT_EQ(evictions(events), row.evicted);
    }
}

TEST_F(ResidencyTest, AModelOverTheBudgetFailsBeforeAnythingIsUnloaded) {
    const bool marqo_smaller = size_of(ImageModel::Marqo) < size_of(ImageModel::NudeNet);
    const ImageModel small = marqo_smaller ? ImageModel::Marqo : ImageModel::NudeNet;
    const ImageModel big = marqo_smaller ? ImageModel::NudeNet : ImageModel::Marqo;
    // The budget is exactly the small model's size: that one fits, while the big one could not fit
    // even with everything else unloaded. Unloading the small model would therefore gain nothing.
    auto h = host({ResidencyPolicyKind::OneImageAtATime, size_of(small)});
    ASSERT_TRUE(h->load_image_model(small));
    // Created after the first load, so it captures only what the refused load records.
    observe::CaptureSink events;
    auto report = h->load_image_model(big);
    ASSERT_FALSE(report);
    // The error names the model, then the size it needs, then the budget it was held against.
    EXPECT_EQ(
        report.error(),
        (ModelHostError{host_error::OverBudget{std::string(core::word(big)), size_of(big), size_of(small)}}));
    EXPECT_EQ(events.count("models.over_budget"), 1u);
    EXPECT_EQ(h->resident_image_models(), std::vector<ImageModel>{small});
    EXPECT_TRUE(evictions(events).empty());
}

TEST_F(ResidencyTest, ProvidersAreTriedInPlanOrderUntilOnePassesItsSmokeRun) {
    struct Row {
        const char* name;
        ExecutionPlan plan;
        std::shared_ptr<SessionBackend> backend;
        std::vector<ExecutionProvider> failed;
        std::string first_reason;
    };
    const Row rows[] = {
        {"a provider this system lacks",
         {ExecutionProvider::DirectMl, ExecutionProvider::Cpu},
         in_process_backend({}),
         {ExecutionProvider::DirectMl},
         "execution provider DirectMl is unavailable"},
        {"a session whose smoke output is wrong",
         {ExecutionProvider::DirectMl, ExecutionProvider::Cpu},
         std::make_shared<BadOutputBackend>(in_process_backend({}), ExecutionProvider::DirectMl),
         {ExecutionProvider::DirectMl},
         "invalid model output: unexpected output tensor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new host for each row, otherwise the model would already be resident and no provider
        // would be tried.
        auto h = host({}, false, false, row.backend, row.plan);
        auto report = h->load_image_model(ImageModel::Marqo);
        ASSERT_TRUE(report) << to_string(report.error());
        EXPECT_EQ(report->provider, ExecutionProvider::Cpu);
        EXPECT_EQ(report->model, "marqo-nsfw-384");
        // Asserted rather than expected, because the lines below index the first failure.
        ASSERT_EQ(report->failures.size(), row.failed.size());
        EXPECT_EQ(report->failures[0].provider, row.failed[0]);
        // Only the start is compared, since the reason may go on with details of the particular
        // failure.
        EXPECT_TRUE(report->failures[0].reason.starts_with(row.first_reason)) << report->failures[0].reason;
        // Resident now: the second load answers no failures and opens nothing.
        auto again = h->load_image_model(ImageModel::Marqo);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, (LoadReport{{}, "marqo-nsfw-384", ExecutionProvider::Cpu}));
    }
    // Every provider failing leaves the model absent with the whole list.
    auto h = host({}, false, false,
                  std::make_shared<BadOutputBackend>(in_process_backend({}), ExecutionProvider::Cpu),
                  {ExecutionProvider::DirectMl, ExecutionProvider::Cpu});
    // The two providers fail in different ways: DirectMl is passed on to the in-process backend,
    // which does not have it here, and the CPU session opens but gives the wrong output in its
    // smoke run.
    auto report = h->load_image_model(ImageModel::NudeNet);
    ASSERT_FALSE(report);
    const auto* none = std::get_if<host_error::NoWorkingProvider>(&report.error().kind);
    ASSERT_NE(none, nullptr);
    // The error carries the model and one failure for each provider in plan order, so index 1 is
    // the CPU.
    EXPECT_EQ(none->model, ImageModel::NudeNet);
    ASSERT_EQ(none->failures.size(), 2u);
    EXPECT_EQ(none->failures[1].provider, ExecutionProvider::Cpu);
    EXPECT_FALSE(h->is_image_model_resident(ImageModel::NudeNet));
    // The text model's smoke run uses the real special token ids.
    auto text = host({}, false, false,
                     std::make_shared<BadOutputBackend>(in_process_backend({}), ExecutionProvider::DirectMl));
    // This host keeps the default CPU plan, and its backend refuses only DirectMl, so the text
    // model opens through the real backend and must pass a real smoke run.
    auto loaded = text->load_text_model();
    ASSERT_TRUE(loaded) << to_string(loaded.error());
    EXPECT_EQ(loaded->model, "minilm-l6-v2-int8");
    EXPECT_TRUE(text->is_text_model_resident());
}

TEST_F(ResidencyTest, ADamagedFileFailsAsAStoreErrorAndMarkerChecksComeBeforeUnloading) {
    auto damaged = model_bytes().nudenet;
    // Flipping the bits of the last byte leaves the file's length as it was, so the damage can
    // only show in the digest and not in the size.
    damaged.back() ^= 0xFF;
    m_store->write(m_store->path(m_manifests.nudenet), damaged);
    // The policy forces Marqo out before NudeNet comes in, while the budget of 1 GiB is large
    // enough that size plays no part.
    const ResidencyPolicy one{ResidencyPolicyKind::OneImageAtATime, 1u << 30};
    struct Row {
        const char* name;
        bool marker;
        bool marqo_stays;
    };
    // The rows differ in when the damage is noticed. With marker verification the bad file is
    // refused while Marqo is still loaded, and Marqo stays. Without it Marqo has already been
    // unloaded when the file is read, so the failed load leaves no image model resident.
    for (const Row& row : {Row{"whole-file check after making room", false, false},
                           Row{"marker check before making room", true, true}}) {
        SCOPED_TRACE(row.name);
        auto h = host(one, false, row.marker);
        ASSERT_TRUE(h->load_image_model(ImageModel::Marqo));
        auto report = h->load_image_model(ImageModel::NudeNet);
        ASSERT_FALSE(report);
        // A damaged file must arrive as a store error inside the host's error. Should the kind be
        // another one, std::get throws and the test fails there.
        EXPECT_TRUE(std::holds_alternative<store_error::DigestMismatch>(
            std::get<ModelStoreError>(report.error().kind)));
        EXPECT_EQ(h->is_image_model_resident(ImageModel::Marqo), row.marqo_stays);
        EXPECT_FALSE(h->is_image_model_resident(ImageModel::NudeNet));
    }
}

TEST_F(ResidencyTest, RunsLoadOnDemandOnlyWhenThePolicyAllows) {
    // The empty policy does not load on demand: a run of an absent model answers "not loaded" and
    // must not make it resident as a side effect.
    auto unlimited = host({});
    auto none = unlimited->run_image_model(ImageModel::Marqo, zeros(ImageModel::Marqo));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), ModelSessionError(session_error::ImageNotLoaded{ImageModel::Marqo}));
    EXPECT_FALSE(unlimited->is_image_model_resident(ImageModel::Marqo));
    // The three lists run in parallel, one entry per token, and must have the same length. The
    // same inputs serve both hosts below.
    auto text = make_text_inputs({101, 7592, 102}, {1, 1, 1}, {0, 0, 0});
    ASSERT_TRUE(text);
    EXPECT_EQ(unlimited->run_text_model(*text).error(), ModelSessionError(session_error::TextNotLoaded{}));

    // A Budget policy lets a run load an absent image model. The text model also needs its own
    // switch, the second argument, to be loaded that way.
    auto budget = host({ResidencyPolicyKind::Budget, 1u << 30}, true);
    observe::CaptureSink events;
    auto logits = budget->run_image_model(ImageModel::Marqo, zeros(ImageModel::Marqo));
    ASSERT_TRUE(logits) << to_string(logits.error());
    ASSERT_EQ(logits->data.size(), 2u);
    EXPECT_NEAR(logits->data[0], 0.1F, 1e-5);  // the classifier's bias
    // Counted before the text run, which loads a second model. One event means that the image run
    // loaded Marqo and nothing else.
    EXPECT_EQ(events.count("models.loaded"), 1u);
    auto hidden = budget->run_text_model(*text);
    ASSERT_TRUE(hidden) << to_string(hidden.error());
    EXPECT_EQ(hidden->shape, (std::vector<std::uint64_t>{1, 3, 8}));

    // A model that cannot be made resident says why.
    std::filesystem::remove(m_store->path(m_manifests.nudenet));
    // NudeNet has not been used on this host, so this run has to go to the file that was just
    // removed. A model already resident would not show the loss.
    auto missing = budget->run_image_model(ImageModel::NudeNet, zeros(ImageModel::NudeNet));
    ASSERT_FALSE(missing);
    const auto* why = std::get_if<session_error::NotResident>(&missing.error());
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(why->model, "nudenet-320n");
    // The store's own message comes through as the reason, so the caller learns that the file is
    // absent and not merely that the run failed.
    EXPECT_EQ(why->reason, "artifact nudenet-320n is not installed");
}

TEST_F(ResidencyTest, UnloadingAllAnswersWhatWasResident) {
    auto h = host({});
    ASSERT_TRUE(h->load_image_model(ImageModel::NudeNet));
    ASSERT_TRUE(h->load_text_model());
    // The answer lists image models only: the text model is unloaded too, but has to be checked on
    // its own.
    EXPECT_EQ(h->unload_all_models(), std::vector<ImageModel>{ImageModel::NudeNet});
    EXPECT_FALSE(h->is_text_model_resident());
    EXPECT_TRUE(h->resident_image_models().empty());
    // Evicting a model that is not resident is no error; the answer is just false.
    EXPECT_FALSE(h->evict_image_model(ImageModel::NudeNet));
    EXPECT_FALSE(h->evict_text_model());
}

TEST_F(ResidencyTest, TwoThreadsAskingForAnAbsentModelLoadItOnce) {
    auto h = host({ResidencyPolicyKind::Budget, 1u << 30});
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back(
            [&] { EXPECT_TRUE(h->run_image_model(ImageModel::NudeNet, zeros(ImageModel::NudeNet))); });
    for (auto& thread : threads) thread.join();
    // The store counts whole-file reads. Whether the threads overlap or run one after the other,
    // the second must find the model loaded or wait for the load in progress, so the file is read
    // once.
    EXPECT_EQ(m_store->full_reads.load(), 1);
}

TEST_F(ResidencyTest, TheLazyEmbedderBuildsOnceItCanAndSaysWhenTheModelIsAbsent) {
    std::filesystem::remove(m_store->path(m_manifests.text.tokenizer));
    auto h = host({ResidencyPolicyKind::Budget, 1u << 30}, true);
    // Building the embedder succeeds although the tokenizer file is gone, because the file is
    // first needed when a text is embedded.
    LazyTextEmbedder embedder(m_store, h->text_manifest(), h);
    auto missing = embedder.embed_text("hello world");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, EmbeddingError::Code::TokenizerFile);
    EXPECT_EQ(to_string(missing.error()),
              "tokenizer file: artifact minilm-l6-v2-int8-tokenizer is not installed");

    // The failed build was not kept: the next call finds the tokenizer.
    m_store->write(m_store->path(m_manifests.text.tokenizer), model_bytes().tokenizer);
    auto vector = embedder.embed_text("hello world");
    ASSERT_TRUE(vector) << to_string(vector.error());
    ASSERT_EQ(vector->size(), 8u);
    // The squares of the 8 values add up to about 1, which shows that the vector was normalised to
    // unit length.
    float squares = 0;
    for (const float v : *vector) squares += v * v;
    EXPECT_NEAR(squares, 1.0F, 1e-5);
    // Nothing loaded the text model explicitly; embedding the text did, since this host has text
    // on demand.
    EXPECT_TRUE(h->is_text_model_resident());

    // Without loading on demand, an absent text model is "not loaded", which the evaluator tells
    // apart from a failing one.
    auto counted = host({ResidencyPolicyKind::Budget, 1u << 30});
    LazyTextEmbedder absent(m_store, counted->text_manifest(), counted);
    auto not_loaded = absent.embed_text("hello world");
    ASSERT_FALSE(not_loaded);
    EXPECT_EQ(not_loaded.error().code, EmbeddingError::Code::ModelNotLoaded);
    EXPECT_EQ(to_string(not_loaded.error()), "text model minilm-l6-v2-int8 is not loaded");
}

// Sixteen threads run both image models and the text model while a budget for one model at a time
// unloads and reloads them under each other's runs. Every run answers the model's own output or,
// after three lost rounds, not loaded; nothing deadlocks.
TEST_F(ResidencyTest, ConcurrentRunsWhileModelsAreEvictedAndReloaded) {
    // The largest of the three sizes, so each model fits by itself, yet the text model cannot stay
    // beside an image model. Runs of the two kinds therefore keep pushing each other out.
    const std::uint64_t budget =
        std::max({size_of(ImageModel::Marqo), size_of(ImageModel::NudeNet), text_size()});
    auto h = host({ResidencyPolicyKind::Budget, budget}, true);
    const auto text = make_text_inputs({101, 7592, 102}, {1, 1, 1}, {0, 0, 0});
    ASSERT_TRUE(text);
    constexpr int kThreads = 16;
    constexpr int kRuns = 6;
    // Counted from all threads at once, so these are atomic; the checks on them wait until every
    // thread is joined.
    std::atomic<int> ran{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRuns; ++i) {
                // Neighbouring threads start on different models and move to the next after each
                // run: thread 0 goes Marqo, NudeNet, text and round again, thread 1 begins with
                // NudeNet. All three are thus in demand throughout the 16 x 6 = 96 runs.
                const int which = (t + i) % 3;
                Result<OutputTensor, ModelSessionError> out =
                    which == 2
                        ? h->run_text_model(*text)
                        : h->run_image_model(which == 0 ? ImageModel::Marqo : ImageModel::NudeNet,
                                             zeros(which == 0 ? ImageModel::Marqo : ImageModel::NudeNet));
                if (!out) {
                    // Losing the model to an eviction is an accepted answer here. Any other error
                    // counts as wrong, a failed load or a failed run included.
                    const bool lost = std::holds_alternative<session_error::ImageNotLoaded>(out.error()) ||
                                      std::holds_alternative<session_error::TextNotLoaded>(out.error());
                    if (!lost) ++wrong;
                    continue;
                }
                // The output's length tells the models apart: 2 for Marqo, 22 x 2100 = 46200 for
                // NudeNet, 3 tokens x 8 = 24 for the text model. A run answered by another model's
                // session would show up here.
                const std::size_t expected = which == 0 ? 2 : which == 1 ? 22 * 2100 : 3 * 8;
                if (out->data.size() != expected) ++wrong;
                ++ran;
            }
            // Threads 0, 4, 8 and 12 also evict Marqo by hand after their own runs, while others
            // may still be using it. It may already be gone, so the answer is dropped.
            if (t % 4 == 0) (void)h->evict_image_model(ImageModel::Marqo);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Without this the test would also pass if every single run had lost its model.
    EXPECT_GT(ran.load(), 0);
}

}  // namespace
}  // namespace tamsel::inference
