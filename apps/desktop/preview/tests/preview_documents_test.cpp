// The scenes as the window draws them: fragments of their documents, and the pairs of scenes that
// must differ only where their scripts differ.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tamsel/desktop/app/view_model_builder.hpp"
#include "tamsel/desktop/preview/scenes.hpp"

namespace tamsel::desktop::preview {
namespace {

using nlohmann::json;

// Built on first use and then shared by the tests. The keys are views of the scene ids, which
// point into the id table's literals, so they stay valid after the scenes themselves are gone.
const std::map<std::string_view, json>& documents() {
    static const std::map<std::string_view, json> built = [] {
        std::map<std::string_view, json> out;
        // The loop may walk a member of a temporary, because binding that member keeps the whole
        // PreviewScenes alive until the loop ends.
        for (const PreviewScene& scene : preview_scenes_from(std::nullopt).scenes)
            out.emplace(scene.id, json::parse(views::write_view_model(build_view_model(*scene.app))));
        return out;
    }();
    return built;
}

// An unknown id throws from at(), which fails the test instead of comparing against an empty
// document.
const json& document(std::string_view id) { return documents().at(id); }

// The JSON pointers at which two documents differ.
void collect_differences(const json& a, const json& b, const std::string& at, std::vector<std::string>& out) {
    if (a.is_object() && b.is_object()) {
        // A key that b lacks is compared as null, so a missing object or list is reported once at
        // its own path and not once for each member.
        for (const auto& [key, value] : a.items())
            collect_differences(value, b.contains(key) ? b.at(key) : json(), at + "/" + key, out);
        // Shared keys were compared above, so this pass adds only those that a lacks.
        for (const auto& [key, value] : b.items())
            if (!a.contains(key)) out.push_back(at + "/" + key);
    } else if (a.is_array() && b.is_array() && a.size() == b.size()) {
        // Only lists of equal length are compared item by item, giving paths such as
        // /sites/rows/0/host. Lists of different length fall through to the last branch and are
        // reported whole.
        for (std::size_t i = 0; i < a.size(); ++i)
            collect_differences(a[i], b[i], at + "/" + std::to_string(i), out);
    } else if (a != b) {
        out.push_back(at);
    }
}

// The paths come out in a fixed order, because json keeps object keys sorted. Expected lists must
// follow that order, as the comparison is between whole vectors.
std::vector<std::string> differences(std::string_view a, std::string_view b) {
    std::vector<std::string> out;
    collect_differences(document(a), document(b), "", out);
    return out;
}

TEST(PreviewDocuments, ScenesShowTheirState) {
    struct Row {
        std::string_view id;
        const char* pointer;
        const char* expected;  // JSON
    };
    // The paused rows state one fact twice: 1800 seconds less the 90 already gone leave 1710, and
    // 28 * 60 + 30 is 1710 as well.
    const Row rows[] = {
        {"status-paused-timed", "/status/remaining_secs", "1710"},
        {"status-paused-timed", "/status/detail_params/time", R"("28:30")"},
        {"status-paused-until-resumed", "/status/remaining_secs", "null"},
        {"status-paused-until-resumed", "/status/detail_params", R"({"browser":"Chrome"})"},
        {"onboarding-browser-timed-out", "/connect/phase", R"("expired")"},
        {"onboarding-browser-connecting", "/connect/phase", R"("waiting")"},
        {"browsers-other-expired", "/other_browser/steps/phase", R"("expired")"},
        {"browsers-other-connected", "/other_browser/steps/phase", R"("connected")"},
        {"settings-sites-many", "/sites/total", "23"},
        {"settings-sites-many", "/sites/expanded", "false"},
        {"settings-sites-many", "/sites/rows/0/host", R"("example.com")"},
        {"settings-sites-many", "/sites/rows/7/host", R"("chat.example.com")"},
        {"status-sites-count", "/screen/tabs/0",
         R"({"id":"status","label_key":"nav.status","selected":true})"},
        {"status-sites-count", "/sites_note", R"({"count":3})"},
        {"settings-updates-ready", "/updates/line/text_key", R"("settings.updates.ready")"},
        {"settings-updates-off", "/updates/line/text_key", R"("settings.updates.off_warning")"},
        {"settings-startup-approval", "/startup/problem", "true"},
        {"settings-startup-approval-mac", "/startup/copy/problem_key", R"("startup.problem.mac")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " " + row.pointer);
        // Both sides are parsed, so spacing and key order in the expected text do not matter. at()
        // throws on an absent path, so a row that expects null needs the field to be there.
        EXPECT_EQ(document(row.id).at(json::json_pointer(row.pointer)), json::parse(row.expected));
    }
    // Collapsed, the list shows 8 of its 23 sites, which makes rows/7 above the last one shown.
    EXPECT_EQ(document("settings-sites-many").at("/sites/rows"_json_pointer).size(), 8U);
}

TEST(PreviewDocuments, RelatedScenesDifferOnlyWhereTheirScriptsDo) {
    struct Row {
        std::string_view scene;
        std::string_view other;
        std::vector<std::string> differing;
    };
    // An empty list demands identical documents. A listed path such as /connect/steps covers
    // everything beneath it.
    const Row rows[] = {
        {"onboarding-browser-waiting", "onboarding-browser-no-default", {}},
        {"settings",
         "settings-mac",
         {"/startup/copy/body_key", "/startup/copy/description_key", "/startup/copy/name_key",
          "/startup/copy/problem_key"}},
        {"browsers-connect-chromium",
         "browsers-connect-chromium-unavailable",
         {"/connect/note_key", "/connect/steps", "/connect/store_button_key", "/connect/unavailable"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.other);
        EXPECT_EQ(differences(row.scene, row.other), row.differing);
    }
    // Holds each Mac scene to its plain twin without listing fields: whatever differs has to be a
    // string that ends in ".mac", such as "startup.problem.mac". A differing number or flag would
    // make get<std::string>() throw and fail the test.
    for (const auto& [id, doc] : documents()) {
        if (!id.ends_with(k_mac_suffix)) continue;
        SCOPED_TRACE(id);
        for (const std::string& at : differences(id.substr(0, id.size() - k_mac_suffix.size()), id))
            EXPECT_TRUE(document(id).at(json::json_pointer(at)).get<std::string>().ends_with(".mac")) << at;
    }
}

}  // namespace
}  // namespace tamsel::desktop::preview
