#include "tamsel/shell/startup.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::shell {
namespace {

using platform::Hive;
using platform::RegistryKind;
using platform::RegistryValue;

// The quotes belong to the stored value: the same path without them reads as RegisteredElsewhere,
// so every expectation about an enabled entry depends on them.
constexpr std::string_view k_command = "\"C:\\Program Files\\Tamsel\\tamsel-desktop.exe\"";

// Members are built in the order they are declared: the folder must exist before the registry
// takes its path, and the registry before the startup shares it. GoogleTest builds a new fixture
// for each test, so values and scripted failures do not carry over from one test to the next.
class RegistryStartupTest : public ::testing::Test {
protected:
    platform::testing::TempFolder folder;
    std::shared_ptr<platform::Registry> registry = std::make_shared<platform::Registry>(folder.path());
    RegistryStartup startup{registry, "Tamsel", std::string(k_command)};

    // The assertion ends only this helper when it fails. The calling test is marked as failed but
    // runs on.
    void put(std::string_view key, std::string_view name, RegistryValue value) {
        ASSERT_TRUE(registry->set_value(Hive::CurrentUser, key, name, value).has_value());
    }
    // An unsuccessful lookup becomes nullopt, which lets a test compare presence, kind and data in
    // a single EXPECT_EQ.
    std::optional<RegistryValue> get(std::string_view key, std::string_view name) const {
        auto value = registry->value(Hive::CurrentUser, key, name);
        if (!value) return std::nullopt;
        return *value;
    }
};

RegistryValue sz(std::string text) { return {RegistryKind::Sz, std::move(text), 0}; }
// A plain literal converts to a string only up to its first zero byte. Rows with zeros inside
// therefore pass a length, as in std::string("\x03\x00\x00\x00", 4), which keeps all four bytes.
RegistryValue binary(std::string bytes) { return {RegistryKind::Binary, std::move(bytes), 0}; }

// A nullopt in run or approval means that the value is absent for that row, which differs from a
// value that is present but empty.
struct ReadRow {
    const char* name;
    std::optional<RegistryValue> run;
    std::optional<RegistryValue> approval;
    LoginItemState expected;
};

// The rows fix an order of precedence. Without a Run value the answer is NotRegistered, whatever
// the approval says. With one, a first approval byte of 0x03 gives NeedsApproval even if the
// command is another one. Otherwise the command decides: letter case, trailing spaces and a final
// NUL are ignored, but missing quotes or an extra argument make it RegisteredElsewhere.
TEST_F(RegistryStartupTest, ReadDecidesFromTheRunValueAndTheUsersSwitch) {
    const std::string command(k_command);
    const ReadRow rows[] = {
        {.name = "nothing at all",
         .run = std::nullopt,
         .approval = std::nullopt,
         .expected = LoginItemState::NotRegistered},
        {.name = "no Run value, switched off",
         .run = std::nullopt,
         .approval = binary("\x01"),
         .expected = LoginItemState::NotRegistered},
        {.name = "exact command",
         .run = sz(command),
         .approval = std::nullopt,
         .expected = LoginItemState::Enabled},
        {.name = "other letter case and trailing spaces",
         .run = sz("\"c:\\PROGRAM FILES\\tamsel\\TAMSEL-DESKTOP.EXE\"  "),
         .approval = std::nullopt,
         .expected = LoginItemState::Enabled},
        {.name = "expandable and NUL-terminated",
         .run = RegistryValue{RegistryKind::ExpandSz, command + '\0', 0},
         .approval = std::nullopt,
         .expected = LoginItemState::Enabled},
        {.name = "same path without quotes",
         .run = sz("C:\\Program Files\\Tamsel\\tamsel-desktop.exe"),
         .approval = std::nullopt,
         .expected = LoginItemState::RegisteredElsewhere},
        {.name = "with an argument",
         .run = sz(command + " --hidden"),
         .approval = std::nullopt,
         .expected = LoginItemState::RegisteredElsewhere},
        {.name = "first byte 0x03 outranks another command",
         .run = sz("\"D:\\old\\tamsel-desktop.exe\""),
         .approval = binary(std::string("\x03\x00\x00\x00", 4)),
         .expected = LoginItemState::NeedsApproval},
        {.name = "first byte 0x02: the command decides",
         .run = sz(command),
         .approval = binary(std::string("\x02\xff", 2)),
         .expected = LoginItemState::Enabled},
        {.name = "first byte 0x02 and another command",
         .run = sz("\"D:\\old\\tamsel-desktop.exe\""),
         .approval = binary("\x02"),
         .expected = LoginItemState::RegisteredElsewhere},
        {.name = "empty approval value",
         .run = sz(command),
         .approval = binary(""),
         .expected = LoginItemState::Enabled},
    };
    // All rows use the same registry, so both values are deleted first; otherwise a row with
    // nullopt would see what an earlier row left. The results are discarded because there may be
    // nothing to delete, as in the first row.
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        (void)registry->delete_value(Hive::CurrentUser, k_run_key, "Tamsel");
        (void)registry->delete_value(Hive::CurrentUser, k_startup_approved_key, "Tamsel");
        if (row.run) put(k_run_key, "Tamsel", *row.run);
        if (row.approval) put(k_startup_approved_key, "Tamsel", *row.approval);
        const auto state = startup.read();
        // This has to be a fatal assertion: the next line dereferences the state, which holds no
        // value after a read error.
        ASSERT_TRUE(state.has_value()) << to_string(state.error());
        EXPECT_EQ(*state, row.expected);
    }
}

// A value of an unexpected kind must come back as an error and not as a state. Each of the two
// values is given the wrong kind in turn while the other keeps a kind that can be read, so both
// checks are covered separately.
TEST_F(RegistryStartupTest, ValuesOfTheWrongKindAreReadErrors) {
    const std::string invalid_data = platform::hresult_message(platform::k_hresult_invalid_data);
    // The code is carried as a signed 32-bit number. A failing HRESULT has its top bit set, so the
    // cast gives a negative number and the comparison must use the same cast.
    const StartupError expected{invalid_data, static_cast<std::int32_t>(platform::k_hresult_invalid_data),
                                StartupOperation::Read};

    put(k_run_key, "Tamsel", sz(std::string(k_command)));
    put(k_startup_approved_key, "Tamsel", sz("\x01"));
    EXPECT_EQ(startup.read().error(), expected);

    // The approval gets a binary kind again, which leaves the Dword in the Run value as the only
    // cause of the next error.
    put(k_startup_approved_key, "Tamsel", binary("\x00"));
    put(k_run_key, "Tamsel", RegistryValue{RegistryKind::Dword, {}, 1});
    EXPECT_EQ(startup.read().error(), expected);

    // The Run value is still a Dword here, yet the code that comes back is the access error: a
    // read that fails is reported as such, before the kind of the value matters.
    registry->fail_operation(platform::RegistryOperation::ReadValue, k_run_key,
                             platform::k_hresult_access_denied);
    const auto denied = startup.read();
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error().code, static_cast<std::int32_t>(platform::k_hresult_access_denied));
    EXPECT_EQ(to_string(denied.error()),
              "could not read starting with the computer: " +
                  platform::hresult_message(platform::k_hresult_access_denied));
}

// Enabling has two effects: it writes the command, and it removes the approval value that would
// otherwise keep the state at NeedsApproval.
TEST_F(RegistryStartupTest, EnableWritesTheCommandAndClearsOnlyThisProgramsSwitch) {
    const auto fresh = startup.enable();
    ASSERT_TRUE(fresh.has_value()) << to_string(fresh.error());
    EXPECT_EQ(get(k_run_key, "Tamsel"), sz(std::string(k_command)));
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);

    put(k_startup_approved_key, "Tamsel", binary("\x03"));
    // A second program's entry under the same key shows that the approval is deleted by value name
    // and that the key itself stays.
    put(k_startup_approved_key, "Other", binary("\x03"));
    ASSERT_TRUE(startup.enable().has_value());
    EXPECT_EQ(get(k_startup_approved_key, "Tamsel"), std::nullopt);
    EXPECT_EQ(get(k_startup_approved_key, "Other"), binary("\x03"));
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);
}

// Enable is not all or nothing. The Run value is there after the failed delete, so it is not
// rolled back, and the caller gets an Enable error although the registry has changed.
TEST_F(RegistryStartupTest, EnableFailingToClearTheSwitchKeepsTheRunValue) {
    put(k_startup_approved_key, "Tamsel", binary("\x01"));
    registry->fail_operation(platform::RegistryOperation::DeleteValue, k_startup_approved_key,
                             platform::k_hresult_access_denied);
    const auto enabled = startup.enable();
    ASSERT_FALSE(enabled.has_value());
    EXPECT_EQ(enabled.error().operation, StartupOperation::Enable);
    EXPECT_EQ(enabled.error().code, static_cast<std::int32_t>(platform::k_hresult_access_denied));
    EXPECT_EQ(get(k_run_key, "Tamsel"), sz(std::string(k_command)));
    // The approval byte 0x01 survived the failed delete, so the entry is registered but still
    // switched off. Only deletes were made to fail, so this read works normally.
    EXPECT_EQ(startup.read().value(), LoginItemState::NeedsApproval);
}

TEST_F(RegistryStartupTest, EnableThatCannotWriteIsAnEnableError) {
    registry->fail_operation(platform::RegistryOperation::SetValue, k_run_key,
                             platform::k_hresult_access_denied);
    const auto enabled = startup.enable();
    ASSERT_FALSE(enabled.has_value());
    // The opening words of the message come from the operation in the error, the rest from the
    // platform's text for the code. A failed write must therefore be tagged Enable to read
    // correctly.
    EXPECT_EQ(to_string(enabled.error()),
              "could not enable starting with the computer: " +
                  platform::hresult_message(platform::k_hresult_access_denied));
}

// Disabling deletes one named value and leaves the approval as it was. Without a Run value that
// approval no longer counts, so the state afterwards is NotRegistered.
TEST_F(RegistryStartupTest, DisableRemovesOnlyTheRunValue) {
    ASSERT_TRUE(startup.disable().has_value());
    // Disabling with nothing registered succeeds and must not create the hive file as a side
    // effect.
    EXPECT_FALSE(std::filesystem::exists(registry->hive_path(Hive::CurrentUser)));

    put(k_run_key, "Tamsel", sz(std::string(k_command)));
    put(k_run_key, "Other", sz("other.exe"));
    put(k_startup_approved_key, "Tamsel", binary("\x03"));
    ASSERT_TRUE(startup.disable().has_value());
    EXPECT_EQ(get(k_run_key, "Tamsel"), std::nullopt);
    EXPECT_EQ(get(k_run_key, "Other"), sz("other.exe"));
    EXPECT_EQ(get(k_startup_approved_key, "Tamsel"), binary("\x03"));
    EXPECT_EQ(startup.read().value(), LoginItemState::NotRegistered);
    // The value is already gone, so this second call shows that disabling can be repeated without
    // an error.
    ASSERT_TRUE(startup.disable().has_value());

    // The value is put back so that there is something to delete when the scripted failure
    // applies.
    put(k_run_key, "Tamsel", sz(std::string(k_command)));
    registry->fail_operation(platform::RegistryOperation::DeleteValue, k_run_key,
                             platform::k_hresult_access_denied);
    EXPECT_EQ(startup.disable().error().operation, StartupOperation::Disable);
}

// Both startups use the same registry and the same keys; only the value name keeps them apart. The
// development copy goes through a full enable and disable while the installed copy's command and
// approval must stay as they were.
TEST_F(RegistryStartupTest, ADevelopmentRunNeverTouchesTheInstalledCopysValue) {
    RegistryStartup dev(registry, "TamselDev", "\"/home/dev/tamsel/tamsel-desktop\"");
    put(k_run_key, "Tamsel", sz(std::string(k_command)));
    put(k_startup_approved_key, "Tamsel", binary("\x01"));
    // The installed copy's entry is present at this point, so NotRegistered shows that the lookup
    // goes by name and not by any entry in the key.
    EXPECT_EQ(dev.read().value(), LoginItemState::NotRegistered);
    ASSERT_TRUE(dev.enable().has_value());
    EXPECT_EQ(dev.read().value(), LoginItemState::Enabled);
    ASSERT_TRUE(dev.disable().has_value());
    EXPECT_EQ(get(k_run_key, "Tamsel"), sz(std::string(k_command)));
    EXPECT_EQ(get(k_startup_approved_key, "Tamsel"), binary("\x01"));
    EXPECT_EQ(startup.read().value(), LoginItemState::NeedsApproval);
}

TEST(StartupCommand, NamesTheProgramNormalisedAndQuoted) {
    // The "." is dropped and "bin/.." cancels out, which leaves /opt/tamsel. The program name is
    // then joined with one separator and the whole path is quoted.
    EXPECT_EQ(startup_command("/opt/tamsel/./bin/../", "tamsel-desktop"), "\"/opt/tamsel/tamsel-desktop\"");
}

TEST(LogOnlyStartup, RemembersTheChoiceAndLogsIt) {
    // The sink is not handed to the startup but still sees its events, so it is created before the
    // first change.
    observe::CaptureSink events;
    LogOnlyStartup startup;
    EXPECT_EQ(startup.read().value(), LoginItemState::NotRegistered);
    ASSERT_TRUE(startup.enable().has_value());
    EXPECT_EQ(events.last("app.startup_changed")->fields.at("change").as_text(), "log_only_enabled");
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);
    ASSERT_TRUE(startup.disable().has_value());
    EXPECT_EQ(events.last("app.startup_changed")->fields.at("change").as_text(), "log_only_disabled");
    // Several reads took place between the two changes, so a count of two also shows that reading
    // logs no change event.
    EXPECT_EQ(events.count("app.startup_changed"), 2u);
    EXPECT_EQ(startup.read().value(), LoginItemState::NotRegistered);
}

// Requests are recorded as true for enable and false for disable, before it matters whether they
// succeed. The three calls here give true, false, true, while the state stays Enabled because the
// failed disable did not alter it.
TEST(RecordingStartup, RecordsFailingRequestsToo) {
    RecordingStartup startup;
    ASSERT_TRUE(startup.enable().has_value());
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);
    startup.set_change_fails(true);
    const StartupError denied{"access denied", 5, StartupOperation::Disable};
    EXPECT_EQ(startup.disable().error(), denied);
    EXPECT_EQ(startup.enable().error().operation, StartupOperation::Enable);
    EXPECT_EQ(startup.state(), LoginItemState::Enabled);
    EXPECT_EQ(startup.requests(), (std::vector<bool>{true, false, true}));
    startup.set_read_fails(true);
    EXPECT_EQ(startup.read().error(), (StartupError{"access denied", 5, StartupOperation::Read}));
    // Reads are still set to fail, so the result below is taken from state(), which that switch
    // does not affect.
    startup.set_change_fails(false);
    ASSERT_TRUE(startup.disable().has_value());
    EXPECT_EQ(startup.state(), LoginItemState::NotRegistered);
}

// Each row sets either state, for a successful read, or code, for a read that must end in an error
// with that number.
struct ServiceReadRow {
    const char* name;
    LoginItemStatus status;
    std::optional<LoginItemState> state{};
    std::optional<std::int32_t> code{};
};

// NotFound and NotRegistered both become NotRegistered. An unknown status is an error whose 64-bit
// number is clamped to 32 bits: 7 and 2147483647 pass unchanged, while 2^33 becomes 2147483647.
// Plain truncation would turn 2^33 into 0.
TEST(ServiceStartup, ReadMapsTheServiceStatus) {
    constexpr std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
    const ServiceReadRow rows[] = {
        {.name = "enabled", .status = {LoginItemStatusKind::Enabled, 0}, .state = LoginItemState::Enabled},
        {.name = "approval",
         .status = {LoginItemStatusKind::RequiresApproval, 0},
         .state = LoginItemState::NeedsApproval},
        {.name = "not registered",
         .status = {LoginItemStatusKind::NotRegistered, 0},
         .state = LoginItemState::NotRegistered},
        {.name = "not found",
         .status = {LoginItemStatusKind::NotFound, 0},
         .state = LoginItemState::NotRegistered},
        {.name = "unknown", .status = {LoginItemStatusKind::Unknown, 7}, .code = 7},
        {.name = "unknown at the limit", .status = {LoginItemStatusKind::Unknown, max32}, .code = max32},
        {.name = "unknown beyond 32 bits",
         .status = {LoginItemStatusKind::Unknown, std::int64_t{1} << 33},
         .code = max32},
    };
    for (const ServiceReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceStartup startup(std::make_shared<ScriptedLoginItemService>(row.status));
        const auto read = startup.read();
        if (row.state) {
            EXPECT_EQ(read.value(), *row.state);
        } else {
            EXPECT_EQ(read.error(), (StartupError{std::string(k_unknown_login_item_status), row.code,
                                                  StartupOperation::Read}));
        }
    }
}

// A change asks for the status first and goes on to Register or Unregister only if the status
// requires it. An entry waiting for approval is already registered, so enabling it succeeds after
// a single Status call.
TEST(ServiceStartup, ChangesCallTheServiceOnlyWhenNeeded) {
    using enum LoginItemCall;
    auto service =
        std::make_shared<ScriptedLoginItemService>(LoginItemStatus{LoginItemStatusKind::RequiresApproval});
    ServiceStartup startup(service);
    ASSERT_TRUE(startup.enable().has_value());
    EXPECT_EQ(service->calls(), (std::vector<LoginItemCall>{Status}));

    service->set_status({LoginItemStatusKind::NotFound});
    ASSERT_TRUE(startup.disable().has_value());
    ASSERT_TRUE(startup.enable().has_value());
    EXPECT_EQ(startup.read().value(), LoginItemState::Enabled);
    ASSERT_TRUE(startup.disable().has_value());
    // The list spans all calls so far: Status from the first enable, Status from the disable that
    // had nothing to do, Status and Register from the second enable, Status from the read, and
    // Status and Unregister from the last disable.
    EXPECT_EQ(service->calls(),
              (std::vector<LoginItemCall>{Status, Status, Status, Register, Status, Status, Unregister}));
    EXPECT_EQ(startup.read().value(), LoginItemState::NotRegistered);
}

// The service's text is passed on as it is, and 2^40 is clamped to 2147483647 as for a status
// number.
TEST(ServiceStartup, FailuresCarryTheServicesTextAndClampedNumber) {
    auto service = std::make_shared<ScriptedLoginItemService>();
    ServiceStartup startup(service);
    service->set_register_error(LoginItemServiceError{"not allowed", std::int64_t{1} << 40});
    EXPECT_EQ(startup.enable().error(), (StartupError{"not allowed", std::numeric_limits<std::int32_t>::max(),
                                                      StartupOperation::Enable}));

    // Disabling reaches Unregister only for a registered entry, so the status is set to Enabled
    // before the failure is tried.
    service->set_status({LoginItemStatusKind::Enabled});
    service->set_unregister_error(LoginItemServiceError{"busy", 3});
    EXPECT_EQ(startup.disable().error(), (StartupError{"busy", 3, StartupOperation::Disable}));

    // The system did the work although it reported a failure: the status asked again decides.
    service->set_status_after_failure(LoginItemStatus{LoginItemStatusKind::NotFound});
    // The unregister error is still set. The call succeeds because the status asked for afterwards
    // is NotFound, which is the outcome that disabling wanted.
    EXPECT_TRUE(startup.disable().has_value());
}

}  // namespace
}  // namespace tamsel::shell
