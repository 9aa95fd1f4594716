// The view-model writer against building and dumping the same document with nlohmann-json, and
// the intent reader against nlohmann::json::parse of the same 29 texts, each pair in the same run.
// Prints the ratios at the end (the medians when run with --benchmark_repetitions).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tamsel/views/view_model.hpp"

namespace {

using namespace tamsel::views;
using J = nlohmann::ordered_json;

// The largest document the window shows: 23 sites, six browser rows and a connect card.
ViewModel largest_model() {
    // Compares writing a large view model and reading intent texts with doing the same work in
    // nlohmann-json. largest_model supplies the document, the v overloads turn each of its parts
    // into JSON, and nlohmann_document puts them together. write_ours first requires both writers
    // to give identical text, so key order and null handling here have to follow write_view_model.
    // The reporter keeps a time for each benchmark, and main prints the two ratios after the run.
    ViewModel m;
    m.screen = MainScreen{{{MainTab::Status, "nav.status", false},
                           {MainTab::Browsers, "nav.browsers", false},
                           {MainTab::Settings, "nav.settings", true}}};
    // The values are positional, in the same order as the status keys in nlohmann_document, from
    // kind to remaining_secs (1800). The details text contains two line breaks, so both writers
    // have to escape them.
    m.status = {StatusKind::OnHold,
                Tone::Warning,
                "status.hold.title",
                "status.hold.lead",
                "status.hold.detail",
                {{"browser", "Zen Browser"}, {"n", "3"}},
                "status.hold.note",
                "status.hold.auto",
                "models_missing",
                StatusAction{"download_again", "status.action.download_again", {}},
                "Tamsel 0.1.2\nProtection: on hold\nModels: damaged",
                "status.notice.still_failing",
                1800};
    m.pause = {false,
               "pause.heading",
               {{PauseDuration::FiveMinutes, "pause.5m", true},
                {PauseDuration::ThirtyMinutes, "pause.30m", true},
                {PauseDuration::OneHour, "pause.1h", true},
                {PauseDuration::UntilResumed, "pause.until_resumed", true}},
               "pause.resume",
               false};
    m.undecided_images = {
        {UndecidedImagesChoice::Show, "images.show.name", "images.show.description", true},
        {UndecidedImagesChoice::Hide, "images.hide.name", "images.hide.description", false}};
    m.startup =
        StartupView{true, false, {"startup.name", "startup.description", "startup.body", "startup.problem"}};
    m.updates = UpdatesView{
        {{UpdateMode::Automatic, "updates.automatic.name", "updates.automatic.description", true},
         {UpdateMode::Ask, "updates.ask.name", "updates.ask.description", false},
         {UpdateMode::Off, "updates.off.name", "updates.off.description", false}},
        UpdateLine{"updates.ready", UpdateAction{"updates.restart", UpdateActionIntent::InstallUpdate}}};
    SitesView sites;
    // Every third row is waiting: indexes 0, 3 and so on to 21, which makes 8 waiting and 15 off.
    // The times are 60 seconds apart, so the last row has 1,767,001,320.
    for (int i = 0; i < 23; ++i) {
        const std::string site = fmt::format("site-number-{}.example.com", i);
        sites.rows.push_back({"host:" + site,
                              site,
                              i % 3 == 0 ? SiteState::Waiting : SiteState::Off,
                              "settings.sites.since_in",
                              {},
                              {"Firefox", "Zen Browser"},
                              SiteWhen{1'767'000'000U + static_cast<unsigned>(i) * 60U, WhenKind::Date}});
    }
    // The total is set by hand and is not taken from the rows. If the loop's bound changes, this
    // and the count in sites_note must change with it.
    sites.total = 23;
    sites.expanded = true;
    sites.notes = {
        {"settings.sites.conflict", {{"browser", "Zen Browser"}, {"site", "site-number-2.example.com"}}}};
    sites.outdated = {{"settings.sites.outdated", {{"browser", "Chrome"}}}};
    m.sites = sites;
    m.sites_note = SitesNote{23};
    // Adds one row for each listed choice, with Off as the selected one.
    for (auto choice :
         {ResolverChoice::AdguardFamily, ResolverChoice::CleanbrowsingFamily,
          ResolverChoice::OpendnsFamilyshield, ResolverChoice::CloudflareFamily, ResolverChoice::Off})
        m.resolvers.push_back(
            {choice, "resolver.name", "resolver.description", choice == ResolverChoice::Off});
    m.models = {ModelsState::Downloading, 42, "models.downloading", {{"percent", "42"}}, false};
    const char* names[][2] = {{"zen", "Zen Browser"},      {"firefox", "Firefox"},
                              {"chrome", "Google Chrome"}, {"msedge", "Microsoft Edge"},
                              {"brave", "Brave"},          {"vivaldi", "Vivaldi"}};
    // id is a plain C string, so it is wrapped in a string_view to compare the characters and not
    // the pointers. Chrome comes out as the selected browser and Zen as the default one.
    for (const auto& [id, name] : names)
        m.browsers.push_back({id,
                              name,
                              ConnectionState::Connected,
                              "browser.state.connected",
                              {"browser.notice.added_twice"},
                              true,
                              std::string_view(id) == "chrome",
                              std::string_view(id) == "zen",
                              false});
    // The two nullopt values, for the note and the error, come out as JSON null, so the document
    // covers empty optionals as well as filled ones.
    m.connect = ConnectView{"chrome",
                            "Google Chrome",
                            {"connect.store.step.1", "connect.store.step.2", "connect.store.step.3"},
                            std::nullopt,
                            "connect.store.button",
                            false,
                            false,
                            ConnectPhase::Waiting,
                            "connect.phase.waiting",
                            std::nullopt,
                            true};
    m.browsers_lead = "zen";
    m.browsers_split = 2;
    m.rescan_key = "browsers.rescan.same";
    return m;
}

// Turns an enum value into its word. The constraint keeps this template to enums, so strings,
// numbers and structs go to their own overloads.
template <class E>
requires std::is_enum_v<E> J v(E e) { return std::string(tamsel::core::word(e)); }
J v(const std::string& s) { return s; }
J v(std::uint64_t n) { return n; }
// nlohmann-json stores a uint8_t as an unsigned number, so a percent of 42 is written as 42 and
// not as a character.
J v(std::uint8_t n) { return n; }
J v(const Params& p) {
    // Starting from an explicit object makes empty params come out as {}; a default J would be
    // null.
    J o = J::object();
    for (const auto& [name, value] : p) o[name] = value;
    return o;
}
// Declared ahead because the struct overloads below call v on optionals and vectors, while the
// bodies need those overloads in turn.
template <class T>
J v(const std::optional<T>& o);
template <class T>
J v(const std::vector<T>& items);
// nlohmann-json reads a braced list as an object when each element is a pair that starts with a
// string. The keys keep the order written here.
J v(const TabView& t) { return {{"id", v(t.id)}, {"label_key", t.label_key}, {"selected", t.selected}}; }
J v(const StatusAction& a) {
    return {{"id", a.id}, {"label_key", a.label_key}, {"label_params", v(a.label_params)}};
}
J v(const PauseOption& o) { return {{"id", v(o.id)}, {"label_key", o.label_key}, {"enabled", o.enabled}}; }
// One template serves the option rows whatever their id type; v(o.id) then picks the enum
// overload.
template <class Id>
J v(const OptionRow<Id>& o) {
    return {{"id", v(o.id)},
            {"name_key", o.name_key},
            {"description_key", o.description_key},
            {"selected", o.selected}};
}
J v(const StartupView& s) {
    return {{"on", s.on},
            {"problem", s.problem},
            {"copy",
             {{"name_key", s.copy.name_key},
              {"description_key", s.copy.description_key},
              {"body_key", s.copy.body_key},
              {"problem_key", s.copy.problem_key}}}};
}
J v(const UpdateAction& a) { return {{"label_key", a.label_key}, {"intent", v(a.intent)}}; }
J v(const UpdateLine& l) { return {{"text_key", l.text_key}, {"action", v(l.action)}}; }
J v(const UpdatesView& u) { return {{"modes", v(u.modes)}, {"line", v(u.line)}}; }
J v(const SiteWhen& w) { return {{"secs", w.secs}, {"kind", v(w.kind)}}; }
// Strings that are always present go in directly. Enums, params, lists and optionals pass through
// v, which gives them their JSON form.
J v(const SiteRowView& r) {
    return {{"id", r.id},
            {"host", r.host},
            {"state", v(r.state)},
            {"detail_key", r.detail_key},
            {"detail_params", v(r.detail_params)},
            {"browsers", v(r.browsers)},
            {"when", v(r.when)}};
}
J v(const CopyLine& l) { return {{"copy_key", l.copy_key}, {"params", v(l.params)}}; }
J v(const SitesView& s) {
    return {{"rows", v(s.rows)},
            {"total", s.total},
            {"expanded", s.expanded},
            {"notes", v(s.notes)},
            {"outdated", v(s.outdated)}};
}
J v(const SitesNote& n) { return {{"count", n.count}}; }
J v(const BrowserView& b) {
    return {{"id", b.id},
            {"name", b.name},
            {"state", v(b.state)},
            {"state_key", b.state_key},
            {"notices", v(b.notices)},
            {"can_connect", b.can_connect},
            {"selected", b.selected},
            {"is_default", b.is_default},
            {"untested", b.untested}};
}
// Optional keys such as note_key stay in the object as null when they are empty; no key is left
// out.
J v(const ConnectView& c) {
    return {{"browser_id", c.browser_id},
            {"browser_name", c.browser_name},
            {"steps", v(c.steps)},
            {"note_key", v(c.note_key)},
            {"store_button_key", v(c.store_button_key)},
            {"unavailable", c.unavailable},
            {"untested", c.untested},
            {"phase", v(c.phase)},
            {"phase_key", v(c.phase_key)},
            {"error_key", v(c.error_key)},
            {"can_pair", c.can_pair}};
}
J v(const OtherStep& s) { return {{"key", s.key}, {"address", v(s.address)}}; }
J v(const OtherStepsView& s) {
    return {{"intro_key", s.intro_key},    {"steps", v(s.steps)},         {"phase", v(s.phase)},
            {"phase_key", v(s.phase_key)}, {"error_key", v(s.error_key)}, {"can_renew", s.can_renew}};
}
J v(const OtherBrowserView& o) {
    return {{"stage", v(o.stage)},
            {"engines", v(o.engines)},
            {"can_continue", o.can_continue},
            {"steps", v(o.steps)}};
}
// These bodies stand after the struct overloads on purpose. The call to v inside looks up the
// overloads declared above it, and argument-dependent lookup would search the namespace of the
// view types, not this one. An overload for a new struct therefore belongs above this point.
template <class T>
J v(const std::optional<T>& o) {
    // Both branches must have the type J, so the null is built explicitly.
    return o ? v(*o) : J(nullptr);
}
template <class T>
J v(const std::vector<T>& items) {
    // Starting from an explicit array makes an empty vector come out as [] and not as null.
    J a = J::array();
    for (const T& item : items) a.push_back(v(item));
    return a;
}

J screen(const ScreenView& s) {
    // A ScreenView holds either the main screen or the onboarding. Each form starts with a kind
    // key that tells them apart, and only the onboarding branch writes the step and its texts.
    if (const auto* main = std::get_if<MainScreen>(&s)) return {{"kind", "main"}, {"tabs", v(main->tabs)}};
    const auto& o = std::get<OnboardingView>(s);
    return {{"kind", "onboarding"},
            {"step", v(o.step)},
            {"position", o.position},
            {"total", o.total},
            {"title_key", o.title_key},
            {"body_key", o.body_key},
            {"body_params", v(o.body_params)},
            {"can_go_back", o.can_go_back},
            {"can_continue", o.can_continue},
            {"is_last", o.is_last},
            {"blocked_key", v(o.blocked_key)}};
}

std::string nlohmann_document(const ViewModel& m) {
    const StatusInfo& s = m.status;
    // J is ordered_json, which keeps keys in the order they are added, where nlohmann::json would
    // sort them. The order of these assignments is therefore part of the text that write_ours
    // compares.
    J doc = J::object();
    doc["screen"] = screen(m.screen);
    doc["status"] = J{{"kind", v(s.kind)},
                      {"tone", v(s.tone)},
                      {"title_key", s.title_key},
                      {"lead_key", v(s.lead_key)},
                      {"detail_key", s.detail_key},
                      {"detail_params", v(s.detail_params)},
                      {"note_key", v(s.note_key)},
                      {"auto_key", v(s.auto_key)},
                      {"reason_code", v(s.reason_code)},
                      {"primary", v(s.primary)},
                      {"details_text", v(s.details_text)},
                      {"notice_key", v(s.notice_key)},
                      {"remaining_secs", v(s.remaining_secs)}};
    doc["pause"] = J{{"paused", m.pause.paused},
                     {"heading_key", m.pause.heading_key},
                     {"options", v(m.pause.options)},
                     {"resume_key", m.pause.resume_key},
                     {"resume_enabled", m.pause.resume_enabled}};
    doc["undecided_images"] = v(m.undecided_images);
    doc["startup"] = v(m.startup);
    doc["updates"] = v(m.updates);
    doc["sites"] = v(m.sites);
    doc["sites_note"] = v(m.sites_note);
    doc["resolvers"] = v(m.resolvers);
    doc["models"] = J{{"kind", v(m.models.kind)},
                      {"percent", v(m.models.percent)},
                      {"text_key", m.models.text_key},
                      {"text_params", v(m.models.text_params)},
                      {"can_retry", m.models.can_retry}};
    doc["browsers"] = v(m.browsers);
    doc["connect"] = v(m.connect);
    doc["browsers_lead"] = v(m.browsers_lead);
    doc["browsers_split"] = v(m.browsers_split);
    doc["rescan_key"] = v(m.rescan_key);
    doc["other_browser"] = v(m.other_browser);
    // dump() without an indent writes the compact form, with no spaces or line breaks between the
    // tokens.
    return doc.dump();
}

const ViewModel& model() {
    // Built once and then shared, so neither writer's figure includes filling the model.
    static const ViewModel m = largest_model();
    return m;
}

void write_ours(benchmark::State& state) {
    // The comparison runs before the loop and is not timed. A difference in one key, its order or
    // its escaping skips the benchmark with an error, because the two times would then be for
    // different work.
    if (write_view_model(model()) != nlohmann_document(model())) {
        state.SkipWithError("the two documents differ");
        return;
    }
    for (auto _ : state) {
        // The string is created inside the loop, so its allocation is part of the figure, as it is
        // for the nlohmann side.
        std::string text = write_view_model(model());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * write_view_model(model()).size()));
}

void write_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        std::string text = nlohmann_document(model());
        benchmark::DoNotOptimize(text);
    }
    // Uses the length of write_view_model's text, as write_ours does, so both throughputs refer to
    // the same number of bytes per iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * write_view_model(model()).size()));
}

// One text per intent word, with its fields, as the page writes them.
const std::vector<std::string>& intent_texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        // Each value starts with a comma because it is placed straight after the intent word. The
        // views point to literals, which live as long as the program.
        const std::map<std::string_view, std::string_view> fields = {
            {"choose_resolver", R"(,"resolver":"cloudflare-family")"},
            {"choose_undecided_images", R"(,"choice":"hide")"},
            {"choose_launch_at_startup", R"(,"enabled":true)"},
            {"choose_update_mode", R"(,"mode":"ask")"},
            {"show_tab", R"(,"tab":"browsers")"},
            {"turn_on_site", R"(,"row":"host:site-number-2.example.com")"},
            {"cancel_site_turn_on", R"(,"row":"domain:example.org")"},
            {"connect_browser", R"(,"browser_id":"msedge")"},
            {"choose_other_engine", R"(,"engine":"gecko")"},
            {"pause", R"(,"duration":"30m")"},
            {"page_error",
             R"(,"kind":"unhandled_rejection","message":"TypeError: x is undefined at render.js:12")"},
        };
        // The words come from the enum's own list, so a new intent gets a text without a change
        // here. If it needs further fields it also needs an entry in the map, since a word that is
        // not found is written alone.
        for (const std::string_view word : tamsel::core::words<IntentKind>()) {
            const auto extra = fields.find(word);
            // In a fmt string, doubled braces stand for single ones. For pause the result is
            // {"intent":"pause","duration":"30m"}, and for a word without fields just the intent
            // key with its word.
            out.push_back(
                fmt::format(R"({{"intent":"{}"{}}})", word, extra == fields.end() ? "" : extra->second));
        }
        return out;
    }();
    return texts;
}

// Sums the lengths of all the texts, because one iteration of either reader goes through the whole
// list.
std::int64_t intent_bytes() {
    std::int64_t n = 0;
    for (const std::string& t : intent_texts()) n += static_cast<std::int64_t>(t.size());
    return n;
}

void read_ours(benchmark::State& state) {
    // Reads every text once before timing. A rejected text would otherwise be timed as a quick
    // failure and flatter the result.
    for (const std::string& text : intent_texts()) {
        if (!Intent::from_json(text)) {
            state.SkipWithError("an intent text does not read");
            return;
        }
    }
    for (auto _ : state) {
        for (const std::string& text : intent_texts()) {
            auto intent = Intent::from_json(text);
            benchmark::DoNotOptimize(intent);
        }
    }
    state.SetBytesProcessed(state.iterations() * intent_bytes());
}

void read_nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& text : intent_texts()) {
            // This only parses into a generic document, without checking the intent or its fields.
            // The call throws on malformed text.
            auto doc = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(doc);
        }
    }
    state.SetBytesProcessed(state.iterations() * intent_bytes());
}

// print_summary looks these names up as pair/side, so a renamed benchmark drops out of the
// summary. All four use microseconds, which the summary relies on.
BENCHMARK(write_ours)->Name("write/views")->Unit(benchmark::kMicrosecond);
BENCHMARK(write_nlohmann)->Name("write/nlohmann")->Unit(benchmark::kMicrosecond);
BENCHMARK(read_ours)->Name("read/views")->Unit(benchmark::kMicrosecond);
BENCHMARK(read_nlohmann)->Name("read/nlohmann")->Unit(benchmark::kMicrosecond);

// Passes every report on to the console and keeps one time per benchmark for the summary. A median
// replaces the single repetitions and is not overwritten by them. Runs that ended in an error are
// not stored, so their pair is missing from the summary.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // function_name is the bare benchmark name without suffixes for settings, so it
            // matches the names that print_summary builds.
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_seconds[name] = run.GetAdjustedRealTime();
                m_median.insert(name);
            } else if (run.run_type == Run::RT_Iteration && m_median.count(name) == 0) {
                m_seconds[name] = run.GetAdjustedRealTime();
            }
        }
    }

    void print_summary() const {
        std::printf("\n%-6s %12s %12s %8s %6s\n", "pair", "views", "nlohmann", "ratio", "goal");
        // The second number is the goal for ours divided by theirs: half the time for writing, and
        // no more than equal time for reading. With 12 us against 30 us the write line shows 0.40x
        // beside 0.5x. The goals are only printed.
        for (const auto& [pair, goal] : {std::pair{"write", 0.5}, std::pair{"read", 1.0}}) {
            const auto ours = m_seconds.find(fmt::format("{}/views", pair));
            const auto theirs = m_seconds.find(fmt::format("{}/nlohmann", pair));
            // With a filter that leaves out either side there is nothing to divide, so the pair
            // gets no line.
            if (ours == m_seconds.end() || theirs == m_seconds.end()) continue;
            std::printf("%-6s %10.3fus %10.3fus %7.2fx %5.1fx\n", pair, ours->second, theirs->second,
                        ours->second / theirs->second, goal);
        }
    }

private:
    // The values are in each run's own unit, here microseconds, and are printed as us without
    // conversion.
    std::map<std::string, double> m_seconds;
    // Names whose stored time is a median.
    std::set<std::string> m_median;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the benchmark flags it knows out of argv, so anything left over is a
    // mistyped or unknown argument and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    return 0;
}
