// Writes the view model straight from its records, member by member, with no tree in between.

#include <string>
#include <string_view>

#include "tamsel/core/utf8.hpp"
#include "tamsel/json/writer.hpp"
#include "tamsel/views/view_model.hpp"

namespace tamsel::views {
namespace {

// A starting size and not a limit; the string grows as the document is written.
inline constexpr std::size_t k_initial_capacity = 128;

// Each private helper writes exactly one complete JSON value into the shared writer, so a key call
// must be followed by exactly one helper or one direct value call. A begin without its end, or a
// key without a value, would break the document around it.
class DocumentWriter {
public:
    // The writer fills the caller's string, which must outlive this object.
    explicit DocumentWriter(std::string& out) : m_w(out) {}

    // The calls run in the order in which the members appear in the output. Each key is written on
    // every call: an absent part becomes null instead of being left out, so a reader finds the
    // same set of keys each time.
    void document(const ViewModel& m) {
        m_w.begin_object();
        m_w.key("screen");
        screen(m.screen);
        m_w.key("status");
        status(m.status);
        m_w.key("pause");
        pause(m.pause);
        m_w.key("undecided_images");
        // The lambda is generic because the row type depends on the id's enum; option() deduces
        // it.
        list(m.undecided_images, [&](const auto& o) { option(o); });
        m_w.key("startup");
        optional(m.startup, [&](const StartupView& s) { startup(s); });
        m_w.key("updates");
        optional(m.updates, [&](const UpdatesView& u) { updates(u); });
        m_w.key("sites");
        optional(m.sites, [&](const SitesView& s) { sites(s); });
        m_w.key("sites_note");
        // Written in place as an object with a single count; without a note the member is null.
        optional(m.sites_note, [&](const SitesNote& n) {
            m_w.begin_object();
            m_w.key("count");
            m_w.u64(n.count);
            m_w.end_object();
        });
        m_w.key("resolvers");
        list(m.resolvers, [&](const auto& o) { option(o); });
        m_w.key("models");
        models(m.models);
        m_w.key("browsers");
        list(m.browsers, [&](const BrowserView& b) { browser(b); });
        m_w.key("connect");
        optional(m.connect, [&](const ConnectView& c) { connect(c); });
        m_w.key("browsers_lead");
        maybe_text(m.browsers_lead);
        m_w.key("browsers_split");
        // Passed as an unsigned integer, so the value 2 appears as the JSON number 2 although it
        // is stored in a byte.
        optional(m.browsers_split, [&](std::uint8_t n) { m_w.u64(n); });
        m_w.key("rescan_key");
        maybe_text(m.rescan_key);
        m_w.key("other_browser");
        optional(m.other_browser, [&](const OtherBrowserView& o) { other_browser(o); });
        m_w.end_object();
    }

private:
    // Valid text is handed on directly, and only invalid text pays for a repaired copy. Values
    // that come from outside the program should pass through here, so that a stray byte does not
    // end up in the JSON.
    void text(std::string_view s) {
        if (core::is_valid_utf8(s)) {
            m_w.string(s);
        } else {
            m_w.string(core::replace_invalid_utf8(s));
        }
    }
    // A string that is present but empty is written as "", which stays distinct from null.
    void maybe_text(const std::optional<std::string>& s) {
        if (s) {
            text(*s);
        } else {
            m_w.null();
        }
    }
    // Skips the UTF-8 check of text(), since the words come from core::word and not from the
    // model's data.
    template <class E>
    void word(E value) {
        m_w.string(core::word(value));
    }
    // write runs at most once and must itself produce one whole value; null takes its place when
    // the optional is empty.
    template <class T, class F>
    void optional(const std::optional<T>& value, F&& write) {
        if (value) {
            write(*value);
        } else {
            m_w.null();
        }
    }
    // An empty vector gives [] and not null, so the page can loop over it without a test.
    template <class T, class F>
    void list(const std::vector<T>& items, F&& write) {
        m_w.begin_array();
        for (const T& item : items) write(item);
        m_w.end_array();
    }
    void texts(const std::vector<std::string>& items) {
        list(items, [&](const std::string& s) { text(s); });
    }
    // Writes a flat object of strings in the map's own order; an empty map gives {}.
    void params(const Params& map) {
        m_w.begin_object();
        for (const auto& [name, value] : map) {
            // Names get the same check as values, because key() is called directly and does not go
            // through text().
            if (core::is_valid_utf8(name)) {
                m_w.key(name);
            } else {
                m_w.key(core::replace_invalid_utf8(name));
            }
            text(value);
        }
        m_w.end_object();
    }

    // Writes one of two shapes under the same member. The kind comes first and tells which keys
    // follow: "main" has just its tabs, "onboarding" has the fields of the current step.
    void screen(const ScreenView& screen) {
        m_w.begin_object();
        m_w.key("kind");
        if (const auto* main = std::get_if<MainScreen>(&screen)) {
            m_w.string("main");
            m_w.key("tabs");
            list(main->tabs, [&](const TabView& t) {
                m_w.begin_object();
                m_w.key("id");
                word(t.id);
                m_w.key("label_key");
                text(t.label_key);
                m_w.key("selected");
                m_w.boolean(t.selected);
                m_w.end_object();
            });
        } else {
            // Any alternative other than MainScreen is taken to be OnboardingView; std::get would
            // throw for a third one, so a new screen needs its own branch before this.
            const auto& o = std::get<OnboardingView>(screen);
            m_w.string("onboarding");
            m_w.key("step");
            word(o.step);
            m_w.key("position");
            m_w.u64(o.position);
            m_w.key("total");
            m_w.u64(o.total);
            m_w.key("title_key");
            text(o.title_key);
            m_w.key("body_key");
            text(o.body_key);
            m_w.key("body_params");
            params(o.body_params);
            m_w.key("can_go_back");
            m_w.boolean(o.can_go_back);
            m_w.key("can_continue");
            m_w.boolean(o.can_continue);
            m_w.key("is_last");
            m_w.boolean(o.is_last);
            m_w.key("blocked_key");
            // Null when the model gives no reason for being blocked; can_continue is written
            // separately and is not derived from it.
            maybe_text(o.blocked_key);
        }
        m_w.end_object();
    }

    // The optional keys here are independent of each other: each goes out as text or null,
    // whatever the status kind is.
    void status(const StatusInfo& s) {
        m_w.begin_object();
        m_w.key("kind");
        word(s.kind);
        m_w.key("tone");
        word(s.tone);
        m_w.key("title_key");
        text(s.title_key);
        m_w.key("lead_key");
        maybe_text(s.lead_key);
        m_w.key("detail_key");
        text(s.detail_key);
        m_w.key("detail_params");
        params(s.detail_params);
        m_w.key("note_key");
        maybe_text(s.note_key);
        m_w.key("auto_key");
        maybe_text(s.auto_key);
        m_w.key("reason_code");
        maybe_text(s.reason_code);
        // Null without an action, else an object with its own label parameters, kept apart from
        // those of the detail text.
        m_w.key("primary");
        optional(s.primary, [&](const StatusAction& a) {
            m_w.begin_object();
            m_w.key("id");
            text(a.id);
            m_w.key("label_key");
            text(a.label_key);
            m_w.key("label_params");
            params(a.label_params);
            m_w.end_object();
        });
        m_w.key("details_text");
        maybe_text(s.details_text);
        m_w.key("notice_key");
        maybe_text(s.notice_key);
        m_w.key("remaining_secs");
        // Zero seconds is written as 0, and null means that no remaining time is given.
        optional(s.remaining_secs, [&](std::uint64_t n) { m_w.u64(n); });
        m_w.end_object();
    }

    // Options and the resume wording are both written whether or not paused is set, so the flag
    // has to be read to know which of them applies.
    void pause(const PauseView& p) {
        m_w.begin_object();
        m_w.key("paused");
        m_w.boolean(p.paused);
        m_w.key("heading_key");
        text(p.heading_key);
        m_w.key("options");
        list(p.options, [&](const PauseOption& o) {
            m_w.begin_object();
            m_w.key("id");
            word(o.id);
            m_w.key("label_key");
            text(o.label_key);
            m_w.key("enabled");
            m_w.boolean(o.enabled);
            m_w.end_object();
        });
        m_w.key("resume_key");
        text(p.resume_key);
        m_w.key("resume_enabled");
        m_w.boolean(p.resume_enabled);
        m_w.end_object();
    }

    // One shape for each list of choices, here resolvers, undecided images, update modes and
    // engines. Id can be any enum that core::word accepts.
    template <class Id>
    void option(const OptionRow<Id>& o) {
        m_w.begin_object();
        m_w.key("id");
        word(o.id);
        m_w.key("name_key");
        text(o.name_key);
        m_w.key("description_key");
        text(o.description_key);
        m_w.key("selected");
        m_w.boolean(o.selected);
        m_w.end_object();
    }

    // The flags and the wording are separate: problem_key is written even when problem is false.
    void startup(const StartupView& s) {
        m_w.begin_object();
        m_w.key("on");
        m_w.boolean(s.on);
        m_w.key("problem");
        m_w.boolean(s.problem);
        m_w.key("copy");
        m_w.begin_object();
        m_w.key("name_key");
        text(s.copy.name_key);
        m_w.key("description_key");
        text(s.copy.description_key);
        m_w.key("body_key");
        text(s.copy.body_key);
        m_w.key("problem_key");
        text(s.copy.problem_key);
        // Closes the nested copy object; the next call closes the startup object around it.
        m_w.end_object();
        m_w.end_object();
    }

    void updates(const UpdatesView& u) {
        m_w.begin_object();
        m_w.key("modes");
        list(u.modes, [&](const auto& o) { option(o); });
        m_w.key("line");
        // Three results are possible: null for no line, a line whose action is null, and a line
        // with an action.
        optional(u.line, [&](const UpdateLine& l) {
            m_w.begin_object();
            m_w.key("text_key");
            text(l.text_key);
            m_w.key("action");
            optional(l.action, [&](const UpdateAction& a) {
                m_w.begin_object();
                m_w.key("label_key");
                text(a.label_key);
                m_w.key("intent");
                word(a.intent);
                m_w.end_object();
            });
            m_w.end_object();
        });
        m_w.end_object();
    }

    // Shared by the notes and the outdated list of the sites, so both keep the same shape.
    void copy_line(const CopyLine& line) {
        m_w.begin_object();
        m_w.key("copy_key");
        text(line.copy_key);
        m_w.key("params");
        params(line.params);
        m_w.end_object();
    }

    void sites(const SitesView& s) {
        m_w.begin_object();
        m_w.key("rows");
        list(s.rows, [&](const SiteRowView& r) {
            m_w.begin_object();
            m_w.key("id");
            text(r.id);
            m_w.key("host");
            text(r.host);
            m_w.key("state");
            word(r.state);
            m_w.key("detail_key");
            text(r.detail_key);
            m_w.key("detail_params");
            params(r.detail_params);
            m_w.key("browsers");
            texts(r.browsers);
            m_w.key("when");
            // Null for waiting rows, because site_row() sets a time only for a conflict or a site
            // that is off. The kind goes with the seconds, as a conflict is given as a time and an
            // off row as a date.
            optional(r.when, [&](const SiteWhen& w) {
                m_w.begin_object();
                m_w.key("secs");
                m_w.u64(w.secs);
                m_w.key("kind");
                word(w.kind);
                m_w.end_object();
            });
            m_w.end_object();
        });
        // Can be larger than the number of rows above, since a collapsed section is cut after its
        // total was taken.
        m_w.key("total");
        m_w.u64(s.total);
        m_w.key("expanded");
        m_w.boolean(s.expanded);
        m_w.key("notes");
        list(s.notes, [&](const CopyLine& l) { copy_line(l); });
        m_w.key("outdated");
        list(s.outdated, [&](const CopyLine& l) { copy_line(l); });
        m_w.end_object();
    }

    void models(const ModelsView& m) {
        m_w.begin_object();
        m_w.key("kind");
        word(m.kind);
        m_w.key("percent");
        // A present 0 is written as the number 0, so a start at zero stays distinct from no
        // percentage.
        optional(m.percent, [&](std::uint8_t n) { m_w.u64(n); });
        m_w.key("text_key");
        text(m.text_key);
        m_w.key("text_params");
        params(m.text_params);
        m_w.key("can_retry");
        m_w.boolean(m.can_retry);
        m_w.end_object();
    }

    void browser(const BrowserView& b) {
        m_w.begin_object();
        m_w.key("id");
        text(b.id);
        m_w.key("name");
        text(b.name);
        m_w.key("state");
        word(b.state);
        m_w.key("state_key");
        text(b.state_key);
        m_w.key("notices");
        // Plain strings in the order of the model, with [] when there are none.
        texts(b.notices);
        m_w.key("can_connect");
        m_w.boolean(b.can_connect);
        m_w.key("selected");
        m_w.boolean(b.selected);
        m_w.key("is_default");
        m_w.boolean(b.is_default);
        m_w.key("untested");
        m_w.boolean(b.untested);
        m_w.end_object();
    }

    void connect(const ConnectView& c) {
        m_w.begin_object();
        m_w.key("browser_id");
        text(c.browser_id);
        m_w.key("browser_name");
        text(c.browser_name);
        m_w.key("steps");
        texts(c.steps);
        m_w.key("note_key");
        maybe_text(c.note_key);
        m_w.key("store_button_key");
        maybe_text(c.store_button_key);
        m_w.key("unavailable");
        m_w.boolean(c.unavailable);
        m_w.key("untested");
        m_w.boolean(c.untested);
        m_w.key("phase");
        // The phase goes out as a word for the page's logic, and the wording for it follows as a
        // separate key that may be null.
        word(c.phase);
        m_w.key("phase_key");
        maybe_text(c.phase_key);
        m_w.key("error_key");
        maybe_text(c.error_key);
        m_w.key("can_pair");
        m_w.boolean(c.can_pair);
        m_w.end_object();
    }

    void other_browser(const OtherBrowserView& o) {
        m_w.begin_object();
        m_w.key("stage");
        word(o.stage);
        m_w.key("engines");
        list(o.engines, [&](const auto& e) { option(e); });
        m_w.key("can_continue");
        m_w.boolean(o.can_continue);
        m_w.key("steps");
        // Null until other_browser_view() has an engine, a flow and a request for the steps; the
        // engine list above is written in either case.
        optional(o.steps, [&](const OtherStepsView& s) {
            m_w.begin_object();
            m_w.key("intro_key");
            text(s.intro_key);
            m_w.key("steps");
            // The order of the vector is the order of the steps: the store step first if a link
            // exists, then pairing.
            list(s.steps, [&](const OtherStep& step) {
                m_w.begin_object();
                m_w.key("key");
                text(step.key);
                m_w.key("address");
                // The store step has its link here. The pairing step has an address only while
                // waiting, and null otherwise.
                maybe_text(step.address);
                m_w.end_object();
            });
            m_w.key("phase");
            word(s.phase);
            m_w.key("phase_key");
            // For the Instructions phase this is null although the phase word above is written,
            // because phase_key() has no line for it.
            maybe_text(s.phase_key);
            m_w.key("error_key");
            maybe_text(s.error_key);
            m_w.key("can_renew");
            m_w.boolean(s.can_renew);
            m_w.end_object();
        });
        m_w.end_object();
    }

    // Shared by all helpers and tied to the position reached in the document, so the calls must
    // run strictly one after another.
    json::Writer m_w;
};

}  // namespace

// Each call starts from an empty string and a new writer, so no state passes from one document to
// the next.
std::string write_view_model(const ViewModel& model) {
    std::string out;
    out.reserve(k_initial_capacity);
    // The temporary writer is gone at the end of this statement, before the string is returned.
    DocumentWriter(out).document(model);
    return out;
}

}  // namespace tamsel::views
