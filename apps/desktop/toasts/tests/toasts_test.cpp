/*
 * Checks the notifier, the toast document, the logging backend and the registration at start,
 * mostly by comparing captured events with their exact text. The notifier tests run against a
 * backend with scripted outcomes, so each outcome can be forced without a real notification
 * system. The registration tests use a registry and folders below a temporary folder, and tell
 * which backend was chosen by its dynamic type. A CaptureSink is created before the calls whose
 * events it should hold.
 */
#include "tamsel/desktop/toasts/toasts.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tamsel/icon/render.hpp"
#include "tamsel/json/writer.hpp"
#include "tamsel/observe/testing.hpp"
#include "tamsel/platform/registry.hpp"
#include "tamsel/platform/testing/temp_folder.hpp"

namespace tamsel::desktop {
namespace {

using platform::Hive;

// Answers the outcomes it was given, in order, and records what it was asked.
class ScriptedToasts final : public ToastBackend {
public:
    explicit ScriptedToasts(std::deque<ToastOutcome> outcomes) : m_outcomes(std::move(outcomes)) {}
    // Each call uses up one outcome, so a test must script at least as many as the shows it
    // causes; front() on an empty deque is undefined.
    ToastOutcome show(const ToastRequest& request) override {
        requests.push_back(request);
        auto next = m_outcomes.front();
        m_outcomes.pop_front();
        return next;
    }
    void withdraw() override { ++withdrawals; }

    std::vector<ToastRequest> requests;
    int withdrawals = 0;

private:
    std::deque<ToastOutcome> m_outcomes;
};

// `backend` points at the object that `notifier` owns, so it is valid only as long as the notifier
// keeps that backend.
struct Scripted {
    Notifier notifier;
    ScriptedToasts* backend;
};

Scripted scripted(std::deque<ToastOutcome> outcomes) {
    auto backend = std::make_unique<ScriptedToasts>(std::move(outcomes));
    // Taken before the move: ownership passes to the Notifier, but the object stays at the same
    // address, so the test can still read its records.
    auto* raw = backend.get();
    return {Notifier{std::move(backend), &i18n::embedded_catalog()}, raw};
}

// Gives one "event message" string per matching record, in the order of the records. The default
// prefix keeps events of other areas out of the comparison.
std::vector<std::string> messages(const observe::CaptureSink& events, std::string_view prefix = "notify.") {
    std::vector<std::string> out;
    for (const auto& record : events.records()) {
        if (record.event.starts_with(prefix)) {
            out.push_back(record.event + " " + record.msg);
        }
    }
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing logo fails the comparison
// and does not throw.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Each row lists its calls with the outcome the backend answers. The row with three suppressions
// expects one event, carrying the first reason, although the second call has a different one.
TEST(Notifier, OutcomeRows) {
    using O = ToastOutcome;
    struct Row {
        std::string_view name;
        std::vector<std::pair<bool, ToastOutcome>> calls;  // exposed, outcome
        std::vector<std::string> events;
        bool shown_after;
    };
    const std::vector<Row> rows{
        {"shown on hold", {{false, O::shown()}}, {"notify.toast toast shown kind=on_hold"}, true},
        {"shown not protected", {{true, O::shown()}}, {"notify.toast toast shown kind=not_protected"}, true},
        {"suppressed once, then silent",
         {{false, O::suppressed(SuppressReason::DisabledByUser)},
          {true, O::suppressed(SuppressReason::DisabledByPolicy)},
          {false, O::suppressed(SuppressReason::DisabledByUser)}},
         {"notify.suppressed not shown, notifications are unavailable: disabled_by_user"},
         false},
        {"policy",
         {{false, O::suppressed(SuppressReason::DisabledByPolicy)}},
         {"notify.suppressed not shown, notifications are unavailable: disabled_by_policy"},
         false},
        {"failed", {{true, O::failed()}}, {"notify.failed toast dispatch failed: toast/not_shown"}, false},
        {"shown then failed clears shown",
         {{false, O::shown()}, {false, O::failed()}},
         {"notify.toast toast shown kind=on_hold", "notify.failed toast dispatch failed: toast/not_shown"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::deque<ToastOutcome> outcomes;
        for (const auto& call : row.calls) {
            outcomes.push_back(call.second);
        }
        // A new notifier and sink for each row keep the once-only suppression flag and the
        // captured events from leaking into the next row.
        auto [notifier, backend] = scripted(outcomes);
        observe::CaptureSink events;
        for (const auto& call : row.calls) {
            notify_status(notifier, call.first);
        }
        EXPECT_EQ(messages(events), row.events);
        EXPECT_EQ(notifier.shown, row.shown_after);
    }
}

TEST(Notifier, RequestTextsFromTheCatalog) {
    const i18n::Catalog catalog{{"notify.hold.title", "H"},
                                {"notify.hold.body", "h body"},
                                {"notify.exposed.title", "E"},
                                {"notify.exposed.body", "e body"}};
    auto [notifier, backend] = scripted({ToastOutcome::shown(), ToastOutcome::shown()});
    // Replaces the embedded catalog, so the test does not depend on the program's real wording.
    // The catalog is declared before the notifier and so outlives the pointer to it.
    notifier.catalog = &catalog;
    notify_status(notifier, false);
    notify_status(notifier, true);
    EXPECT_EQ(backend->requests, (std::vector<ToastRequest>{{"H", "h body", false}, {"E", "e body", true}}));
}

TEST(Notifier, WithdrawsOnlyAShownToast) {
    auto [notifier, backend] =
        scripted({ToastOutcome::shown(), ToastOutcome::suppressed(SuppressReason::Unsupported)});
    // Nothing has been shown yet, so this must not reach the backend.
    withdraw_toast(notifier);
    EXPECT_EQ(backend->withdrawals, 0);

    // Shown, then dismissed by the person (the notifier is not told): still withdrawn, once.
    notify_status(notifier, false);
    // The first call clears the shown flag, so the second stops in the notifier and the count
    // stays at 1.
    withdraw_toast(notifier);
    withdraw_toast(notifier);
    EXPECT_EQ(backend->withdrawals, 1);

    notify_status(notifier, false);  // suppressed
    // The suppressed outcome left the flag false, so the count does not move to 2.
    withdraw_toast(notifier);
    EXPECT_EQ(backend->withdrawals, 1);
}

// Covers the five characters that are escaped, & < > " and ', while the braces must pass through
// unchanged.
TEST(ToastXml, EscapesEveryMarkupCharacter) {
    const ToastRequest request{"Fish & <chips>", "say \"hi\" it's {body}", false};
    EXPECT_EQ(toast_xml(request),
              "<toast launch=\"open\"><visual><binding template=\"ToastGeneric\">"
              "<text>Fish &amp; &lt;chips&gt;</text><text>say &quot;hi&quot; it&apos;s {body}</text>"
              "</binding></visual><audio silent=\"true\"/></toast>");
}

// The answer is Suppressed and not Shown, which keeps a notifier using this backend from asking it
// to withdraw.
TEST(LoggedToasts, LogsAndAnswersUnsupported) {
    observe::CaptureSink events;
    LoggedToasts logged;
    EXPECT_EQ(logged.show({"t", "b", true}), ToastOutcome::suppressed(SuppressReason::Unsupported));
    logged.withdraw();
    EXPECT_EQ(messages(events),
              (std::vector<std::string>{
                  "notify.logged no system notifications here; would have shown kind=not_protected",
                  "notify.withdrawn toast withdrawn"}));
}

// The backend that register_toasts hands back once the identity is registered: it shows every
// toast and runs the activation it was made with when the test clicks it.
class MadeToasts final : public ToastBackend {
public:
    explicit MadeToasts(std::function<void()> on_activate) : m_on_activate(std::move(on_activate)) {}
    ToastOutcome show(const ToastRequest&) override { return ToastOutcome::shown(); }
    void withdraw() override {}
    void click() { m_on_activate(); }

private:
    std::function<void()> m_on_activate;
};

// Runs the registry overload of register_toasts and records which id the factory was given and how
// often the activation ran. The activation captures the fixture, so a returned backend must not be
// clicked after the fixture is gone.
class RegisterToasts : public testing::Test {
protected:
    RegisterToasts() : registry(std::make_shared<platform::Registry>(temp.path() / "registry")) {}
    std::unique_ptr<ToastBackend> run(const std::filesystem::path& folder) {
        // The writer is a temporary that lives until this return expression is complete, which is
        // long enough because it is used only during the call.
        return register_toasts(
            folder, ToastIdentity{"Tamsel.Desktop", "Tamsel"}, [this] { ++activations; },
            *shell::registry_writer(registry),
            [&](const std::string& id, std::function<void()> on_activate) {
                made_for = id;
                return std::make_unique<MadeToasts>(std::move(on_activate));
            });
    }
    // A value that was not written reads as nullopt, which lets a test tell a missing IconUri from
    // an empty one.
    std::optional<std::string> value(std::string_view name) {
        auto read =
            registry->value(Hive::CurrentUser, "Software\\Classes\\AppUserModelId\\Tamsel.Desktop", name);
        return read ? std::optional(read->data) : std::nullopt;
    }
    // Must stay declared before `registry`: members are initialised in this order, and the
    // constructor builds the registry from temp.path().
    platform::testing::TempFolder temp;
    std::shared_ptr<platform::Registry> registry;
    int activations = 0;
    std::string made_for;
};

TEST_F(RegisterToasts, WritesTheLogoAndTheIdentity) {
    observe::CaptureSink events;
    const auto folder = temp.path() / "config";
    // The config folder does not exist yet, so this also covers its creation by the logo step.
    auto backend = run(folder);
    ASSERT_NE(dynamic_cast<MadeToasts*>(backend.get()), nullptr);
    EXPECT_EQ(made_for, "Tamsel.Desktop");

    const auto logo = folder / "toast-icon.png";
    const auto png = read_file(logo);
    const auto expected = icon::render_png(true, true, 64).value();
    EXPECT_EQ(png, std::string(expected.begin(), expected.end()));
    // Guards the two substr calls below. A PNG starts with an 8-byte signature and a 4-byte
    // length, so the chunk name is at 12, the width at 16 and the height at 20, ending at byte 24.
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    // The sizes are big-endian, 0x40 being 64. The explicit length 8 is needed because the literal
    // starts with a zero byte and would otherwise end there.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x40\0\0\0\x40", 8));  // 64 x 64

    EXPECT_EQ(value("DisplayName"), "Tamsel");
    EXPECT_EQ(value("IconUri"), logo.string());
    EXPECT_TRUE(messages(events).empty());

    EXPECT_EQ(backend->show({"t", "b", false}), ToastOutcome::shown());
    // Shows that the callback given to register_toasts arrives at the made backend and still works
    // after the moves on the way.
    dynamic_cast<MadeToasts&>(*backend).click();
    EXPECT_EQ(activations, 1);
}

TEST_F(RegisterToasts, ALogoThatCannotBeWrittenLeavesToastsWithoutOne) {
    // A regular file where the folder should be makes both the folder creation and the opening of
    // the logo below it fail.
    std::ofstream(temp.path() / "blocked") << "a file, not a folder";
    observe::CaptureSink events;
    auto backend = run(temp.path() / "blocked");
    EXPECT_EQ(events.count("notify.logo_failed"), 1u);
    EXPECT_EQ(events.count("notify.registration_failed"), 0u);
    // The registration still went through, only without IconUri, and the platform backend is used.
    EXPECT_EQ(value("DisplayName"), "Tamsel");
    EXPECT_EQ(value("IconUri"), std::nullopt);
    EXPECT_NE(dynamic_cast<MadeToasts*>(backend.get()), nullptr);
}

TEST_F(RegisterToasts, AFailedRegistryWriteGivesLoggedToasts) {
    // DisplayName is the first value set under this key, so it is the one named in the expected
    // message.
    registry->fail_operation(platform::RegistryOperation::SetValue,
                             "Software\\Classes\\AppUserModelId\\Tamsel.Desktop",
                             platform::k_hresult_access_denied);
    observe::CaptureSink events;
    auto backend = run(temp.path() / "config");
    ASSERT_NE(dynamic_cast<LoggedToasts*>(backend.get()), nullptr);
    // An empty id shows that the factory was not called after the failed registration.
    EXPECT_TRUE(made_for.empty());
    const auto failed = events.last("notify.registration_failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->msg,
              "toasts are off: \"toast_identity/register_failed: could not write the registry value "
              "`DisplayName`: " +
                  platform::hresult_message(platform::k_hresult_access_denied) + "\"");
}

}  // namespace
}  // namespace tamsel::desktop
