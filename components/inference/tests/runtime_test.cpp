/*
 * Tests the way from finding the ONNX Runtime library to a session on a working provider. Lookup
 * comes first (a setting, then the environment, then the program's surroundings), then loading the
 * library, preparing it once for the process with telemetry off, and opening a session on the
 * first provider of a plan that works. Most checks compare whole error texts, so changing a
 * message means changing it here as well. Cases that need a process without a prepared runtime or
 * a fresh home folder run in a child process.
 */
#include "tamsel/inference/runtime.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/child_process.hpp"
#include "tamsel/platform/testing/child_processes.hpp"
#include "tamsel/platform/testing/fresh_home.hpp"
#include "tamsel_build_paths.hpp"
#include "test_models.hpp"

namespace tamsel::inference {
namespace {

using testing::TempFolder;

// Puts both outcomes into one string, so that a row can compare either with a single EXPECT_EQ.
// The "ok: " prefix keeps a found path from being taken for an error text. Every failure passing
// through here must also carry the CreateSession code.
std::string create_error(const Result<std::filesystem::path, ProviderError>& result) {
    if (result) return "ok: " + result->string();
    EXPECT_EQ(result.error().code, ProviderError::Code::CreateSession);
    return to_string(result.error());
}

TEST(ResolveRuntimeLibrary, SettingThenEnvironmentThenBesideTheProgram) {
    TempFolder folder;
    const auto beside = folder.path() / "libonnxruntime.so.1";
    const auto named = folder.path() / "named.so";
    // Plain text is enough, because the lookup only decides on a path; loading the file is a later
    // step.
    std::ofstream(beside) << "stand-in";
    std::ofstream(named) << "stand-in";
    TempFolder empty;

    // The three values are the library setting, the environment's value and the program's folder.
    // Setting and environment both name existing files here, so the result shows which one wins.
    EXPECT_EQ(create_error(resolve_runtime_library({named.string(), beside.string(), empty.path()})),
              "ok: " + named.string());
    EXPECT_EQ(create_error(resolve_runtime_library({std::nullopt, named.string(), empty.path()})),
              "ok: " + named.string());
    EXPECT_EQ(create_error(resolve_runtime_library({"", "", folder.path()})), "ok: " + beside.string())
        << "an empty setting counts as unset";
    EXPECT_EQ(create_error(resolve_runtime_library({std::nullopt, std::nullopt, folder.path()})),
              "ok: " + beside.string());

    // An installation's programs in <prefix>/bin find it in <prefix>/lib/tamsel.
    TempFolder prefix;
    // The library's place is worked out from the parent of the program's folder, so only the
    // layout matters and bin can stay empty.
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "lib" / "tamsel");
    std::ofstream(prefix.path() / "lib" / "tamsel" / "libonnxruntime.so.1") << "stand-in";
    EXPECT_EQ(create_error(resolve_runtime_library({std::nullopt, std::nullopt, prefix.path() / "bin"})),
              "ok: " + (prefix.path() / "lib" / "tamsel" / "libonnxruntime.so.1").string());
}

TEST(ResolveRuntimeLibrary, RefusesWhatCouldLoadTheWrongLibrary) {
    TempFolder folder;
    const auto beside = folder.path() / "libonnxruntime.so.1";
    // A usable file lies beside the program for most rows below. A bad setting or variable must
    // still end in an error and not quietly fall back to this file.
    std::ofstream(beside) << "stand-in";
    const std::string absent = (folder.path() / "absent.so").string();
    struct Row {
        const char* name;
        LibraryLookup lookup;
        std::string text;
    };
    TempFolder empty;
    // An empty or absent value moves the lookup on to the next source, but a value that is given
    // is final: if it is relative, missing or a folder, the lookup stops there. The text in
    // brackets names the source at fault, the library setting or TAMSEL_ORT_DYLIB. With no program
    // folder known there are no paths to list, so the last message says that instead.
    const Row rows[] = {
        {"unset, nothing beside the program",
         {std::nullopt, std::nullopt, empty.path()},
         "could not create session: ONNX Runtime library not found: no library setting, "
         "TAMSEL_ORT_DYLIB is not set, and neither " +
             (empty.path() / "libonnxruntime.so.1").string() + " nor " +
             (empty.path().parent_path() / "lib" / "tamsel" / "libonnxruntime.so.1").string() + " exists"},
        {"relative setting",
         {"libonnxruntime.so.1", std::nullopt, folder.path()},
         "could not create session: the ONNX Runtime library path `libonnxruntime.so.1` "
         "(the library setting) is relative; it must be an absolute path"},
        {"relative environment",
         {std::nullopt, "lib/libonnxruntime.so.1", folder.path()},
         "could not create session: the ONNX Runtime library path `lib/libonnxruntime.so.1` "
         "(TAMSEL_ORT_DYLIB) is relative; it must be an absolute path"},
        {"missing named file is not swapped for the one beside",
         {absent, std::nullopt, folder.path()},
         "could not create session: the ONNX Runtime library `" + absent +
             "` (the library setting) does not exist or is not a file"},
        {"a folder is not a library",
         {folder.path().string(), std::nullopt, folder.path()},
         "could not create session: the ONNX Runtime library `" + folder.path().string() +
             "` (the library setting) does not exist or is not a file"},
        {"program folder unknown",
         {std::nullopt, std::nullopt, {}},
         "could not create session: ONNX Runtime library not found: no library setting, "
         "TAMSEL_ORT_DYLIB is not set, and the program's folder is unknown"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(create_error(resolve_runtime_library(row.lookup)), row.text);
    }
}

TEST(OrtLibraryLoad, FilesThatAreNotTheRuntimeAreClearErrors) {
    TempFolder folder;
    const auto text = folder.path() / "libonnxruntime.so.1";
    // The right name with the wrong content, so the system's loader itself turns the file down.
    // Its own wording follows the prefix, which is why only the start is compared.
    std::ofstream(text) << "this is not a library";
    auto garbage = OrtLibrary::load(text);
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(to_string(garbage.error())
                    .starts_with("could not create session: could not load ONNX Runtime from "))
        << to_string(garbage.error());

    // A real shared library, but another one.
    const std::filesystem::path libm = "/lib/x86_64-linux-gnu/libm.so.6";
    // This path exists only on some Linux systems; elsewhere the case is passed over. The library
    // loads without trouble, so what gets it refused is the missing entry point.
    if (std::filesystem::exists(libm)) {
        auto other = OrtLibrary::load(libm);
        ASSERT_FALSE(other);
        EXPECT_EQ(to_string(other.error()),
                  "could not create session: /lib/x86_64-linux-gnu/libm.so.6 is not ONNX Runtime (it has no "
                  "OrtGetApiBase)");
    }
    // The runtime's entry point, but too old to offer this program's API version.
    auto old = OrtLibrary::load(TAMSEL_OLD_RUNTIME_LIBRARY);
    ASSERT_FALSE(old);
    EXPECT_EQ(
        to_string(old.error()),
        fmt::format("could not create session: ONNX Runtime 1.2.0 at {} does not offer API version {} (it is "
                    "older than this program's headers)",
                    TAMSEL_OLD_RUNTIME_LIBRARY, ORT_API_VERSION));

    // The system's loader would look for a bare file name in its own search folders and might find
    // some other copy, so a relative path must be turned down.
    auto relative = OrtLibrary::load("libonnxruntime.so.1");
    ASSERT_FALSE(relative);
    EXPECT_NE(to_string(relative.error()).find("relative path"), std::string::npos);
}

TEST(OrtProcess, PreparedOnceForConcurrentFirstCallers) {
    const RuntimeOptions options{};
    // Both callers must get the address of the same object. Each thread writes only its own slot,
    // and the slots are read after the joins, so no lock is needed.
    const OrtProcess* seen[2] = {nullptr, nullptr};
    std::string problems[2];
    std::thread a([&] {
        auto p = ort_process(options);
        if (p)
            seen[0] = *p;
        else
            problems[0] = to_string(p.error());
    });
    std::thread b([&] {
        auto p = ort_process(options);
        if (p)
            seen[1] = *p;
        else
            problems[1] = to_string(p.error());
    });
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr) << problems[0];
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_FALSE(seen[0]->library->version().empty());
    // The runtime is already prepared, so new options have no effect. A relative library path is
    // an error when it is looked up, so success with the same pointer shows that it was not even
    // considered.
    auto again =
        ort_process(RuntimeOptions{.library = "relative/ignored-once-prepared.so", .intra_threads = 0});
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, seen[0]);
}

// A runtime that cannot turn its telemetry off is not used: preparing it fails with the runtime's
// own message. In a fresh process, since a process prepares its runtime once.
TEST(OrtProcess, ARuntimeWhoseTelemetryStaysOnIsRefused) {
    // In this style the child starts the test program afresh and runs only this test, so it does
    // not inherit a runtime that an earlier test prepared.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its error output, which the pattern is matched against, and
    // through its exit code. _Exit ends it at once, without running exit handlers or static
    // destructors.
    EXPECT_EXIT(
        {
            auto prepared = ort_process(RuntimeOptions{.library = TAMSEL_TELEMETRY_REFUSING_RUNTIME_LIBRARY});
            std::fprintf(stderr, "[%s]\n", prepared ? "prepared" : to_string(prepared.error()).c_str());
            std::_Exit(prepared ? 0 : 1);
        },
        ::testing::ExitedWithCode(1),
        "\\[could not create session: could not turn off ONNX Runtime's telemetry: telemetry stays on in "
        "this stand-in\\]");
}

TEST(RuntimeTelemetry, TheVariableIsSetToOneWhateverItHeld) {
    const std::string name(kRuntimeTelemetryVariable);
    // A null pointer stands for an unset variable. The cast gives all entries one type, since a
    // bare nullptr beside string literals would leave the list's element type undeducible.
    for (const char* held : {static_cast<const char*>(nullptr), "", "0", "true", "1"}) {
        SCOPED_TRACE(held != nullptr ? held : "unset");
        if (held != nullptr)
            ::setenv(name.c_str(), held, 1);
        else
            ::unsetenv(name.c_str());
        // Only the exact text "1" counts as off: "true", "0", an empty value and an unset variable
        // do not.
        EXPECT_EQ(runtime_telemetry_off(), held != nullptr && std::string_view(held) == "1");
        // Must replace a value that is already there, not just fill in a missing one; the rows
        // with "0" and "true" check that.
        keep_runtime_telemetry_off();
        EXPECT_TRUE(runtime_telemetry_off());
        EXPECT_STREQ(std::getenv(name.c_str()), "1");
    }
}

// The library's telemetry would write a device id and its event queue under ~/.cache/Microsoft.
// The child is given no variable that turns it off: loading the library must.
TEST(RuntimeTelemetry, ASessionRunInProcessLeavesNothingInAFreshHome) {
    const platform::testing::FreshHome home;
    auto child = platform::spawn_process(
        {.command = home.command(TAMSEL_SESSION_CHILD_PROGRAM,
                                 {(testing::kModelsDir / "classifier-384.onnx").string()}),
         .in = platform::Stdio::Null,
         .out = platform::Stdio::Null,
         .err = platform::Stdio::Pipe});
    ASSERT_TRUE(child);
    // Read to the end before waiting: a child that filled the pipe would block on writing while
    // the parent waited for it to exit.
    const std::string err = platform::testing::read_to_end(child->stderr_pipe().get());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exit_code(), 0) << err;
    // Looked at after the child has ended, so anything written during its shutdown is seen too.
    EXPECT_EQ(home.entries(), std::vector<std::string>{});
}

TEST(ExecutionPlans, ByOperatingSystem) {
    using P = ExecutionProvider;
    // A plan is an order of trial: the system's accelerated provider first, then the CPU as the
    // last resort.
    EXPECT_EQ(execution_plan_for_os("windows"), (ExecutionPlan{P::DirectMl, P::Cpu}));
    EXPECT_EQ(execution_plan_for_os("macos"), (ExecutionPlan{P::CoreMl, P::Cpu}));
    EXPECT_EQ(execution_plan_for_os("ios"), (ExecutionPlan{P::CoreMl, P::Cpu}));
    // Names are matched exactly, and whatever is not recognised gets the CPU alone; "Windows" with
    // a capital is such a name.
    EXPECT_EQ(execution_plan_for_os("linux"), (ExecutionPlan{P::Cpu}));
    EXPECT_EQ(execution_plan_for_os(""), (ExecutionPlan{P::Cpu}));
    EXPECT_EQ(execution_plan_for_os("Windows"), (ExecutionPlan{P::Cpu}));
    // The plan for the system the test runs on, which is expected to be Linux.
    EXPECT_EQ(execution_plan(), (ExecutionPlan{P::Cpu}));
    EXPECT_EQ(cpu_only_plan(), (ExecutionPlan{P::Cpu}));
}

TEST(CreateSession, CoreMlIsRefusedBeforeTheBytesAreUsed) {
    const std::uint8_t garbage[] = {1, 2, 3};
    // These bytes are no model, so an attempt to read them would end in a different message. The
    // one expected shows that the provider was refused first.
    auto session = create_session({}, garbage, ExecutionProvider::CoreMl);
    ASSERT_FALSE(session);
    EXPECT_EQ(to_string(session.error()), "execution provider CoreMl is unavailable");
    EXPECT_EQ(probe_provider({}, ExecutionProvider::CoreMl).error(),
              "execution provider CoreMl is unavailable");
}

TEST(CreateSession, ProvidersOnThisSystem) {
    EXPECT_TRUE(probe_provider({}, ExecutionProvider::Cpu));
    auto direct_ml = probe_provider({}, ExecutionProvider::DirectMl);
    ASSERT_FALSE(direct_ml);
    EXPECT_EQ(direct_ml.error(), "execution provider DirectMl is unavailable");

    const std::uint8_t garbage[] = {'n', 'o', 't', ' ', 'o', 'n', 'n', 'x'};
    // The CPU provider is available, so this time the bytes are read, and they are what makes the
    // session fail.
    auto session = create_session({}, garbage, ExecutionProvider::Cpu);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().code, ProviderError::Code::CreateSession);
}

TEST(OpenOnPlan, FallsBackAndReportsEveryFailureThenTheLoad) {
    const auto model = testing::read_model("classifier-384.onnx");
    observe::CaptureSink events;
    // The Windows plan on a system without DirectMl gives exactly one failure before the CPU opens
    // the model. The callback is run for one provider at a time and returns either a session or
    // the reason it could not be had.
    auto opened = open_on_plan(execution_plan_for_os("windows"), [&](ExecutionProvider provider) {
        return create_session({}, model, provider);
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->provider, ExecutionProvider::Cpu);
    ASSERT_EQ(opened->failures.size(), 1u);
    EXPECT_EQ(opened->failures[0],
              (ProviderFailure{ExecutionProvider::DirectMl, "execution provider DirectMl is unavailable"}));
    report_model_loaded("marqo-nsfw-384", opened->provider, opened->failures);
    const auto records = events.records();
    // One fallback record for the single failure, then the record of the load. The count in the
    // load's message comes from the same list of failures.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].event, "models.provider_fallback");
    EXPECT_EQ(records[0].fields.at("provider").as_text(), "directml");
    EXPECT_TRUE(records[0].fields.contains("reason")) << "sensitive text: the catalogue redacts it";
    EXPECT_EQ(records[1].event, "models.loaded");
    EXPECT_EQ(records[1].msg, "model marqo-nsfw-384 runs on cpu (1 fallbacks)");

    events.clear();
    // An empty list of failures must leave only the load's own record.
    report_model_loaded("nudenet-320n", ExecutionProvider::Cpu, {});
    ASSERT_EQ(events.count("models.provider_fallback"), 0u);
    EXPECT_EQ(events.last("models.loaded")->msg, "model nudenet-320n runs on cpu (0 fallbacks)");
}

TEST(OpenOnPlan, EveryProviderFailingGivesTheListInOrder) {
    const std::uint8_t garbage[] = {0};
    // The first two are refused because this system lacks them, and only the CPU gets as far as
    // the bytes. Its reason is therefore a failed session, not an unavailable provider.
    auto none = open_on_plan({ExecutionProvider::CoreMl, ExecutionProvider::DirectMl, ExecutionProvider::Cpu},
                             [&](ExecutionProvider p) { return create_session({}, garbage, p); });
    ASSERT_FALSE(none);
    ASSERT_EQ(none.error().size(), 3u);
    EXPECT_EQ(none.error()[0].provider, ExecutionProvider::CoreMl);
    EXPECT_EQ(none.error()[1].provider, ExecutionProvider::DirectMl);
    EXPECT_EQ(none.error()[2].provider, ExecutionProvider::Cpu);
    EXPECT_TRUE(none.error()[2].reason.starts_with("could not create session: ")) << none.error()[2].reason;
}

}  // namespace
}  // namespace tamsel::inference
