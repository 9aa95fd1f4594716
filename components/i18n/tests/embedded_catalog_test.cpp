// The built-in document against what the program and the page rely on: its families of keys in
// document order with their counts, the placeholders each text names, the texts that other parts
// of the program state word for word, and its layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamsel/i18n/catalog.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel_build_paths.hpp"

namespace tamsel::i18n {
namespace {

// One unbroken run of keys that share the text before their first dot, and how many keys that run
// holds.
struct Family {
    std::string_view name;
    std::size_t count;
};

// Turned round from how the test reads it: one name with the keys whose texts contain it, so a
// text with two names has its key in two rows.
struct Placeholder {
    std::string_view name;
    std::vector<std::string_view> keys;
};

// Order matters as much as the numbers, since the runs are compared with this table by index. The
// counts add up to 370, the total that the tests also state on their own, so a new key changes its
// family's count here and each 370 below.
constexpr Family k_families[] = {
    {"app", 3},         {"tray", 15},     {"app_menu", 2}, {"status", 52},   {"feedback", 8}, {"safe", 3},
    {"onboarding", 24}, {"models", 6},    {"notify", 4},   {"browser", 8},   {"nav", 4},      {"images", 4},
    {"resolver", 10},   {"settings", 41}, {"startup", 9},  {"browsers", 12}, {"other", 20},   {"connect", 27},
    {"pairing", 8},     {"installer", 1}, {"error", 2},    {"popup", 19},    {"ios", 88},
};
const Placeholder k_placeholders[] = {
    {"browser",
     {"onboarding.browser.body.default",
      "onboarding.browser.body.connected",
      "status.exposed.lead",
      "status.exposed.browser_not_responding",
      "status.action.connect",
      "browsers.untested.note",
      "connect.title",
      "connect.steps.title",
      "connect.store.step.firefox.1",
      "connect.store.step.firefox.2",
      "connect.store.step.1",
      "connect.store.step.2",
      "connect.store.note.edge",
      "connect.waiting",
      "connect.expired.firefox",
      "connect.expired.chromium",
      "connect.done",
      "connect.error.launch",
      "settings.sites.waiting_offline",
      "settings.sites.conflict",
      "settings.sites.outdated",
      "ios.status.not_seen.detail",
      "ios.status.ready.detail",
      "ios.status.works_whenever",
      "ios.status.extension_off.title",
      "ios.fault.no_browser",
      "ios.fault.browser_not_responding",
      "ios.action.open_extension_settings",
      "ios.extension.title",
      "ios.extension.body",
      "ios.settings.extension.body",
      "ios.sites.body"}},
    {"site", {"settings.sites.conflict", "popup.state.on", "popup.state.off", "popup.title.off"}},
    {"n",
     {"popup.when.minutes", "popup.when.hours", "popup.when.days", "settings.sites.count", "status.sites_off",
      "ios.activity.minutes", "ios.activity.hours", "ios.activity.days", "ios.status.paused.minutes"}},
    {"when",
     {"popup.turned_off", "popup.turned_off.host_only", "settings.sites.since", "settings.sites.since_in",
      "settings.sites.conflict_row", "settings.sites.conflict_row_in"}},
    {"domain", {"popup.turned_off.host_only"}},
    {"browsers",
     {"settings.sites.since_in", "settings.sites.conflict_row_in", "settings.sites.turning_on_in"}},
    {"percent", {"models.downloading", "ios.models.downloading"}},
    {"total", {"onboarding.progress"}},
    {"current", {"onboarding.progress"}},
    {"time", {"status.paused.remaining"}},
    {"path", {"status.details.log_hint"}},
    {"action", {"tray.fix"}},
    {"name", {"status.resolver"}},
    {"names", {"status.browsers.connected"}},
    {"first", {"settings.sites.and"}},
    {"second", {"settings.sites.and"}},
    {"size", {"ios.models.intro"}},
};

struct Quoted {
    std::string_view key;
    std::string_view text;
};

// Texts are compared before any filling in, so their placeholders appear here in braces exactly as
// the document writes them.
const Quoted k_quoted[] = {
    {"app.name", "Tamsel"},
    {"app.name.dev", "Tamsel (dev)"},
    {"tray.open", "Open Tamsel"},
    {"tray.quit", "Quit Tamsel"},
    {"tray.tooltip.protected", "Tamsel: protected"},
    {"tray.tooltip.hold_permanent",
     "Tamsel: pictures on hold, and this will not fix itself. Open Tamsel to see what to do."},
    {"error.webview.title", "Tamsel cannot open its window"},
    {"error.webview.body",
     "Tamsel needs Microsoft Edge WebView2, which is missing on this computer. Install it from Microsoft, "
     "then start "
     "Tamsel again."},
    {"app.tagline", "A cleaner, more focused internet."},
    {"tray.pause", "Pause filtering"},
    {"tray.fix", "Fix: {action}"},
    {"status.hold.title", "Pictures are on hold"},
    {"status.paused.remaining", "Filtering resumes in {time}."},
    {"status.details.log_hint", "The log is in the Tamsel folder: {path}"},
    {"status.browser.generic", "your browser"},
    {"onboarding.progress", "Step {current} of {total}"},
    {"models.downloading", "Downloading, {percent}% done"},
    {"settings.sites.and", "{first} and {second}"},
    {"other.name", "Other browser"},
    {"pairing.page.title", "Connect your browser"},
    // The tray's texts: the paused title, the resume item and the update item.
    {"status.paused", "Paused"},
    {"tray.resume", "Resume filtering"},
    {"settings.updates.restart", "Restart to update"},
};

// Reads the document from the path set by the build, not the copy inside the program. A file that
// cannot be opened gives an empty string, which the callers then reject through their size or
// layout checks.
std::string read_document() {
    // Binary mode keeps carriage returns where text mode could drop them, so the layout test sees
    // the line ends as they are on disk.
    std::ifstream in(TAMSEL_I18N_EN_JSON, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The document's keys in the order written.
std::vector<std::string> document_keys(std::string_view text) {
    json::Reader reader(text);
    std::vector<std::string> keys;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return its list.
    EXPECT_TRUE(reader.begin_object().has_value());
    while (true) {
        auto key = reader.next_member();
        // A reading error ends the walk just as the end of the object does. The list is then
        // short, and the caller's check for 370 keys shows it.
        if (!key.has_value() || !key->has_value()) break;
        keys.emplace_back(**key);
        // The value has to be stepped over before the reader can give the next member's key.
        EXPECT_TRUE(reader.skip().has_value());
    }
    return keys;
}

// Collects the names between braces, repeats included: "Step {current} of {total}" gives current
// and total. An opening brace with no closing one after it ends the search.
std::multiset<std::string> placeholders_of(std::string_view text) {
    std::multiset<std::string> names;
    // The search resumes one character after the last opening brace, not after its closing one. So
    // "{a{b}" yields both "a{b" and "b": two names from three braces, which the brace count in the
    // placeholder test turns down.
    for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open);
        if (close == std::string_view::npos) break;
        names.emplace(text.substr(open + 1, close - open - 1));
    }
    return names;
}

TEST(EmbeddedCatalog, HoldsTheFamiliesInDocumentOrder) {
    const Catalog& catalog = embedded_catalog();
    EXPECT_EQ(catalog.size(), 370u);
    const std::vector<std::string> keys = document_keys(read_document());
    // ASSERT stops the test here, since comparing families of an incomplete list would only add
    // noise.
    ASSERT_EQ(keys.size(), 370u);  // so no key is written twice
    std::vector<std::pair<std::string, std::size_t>> runs;
    for (const std::string& key : keys) {
        const std::string family = key.substr(0, key.find('.'));
        // A new run starts whenever the family differs from the one just before. A family split in
        // two by a stray key therefore gives extra runs and fails the comparison, even if its
        // total is right. A key without a dot counts as its own family.
        if (runs.empty() || runs.back().first != family) runs.emplace_back(family, 0);
        ++runs.back().second;
    }
    // Has to stop the test on a mismatch, because the loop below indexes k_families by the number
    // of runs.
    ASSERT_EQ(runs.size(), std::size(k_families));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(k_families[i].name);
        EXPECT_EQ(runs[i].first, k_families[i].name);
        EXPECT_EQ(runs[i].second, k_families[i].count);
    }
}

// Turns the table round into key to names, then walks the whole catalog, so a text with a
// placeholder that the table does not list fails as surely as one that lacks a listed name.
TEST(EmbeddedCatalog, TextsNameExactlyTheirPlaceholders) {
    std::map<std::string, std::multiset<std::string>> expected;
    for (const Placeholder& row : k_placeholders)
        for (const std::string_view key : row.keys) expected[std::string(key)].emplace(row.name);
    // The multiset then holds browser two times, matching a text that repeats it. The key is
    // already in the map, so the number of expected keys stays at 61.
    expected["connect.error.launch"].emplace("browser");  // named twice
    std::size_t with_placeholders = 0;
    for (const auto& [key, text] : embedded_catalog()) {
        SCOPED_TRACE(key);
        const auto names = placeholders_of(text);
        const auto want = expected.find(key);
        // A key absent from the table must have no placeholders at all.
        EXPECT_EQ(names, want == expected.end() ? std::multiset<std::string>{} : want->second);
        // No brace stands outside a placeholder.
        const auto braces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '{') +
                                                     std::count(text.begin(), text.end(), '}'));
        // Each name accounts for one opening and one closing brace: two names in "Step {current}
        // of {total}" need four braces. A lone brace breaks the balance.
        EXPECT_EQ(braces, 2 * names.size());
        if (!names.empty()) ++with_placeholders;
    }
    EXPECT_EQ(with_placeholders, 61u);
    // The loop visits catalog keys only, so it would miss a table row naming a key that the
    // catalog lacks. Equal totals on both sides rule that out.
    EXPECT_EQ(expected.size(), 61u);
}

TEST(EmbeddedCatalog, StatedTextsAreWordForWord) {
    const Catalog& catalog = embedded_catalog();
    for (const Quoted& row : k_quoted) {
        SCOPED_TRACE(row.key);
        // A missing key is compared as "<missing>", so it fails with a readable message and the
        // remaining rows are still checked.
        EXPECT_EQ(catalog_get(catalog, row.key).value_or("<missing>"), row.text);
    }
    // Only the marked word is pinned in these two texts; the wording around it is free to change.
    EXPECT_EQ(catalog.at("popup.state.on").find("**on**") != std::string::npos, true);
    EXPECT_EQ(catalog.at("popup.state.off").find("**off**") != std::string::npos, true);
}

TEST(EmbeddedCatalog, ItsTextsFillInFromTheirOwnPlaceholders) {
    const Catalog& catalog = embedded_catalog();
    // Ties the names in the document to the filling code: "Step {current} of {total}" with 2 and 5
    // must leave no brace behind.
    EXPECT_EQ(catalog_text_with(catalog, "onboarding.progress", {{"current", "2"}, {"total", "5"}}),
              "Step 2 of 5");
    EXPECT_EQ(catalog_text_with(catalog, "settings.sites.and", {{"first", "a"}, {"second", "b"}}), "a and b");
}

TEST(EmbeddedCatalog, IsWrittenOneMemberPerLine) {
    const std::string text = read_document();
    // The cuts below take two characters from each end, and on a shorter text the unsigned
    // subtractions would wrap round.
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(0, 2), "{\n");
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
    // What remains is the member lines alone. The last one keeps its line feed, so getline yields
    // no empty line after it.
    std::istringstream lines(text.substr(2, text.size() - 4));
    std::size_t members = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        // Exactly two spaces of indent, then the key's opening quote.
        EXPECT_EQ(line.substr(0, 3), "  \"");
        // Every line but the last ends in a comma. With 368 lines counted, 369 < 370 asks for one;
        // with 369 counted, 370 < 370 is false and the line must end without it.
        EXPECT_EQ(line.back() == ',', members + 1 < 370);
        ++members;
    }
    EXPECT_EQ(members, 370u);
}

TEST(EmbeddedCatalog, IsParsedOnceAndShared) {
    // Compares addresses, not contents: both calls have to return the same object.
    EXPECT_EQ(&embedded_catalog(), &embedded_catalog());
    // The catalog built into the program must equal a fresh parse of the file on disk, so a stale
    // embedded copy fails here.
    EXPECT_EQ(embedded_catalog(), parse_catalog(read_document()).value());
}

}  // namespace
}  // namespace tamsel::i18n
