/*
 * Pins the exact JSON text that write_view_model produces. Each test starts from bare_model, whose
 * full text is fixed in k_bare_text, and changes some members of it. A table then checks filled
 * members one at a time, a second table checks string escaping, and RandomModel feeds seeded
 * random shapes and bytes to check that the result parses with its keys in order. A change to the
 * key order or to a member's spelling has to be made in the expected texts here as well.
 */
#include "tamsel/views/view_model.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace tamsel::views {
namespace {

// A main screen with one tab and every optional member absent.
ViewModel bare_model() {
    // Members not set here keep their defaults, and k_bare_text pins those too: resume_enabled is
    // false and the lists are empty. The one-letter keys merely keep the expected text short.
    ViewModel m;
    m.screen = MainScreen{{{MainTab::Status, "nav.status", true}}};
    m.status.kind = StatusKind::Protected;
    m.status.tone = Tone::Success;
    m.status.title_key = "t";
    m.status.detail_key = "d";
    m.pause.heading_key = "h";
    m.pause.resume_key = "r";
    m.models.text_key = "m";
    return m;
}

// The whole document without any spaces. Absent optional members are null, while empty lists and
// maps are [] and {}, so a reader finds every key in every document. The adjacent literals join
// with nothing between them, so each piece has to end or begin with its own comma.
constexpr std::string_view k_bare_text =
    R"({"screen":{"kind":"main","tabs":[{"id":"status","label_key":"nav.status","selected":true}]},)"
    R"("status":{"kind":"protected","tone":"success","title_key":"t","lead_key":null,"detail_key":"d",)"
    R"("detail_params":{},"note_key":null,"auto_key":null,"reason_code":null,"primary":null,)"
    R"("details_text":null,"notice_key":null,"remaining_secs":null},)"
    R"("pause":{"paused":false,"heading_key":"h","options":[],"resume_key":"r","resume_enabled":false},)"
    R"("undecided_images":[],"startup":null,"updates":null,"sites":null,"sites_note":null,"resolvers":[],)"
    R"("models":{"kind":"not_started","percent":null,"text_key":"m","text_params":{},"can_retry":false},)"
    R"("browsers":[],"connect":null,"browsers_lead":null,"browsers_split":null,"rescan_key":null,)"
    R"("other_browser":null})";

// A plain string comparison, so key order and spacing count as much as the values.
TEST(WriteViewModel, WritesEveryAbsentMemberAsNull) {
    EXPECT_EQ(write_view_model(bare_model()), k_bare_text);
}

// The text of one top-level member, cut from the whole document.
std::string member_text(const std::string& document, std::string_view name) {
    // ordered_json keeps keys in document order. The default json type sorts them, which would
    // hide a wrong order inside the member. dump() without arguments writes compact text, the form
    // the expected texts use.
    const auto parsed = nlohmann::ordered_json::parse(document);
    return parsed.at(std::string(name)).dump();
}

TEST(WriteViewModel, WritesEachMemberInItsOrder) {
    struct Row {
        const char* name;
        // The lambdas capture nothing, so they convert to a plain function pointer.
        void (*fill)(ViewModel&);
        std::string_view member;
        std::string_view text;
    };
    const Row rows[] = {
        {"onboarding screen",
         [](ViewModel& m) {
             // The parameters are filled as total, current but expected as current, total, because
             // Params yields its keys in sorted order. The position and total of the view are
             // numbers, while the same values inside body_params are strings.
             m.screen = OnboardingView{OnboardingStep::Resolver,           3,    6,     "title", "body",
                                       {{"total", "6"}, {"current", "3"}}, true, false, false,   "blocked"};
         },
         "screen",
         R"({"kind":"onboarding","step":"resolver","position":3,"total":6,"title_key":"title","body_key":"body",)"
         R"("body_params":{"current":"3","total":"6"},"can_go_back":true,"can_continue":false,"is_last":false,)"
         R"("blocked_key":"blocked"})"},
        {"status filled",
         [](ViewModel& m) {
             // The final 0 is a present value and must be written as 0. A writer that tested the
             // value instead of its presence would give null here. label_params again come out
             // sorted, a before b.
             m.status = {StatusKind::OnHold,
                         Tone::Warning,
                         "t",
                         "lead",
                         "d",
                         {{"n", "1"}},
                         "note",
                         "auto",
                         "reason",
                         StatusAction{"try_again", "label", {{"b", "2"}, {"a", "1"}}},
                         "details",
                         "notice",
                         0};
         },
         "status",
         R"({"kind":"on_hold","tone":"warning","title_key":"t","lead_key":"lead","detail_key":"d",)"
         R"("detail_params":{"n":"1"},"note_key":"note","auto_key":"auto","reason_code":"reason",)"
         R"("primary":{"id":"try_again","label_key":"label","label_params":{"a":"1","b":"2"}},)"
         R"("details_text":"details","notice_key":"notice","remaining_secs":0})"},
        {"pause options",
         [](ViewModel& m) {
             // The ids are fixed spellings that do not follow from the enumerator names:
             // FiveMinutes is written as 5m, UntilResumed as until_resumed.
             m.pause = {
                 true,
                 "h",
                 {{PauseDuration::FiveMinutes, "p5", true}, {PauseDuration::UntilResumed, "pu", false}},
                 "r",
                 true};
         },
         "pause",
         R"({"paused":true,"heading_key":"h","options":[{"id":"5m","label_key":"p5","enabled":true},)"
         R"({"id":"until_resumed","label_key":"pu","enabled":false}],"resume_key":"r","resume_enabled":true})"},
        {"option rows keep their order",
         [](ViewModel& m) {
             // Lists keep the order of the model and, unlike Params, are not sorted. This id is
             // written with a hyphen, adguard-family, where the other enum texts in this table use
             // underscores.
             m.resolvers = {{ResolverChoice::Off, "n", "d", false},
                            {ResolverChoice::AdguardFamily, "n2", "d2", true}};
         },
         "resolvers",
         R"([{"id":"off","name_key":"n","description_key":"d","selected":false},)"
         R"({"id":"adguard-family","name_key":"n2","description_key":"d2","selected":true}])"},
        {"startup",
         [](ViewModel& m) {
             m.startup = StartupView{true, false, {"n", "d", "b", "p"}};
         },
         "startup",
         R"({"on":true,"problem":false,"copy":{"name_key":"n","description_key":"d","body_key":"b","problem_key":"p"}})"},
        {"updates with a line",
         [](ViewModel& m) {
             // The line and its action are both optional. Here both are present, so the action is
             // a nested object with its intent written as text.
             m.updates =
                 UpdatesView{{{UpdateMode::Ask, "n", "d", true}},
                             UpdateLine{"l", UpdateAction{"a", UpdateActionIntent::OpenDownloadPage}}};
         },
         "updates",
         R"({"modes":[{"id":"ask","name_key":"n","description_key":"d","selected":true}],)"
         R"("line":{"text_key":"l","action":{"label_key":"a","intent":"open_download_page"}}})"},
        {"updates without an action",
         [](ViewModel& m) {
             // The line is present but has no action, so null stands one level deeper than in the
             // bare model, where updates itself is null. The empty modes list stays [].
             m.updates = UpdatesView{{}, UpdateLine{"l", std::nullopt}};
         },
         "updates", R"({"modes":[],"line":{"text_key":"l","action":null}})"},
        {"sites",
         [](ViewModel& m) {
             // 18446744073709551615 is the largest 64-bit unsigned value. It must come out digit
             // for digit, which fails if the number passes through a double or a signed type. The
             // second row shows an empty browsers list as [] beside an absent when as null.
             m.sites = SitesView{
                 {{"host:a.b",
                   "a.b",
                   SiteState::Conflict,
                   "k",
                   {},
                   {"Firefox", "Zen"},
                   SiteWhen{18446744073709551615ULL, WhenKind::Time}},
                  {"domain:c", "c", SiteState::Waiting, "w", {{"browser", "Zen"}}, {}, std::nullopt}},
                 9,
                 false,
                 {{"n", {{"site", "a.b"}}}},
                 {}};
             // Set together with sites to show that the note goes into its own top-level member:
             // the expected text of sites has no trace of it.
             m.sites_note = SitesNote{9};
         },
         "sites",
         R"({"rows":[{"id":"host:a.b","host":"a.b","state":"conflict","detail_key":"k","detail_params":{},)"
         R"("browsers":["Firefox","Zen"],"when":{"secs":18446744073709551615,"kind":"time"}},)"
         R"({"id":"domain:c","host":"c","state":"waiting","detail_key":"w","detail_params":{"browser":"Zen"},)"
         R"("browsers":[],"when":null}],"total":9,"expanded":false,"notes":[{"copy_key":"n","params":{"site":"a.b"}}],)"
         R"("outdated":[]})"},
        {"sites note", [](ViewModel& m) { m.sites_note = SitesNote{2}; }, "sites_note", R"({"count":2})"},
        {"percent 100",
         [](ViewModel& m) {
             // The percent member is a bare number, while the p parameter with the same value is a
             // quoted string.
             m.models = {ModelsState::Downloading, 100, "k", {{"p", "100"}}, true};
         },
         "models",
         R"({"kind":"downloading","percent":100,"text_key":"k","text_params":{"p":"100"},"can_retry":true})"},
        {"browser row",
         [](ViewModel& m) {
             m.browsers = {{"zen",
                            "Zen",
                            ConnectionState::SiteAccessMissing,
                            "s",
                            {"n1", "n2"},
                            true,
                            false,
                            true,
                            true}};
         },
         "browsers",
         R"([{"id":"zen","name":"Zen","state":"site_access_missing","state_key":"s","notices":["n1","n2"],)"
         R"("can_connect":true,"selected":false,"is_default":true,"untested":true}])"},
        {"connect card",
         [](ViewModel& m) {
             // Present and absent key texts stand side by side: note_key and error_key are null,
             // store_button_key and phase_key are filled. A writer that mixed up neighbours would
             // show here.
             m.connect = ConnectView{"zen",   "Zen",        {"s1"}, std::nullopt,
                                     "store", false,        true,   ConnectPhase::Expired,
                                     "phase", std::nullopt, true};
         },
         "connect",
         R"({"browser_id":"zen","browser_name":"Zen","steps":["s1"],"note_key":null,"store_button_key":"store",)"
         R"("unavailable":false,"untested":true,"phase":"expired","phase_key":"phase","error_key":null,"can_pair":true})"},
        {"split 0", [](ViewModel& m) { m.browsers_split = 0; }, "browsers_split", "0"},
        {"split 255", [](ViewModel& m) { m.browsers_split = 255; }, "browsers_split", "255"},
        {"lead", [](ViewModel& m) { m.browsers_lead = "zen"; }, "browsers_lead", R"("zen")"},
        {"rescan", [](ViewModel& m) { m.rescan_key = "browsers.rescan.same"; }, "rescan_key",
         R"("browsers.rescan.same")"},
        {"other browser steps",
         [](ViewModel& m) {
             // The second step has no address and still writes the key with null, so all entries
             // in steps have the same shape.
             m.other_browser = OtherBrowserView{
                 OtherStage::Steps,
                 {{BrowserEngine::Chromium, "c", "cd", false}, {BrowserEngine::Gecko, "g", "gd", true}},
                 true,
                 OtherStepsView{"intro",
                                {{"store", "https://x/"}, {"pair", std::nullopt}},
                                ConnectPhase::Waiting,
                                "w",
                                "e",
                                false}};
         },
         "other_browser",
         R"({"stage":"steps","engines":[{"id":"chromium","name_key":"c","description_key":"cd","selected":false},)"
         R"({"id":"gecko","name_key":"g","description_key":"gd","selected":true}],"can_continue":true,)"
         R"("steps":{"intro_key":"intro","steps":[{"key":"store","address":"https://x/"},{"key":"pair","address":null}],)"
         R"("phase":"waiting","phase_key":"w","error_key":"e","can_renew":false}})"},
    };
    // Each case starts from a fresh bare model, so nothing that one fill sets can reach the next
    // case.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewModel m = bare_model();
        row.fill(m);
        const std::string text = write_view_model(m);
        // Looks the member up at the top level. The text search below could not tell levels apart:
        // browsers, for example, is also a key inside each row of sites.
        EXPECT_EQ(member_text(text, row.member), row.text);
        // The member stands in the document exactly as written, not only after a reparse.
        EXPECT_NE(text.find("\"" + std::string(row.member) + "\":" + std::string(row.text)),
                  std::string::npos);
    }
}

// Only the quotation mark, the backslash and the control characters below U+0020 are escaped, with
// the short forms where JSON has them and lower-case hex otherwise. U+007F and everything above it
// stays raw UTF-8.
TEST(WriteViewModel, EscapesTextsAsJsonRequiresAndNoFurther) {
    struct Row {
        const char* name;
        std::string text;
        std::string written;
    };
    // Bytes that are not valid UTF-8 become U+FFFD, the bytes EF BF BD, one for each bad byte: the
    // cut sequence E2 80 gives two of them. The literals with \xFF and \xBD are split before the b
    // because it would otherwise count as another hex digit.
    const Row rows[] = {
        {"line feed", "a\nb", R"("a\nb")"},
        {"quotation mark and reverse solidus", "a\"b\\", R"("a\"b\\")"},
        {"tab", "\t", R"("\t")"},
        {"the other short escapes", "\b\f\r", R"("\b\f\r")"},
        {"U+0001", "\x01", R"("\u0001")"},
        {"U+001F", "\x1F", R"("\u001f")"},
        {"U+007F raw", "\x7F", "\"\x7F\""},
        {"U+00E9 raw", "\xC3\xA9", "\"\xC3\xA9\""},
        {"U+2028 raw", "\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
        {"U+2029 raw", "\xE2\x80\xA9", "\"\xE2\x80\xA9\""},
        {"solidus raw", "</script>", R"("</script>")"},
        {"a bad byte",
         "a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"a cut sequence", "\xE2\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ViewModel m = bare_model();
        // The same text goes to three places: a value inside a list, a top-level optional member,
        // and both key and value of a parameter. Keys need the same escaping as values.
        m.browsers = {{"id", row.text, ConnectionState::NotConnected, "k", {}, false, false, false, false}};
        m.rescan_key = row.text;
        m.status.detail_params = {{row.text, row.text}};
        const std::string text = write_view_model(m);
        EXPECT_NE(text.find("\"name\":" + row.written), std::string::npos) << text;
        EXPECT_NE(text.find("\"rescan_key\":" + row.written), std::string::npos);
        EXPECT_NE(text.find("\"detail_params\":{" + row.written + ":" + row.written + "}"),
                  std::string::npos);
        // The searches above look at three spots only. This checks the whole text, and the parser
        // also rejects invalid UTF-8.
        EXPECT_TRUE(nlohmann::json::accept(text));
    }
}

// Random models of every shape and random byte strings: the text always parses, and its members
// come in the declared order.
class RandomModel {
public:
    // The seed fixes the whole model, so a seed number printed by a failing run builds the same
    // model again.
    explicit RandomModel(unsigned seed) : m_rng(seed) {}

    // Every value comes from one generator in sequence. Adding, removing or moving a draw changes
    // all that follow it, so a seed noted before such an edit then gives another model.
    ViewModel make() {
        ViewModel m = bare_model();
        if (chance()) {
            m.screen = OnboardingView{OnboardingStep::Ready,
                                      small(),
                                      small(),
                                      text(),
                                      text(),
                                      params(),
                                      chance(),
                                      chance(),
                                      chance(),
                                      maybe_text()};
        } else {
            MainScreen main;
            // n is drawn once, in the loop's first clause. With count() in the condition, the
            // limit would change on every pass.
            for (int i = 0, n = count(); i < n; ++i)
                main.tabs.push_back({MainTab::Browsers, text(), chance()});
            m.screen = main;
        }
        m.status.title_key = text();
        m.status.lead_key = maybe_text();
        m.status.detail_params = params();
        if (chance()) m.status.primary = StatusAction{text(), text(), params()};
        // Takes a full 64-bit draw, so very large second counts are written too.
        if (chance()) m.status.remaining_secs = m_rng();
        for (int i = 0, n = count(); i < n; ++i)
            m.undecided_images.push_back({UndecidedImagesChoice::Hide, text(), text(), chance()});
        if (chance()) m.startup = StartupView{chance(), chance(), {text(), text(), text(), text()}};
        if (chance()) m.updates = UpdatesView{{{UpdateMode::Off, text(), text(), true}}, std::nullopt};
        if (chance()) {
            SitesView s;
            for (int i = 0, n = count(); i < n; ++i)
                s.rows.push_back(
                    {text(),
                     text(),
                     SiteState::Off,
                     text(),
                     params(),
                     {text(), text()},
                     chance() ? std::optional<SiteWhen>(SiteWhen{m_rng(), WhenKind::Date}) : std::nullopt});
            s.notes.push_back({text(), params()});
            m.sites = s;
            // The note is set only together with the section, and its count matches the rows just
            // made, which may be 0.
            m.sites_note = SitesNote{s.rows.size()};
        }
        // small() gives 0 to 255, so percentages above 100 occur. The test asks only that such a
        // model still gives valid JSON.
        m.models.percent = chance() ? std::optional<std::uint8_t>(small()) : std::nullopt;
        for (int i = 0, n = count(); i < n; ++i)
            m.browsers.push_back({text(),
                                  text(),
                                  ConnectionState::Connected,
                                  text(),
                                  {text()},
                                  chance(),
                                  chance(),
                                  chance(),
                                  chance()});
        if (chance())
            m.connect = ConnectView{text(),       text(),       {text()}, maybe_text(),
                                    maybe_text(), chance(),     chance(), ConnectPhase::Waiting,
                                    maybe_text(), maybe_text(), chance()};
        m.browsers_lead = maybe_text();
        if (chance()) m.browsers_split = small();
        m.rescan_key = maybe_text();
        // The Choose stage comes with filled-in steps here: members are combined freely, without
        // regard to which of them go together on screen.
        if (chance())
            m.other_browser = OtherBrowserView{OtherStage::Choose,
                                               {{BrowserEngine::Gecko, text(), text(), true}},
                                               chance(),
                                               OtherStepsView{text(),
                                                              {{text(), maybe_text()}},
                                                              ConnectPhase::Connected,
                                                              maybe_text(),
                                                              maybe_text(),
                                                              chance()}};
        return m;
    }

private:
    bool chance() { return m_rng() % 2 == 0; }
    // From 0 to 3, so empty lists come up in about a quarter of the draws.
    int count() { return static_cast<int>(m_rng() % 4); }
    std::uint8_t small() { return static_cast<std::uint8_t>(m_rng()); }
    // Between 0 and 11 bytes of any value, so NUL, quotation marks, control characters and broken
    // UTF-8 all turn up in keys and values.
    std::string text() {
        std::string s(m_rng() % 12, '\0');
        for (char& c : s) c = static_cast<char>(m_rng());
        return s;
    }
    std::optional<std::string> maybe_text() {
        return chance() ? std::optional<std::string>(text()) : std::nullopt;
    }
    Params params() {
        Params p;
        // Assignment evaluates its right side first, so the value is drawn before the key. If a
        // key repeats, the later value replaces the earlier one, and the map ends up smaller than
        // n.
        for (int i = 0, n = count(); i < n; ++i) p[text()] = text();
        return p;
    }
    std::mt19937_64 m_rng;
};

TEST(WriteViewModel, RandomModelsGiveJsonInTheDeclaredOrder) {
    // The order is spelled out by hand, apart from the writer, so moving a member there fails here
    // until this list is changed too.
    const std::vector<std::string> order = {
        "screen",        "status",         "pause",      "undecided_images", "startup",  "updates",
        "sites",         "sites_note",     "resolvers",  "models",           "browsers", "connect",
        "browsers_lead", "browsers_split", "rescan_key", "other_browser"};
    const std::vector<std::string> status_order = {
        "kind",     "tone",        "title_key", "lead_key",     "detail_key", "detail_params", "note_key",
        "auto_key", "reason_code", "primary",   "details_text", "notice_key", "remaining_secs"};
    // Returns the keys in document order, which works because the parsed type is ordered_json.
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> out;
        for (const auto& item : object.items()) out.push_back(item.key());
        return out;
    };
    for (unsigned seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        const ViewModel model = RandomModel(seed).make();
        const std::string text = write_view_model(model);
        // Declared outside the assertion because ASSERT_NO_THROW puts its statement in a block of
        // its own, and the checks below need the value.
        nlohmann::ordered_json parsed;
        // A text that does not parse ends the test at that seed, while the EXPECT checks below let
        // the remaining seeds run.
        ASSERT_NO_THROW(parsed = nlohmann::ordered_json::parse(text));
        EXPECT_EQ(keys(parsed), order);
        EXPECT_EQ(keys(parsed["status"]), status_order);
        EXPECT_EQ(parsed["screen"].begin().key(), "kind");
        // A main screen has kind and tabs, hence 2. An onboarding screen has kind and ten further
        // members, hence 11, and blocked_key counts even when it is null.
        EXPECT_EQ(parsed["screen"].size(), std::holds_alternative<MainScreen>(model.screen) ? 2U : 11U);
        EXPECT_EQ(parsed["browsers"].size(), model.browsers.size());
        // Tests whether a value is present, not whether it is nonzero, so a split of 0 is compared
        // as well.
        if (model.browsers_split) {
            EXPECT_EQ(parsed["browsers_split"].get<unsigned>(), *model.browsers_split);
        }
    }
}

}  // namespace
}  // namespace tamsel::views
