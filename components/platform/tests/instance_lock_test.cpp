/*
 * Checks where an instance lock file is placed, who may hold it and when a wait for it ends, using
 * real files in temporary folders. Each call is given its own environment lookup, so the tests
 * choose the folder without changing the variables of the process. Acquire, probe and wait meet on
 * one file because they get the same name and lookup. The hold belongs to the object in the
 * acquire result, so its scope or a reset decides when the lock is free again.
 */
#include "tamsel/platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::platform {
namespace {

namespace fs = std::filesystem;

// Every other variable reads as unset, so the HOME of whoever runs the tests cannot slip into a
// result. The text is copied into the lookup, which outlives the argument.
EnvironmentLookup runtime_dir(std::string value) {
    return [value](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return value;
        return std::nullopt;
    };
}

TEST(InstanceLockFile, EveryNameStaysInsideTheRuntimeFolder) {
    // A slash becomes %2F, so "../etc/x" turns into one file name instead of a way out of the
    // folder. The percent sign is itself encoded, which keeps a name that already contains "%2F"
    // apart from one with a slash. Bytes outside ASCII are encoded one by one.
    const struct {
        std::string name, file;
    } cases[] = {
        {"app.tamsel.desktop", "app.tamsel.desktop.lock"},
        {"app.tamsel.desktop.00ff00ff00ff00ff", "app.tamsel.desktop.00ff00ff00ff00ff.lock"},
        {"../etc/x", "..%2Fetc%2Fx.lock"},
        {"a b%\xc3\xa9", "a%20b%25%C3%A9.lock"},
        {"", ".lock"},
    };
    for (const auto& c : cases) {
        const auto file = instance_lock_file(c.name, runtime_dir("/run/user/7"));
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file.value(), fs::path("/run/user/7") / c.file);
    }
    // Without a usable runtime folder the lock stays among the user's own files.
    const auto home_only = [](std::optional<std::string> runtime, std::optional<std::string> config = {}) {
        // Captured by value, since the parameters are gone once the outer lambda returns.
        return [runtime, config](const char* name) -> std::optional<std::string> {
            const std::string_view variable = name;
            if (variable == "XDG_RUNTIME_DIR") return runtime;
            if (variable == "TAMSEL_CONFIG_DIR") return config;
            if (variable == "HOME") return "/home/u";
            return std::nullopt;
        };
    };
    const fs::path fallback = fs::path("/home/u/.config/tamsel/n.lock");
    // A relative runtime folder counts as unset; it would otherwise depend on the working
    // directory.
    EXPECT_EQ(instance_lock_file("n", home_only("relative")).value(), fallback);
    EXPECT_EQ(instance_lock_file("n", home_only(std::nullopt)).value(), fallback);
    // A run on its own configuration folder writes nothing in the home for its lock.
    EXPECT_EQ(instance_lock_file("n", home_only(std::nullopt, "/srv/run-config")).value(),
              fs::path("/srv/run-config/n.lock"));
    EXPECT_EQ(instance_lock_file("n", home_only(std::nullopt, "relative")).value(), fallback);
    // With both folders usable, the runtime folder wins.
    EXPECT_EQ(instance_lock_file("n", home_only("/run/user/7", "/srv/run-config")).value(),
              fs::path("/run/user/7/n.lock"));
    const auto homeless = instance_lock_file("n", [](const char*) { return std::optional<std::string>(); });
    ASSERT_FALSE(homeless.has_value());
    EXPECT_EQ(homeless.error().code, Code::NoFolder);
    // The explicit length keeps the zero byte; built from the literal alone, the name would be a
    // valid "a".
    const auto nul = instance_lock_file(std::string("a\0b", 3), runtime_dir("/run"));
    ASSERT_FALSE(nul.has_value());
    EXPECT_EQ(nul.error().code, Code::InvalidArgument);
}

TEST(InstanceLock, IsHeldUntilDroppedAndProbedWithoutBeingCreated) {
    testing::TempFolder temp;
    // The folder "run" does not exist yet, which lets the test see that a probe leaves it missing
    // and an acquire makes it.
    const auto env = runtime_dir((temp.path() / "run").string());
    EXPECT_EQ(probe_instance_lock("app", env), LockProbe::Free);
    EXPECT_FALSE(fs::exists(temp.path() / "run"));
    {
        auto first = acquire_instance_lock("app", env);
        ASSERT_TRUE(first.has_value());
        ASSERT_EQ(first.value().state, LockState::Acquired);
        EXPECT_EQ(fs::status(temp.path() / "run").permissions() & fs::perms::all, fs::perms::owner_all);
        // Another open of the file is another holder, even in this process.
        auto second = acquire_instance_lock("app", env);
        ASSERT_TRUE(second.has_value());
        // A lock held by another is a successful result with its own state and no lock object, not
        // an error.
        EXPECT_EQ(second.value().state, LockState::HeldElsewhere);
        EXPECT_FALSE(second.value().lock.has_value());
        EXPECT_EQ(probe_instance_lock("app", env), LockProbe::Held);
    }
    // Leaving the block destroyed `first`, and that alone released the lock.
    EXPECT_EQ(probe_instance_lock("app", env), LockProbe::Free);
    auto again = acquire_instance_lock("app", env);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again.value().state, LockState::Acquired);
    EXPECT_EQ(probe_instance_lock(std::string("app\0", 4), env), LockProbe::Failed);
    // A lock file that cannot be opened for reading cannot be tested.
    EXPECT_EQ(probe_instance_lock("app", runtime_dir("/proc/self/fd/0/x")), LockProbe::Failed);
}

TEST(InstanceLock, FallsBackToTheConfigurationBaseFolder) {
    testing::TempFolder temp;
    const auto env = [home = temp.path().string()](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "HOME") return home;
        return std::nullopt;
    };
    auto taken = acquire_instance_lock("app", env);
    ASSERT_TRUE(taken.has_value()) << taken.error().message;
    EXPECT_EQ(taken.value().state, LockState::Acquired);
    EXPECT_TRUE(fs::exists(temp.path() / ".config" / "tamsel" / "app.lock"));
    EXPECT_EQ(fs::status(temp.path() / ".config" / "tamsel").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

TEST(InstanceLock, WaitEndsWhenTheHolderLetsGoOrTheTimeRunsOut) {
    testing::TempFolder temp;
    const auto env = runtime_dir(temp.path().string());
    using std::chrono::milliseconds;
    // With nobody holding the lock, even a limit of zero succeeds.
    EXPECT_TRUE(wait_instance_lock_released("app", env, milliseconds(0)));
    auto held = acquire_instance_lock("app", env);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(wait_instance_lock_released("app", env, milliseconds(30), milliseconds(5)));
    std::thread release([&] { held.value().lock.reset(); });
    // The minute is only an upper limit for a slow machine. This is an EXPECT because an early
    // return would destroy a thread not yet joined, which terminates the program.
    EXPECT_TRUE(wait_instance_lock_released("app", env, milliseconds(60'000), milliseconds(5)));
    release.join();
}

}  // namespace
}  // namespace tamsel::platform
