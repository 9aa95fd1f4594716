// Reads a page message through the json reader: the whole text is checked as JSON, nesting is counted
// over every member (also those it passes over), the raw place of each member other than the tag is
// kept, and only the intent's own fields are mapped afterwards. The json reader's faults are worded
// and placed as the page and the log have always shown them.

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/utf8.hpp"
#include "tamsel/json/reader.hpp"
#include "tamsel/views/intent.hpp"

namespace tamsel::views {

// Goes through k_page_engines rather than a full word table, so an engine outside that list is
// refused even if it has a word. The match is exact, including case.
std::optional<BrowserEngine> parse_page_engine(std::string_view word) {
    for (const BrowserEngine engine : k_page_engines)
        if (core::word(engine) == word) return engine;
    return std::nullopt;
}

namespace {

using Code = IntentError::Code;
using JsonCode = json::Code;

// Remembers where a member's value starts instead of the value itself, so nothing is converted
// until the intent's kind says which fields matter.
struct Held {
    std::string name;
    std::size_t at = 0;  // where its value starts
};

// What encloses a value: it decides how text directly behind a number is worded.
enum class In : std::uint8_t { Top, Array, Object };

// At these codes the error position is already the end of the input, so offender() must not step
// back by one byte.
bool is_eof(JsonCode code) {
    return code == JsonCode::EofWhileParsingList || code == JsonCode::EofWhileParsingObject ||
           code == JsonCode::EofWhileParsingString || code == JsonCode::EofWhileParsingValue;
}

// Works in two passes over one text. The first walks all of it with m_json, setting m_tag and
// filling m_held; the second, build(), opens small readers at the held offsets. Since the members
// pile up during the first pass, one Reader serves one call of read().
class Reader {
public:
    // Both members view the same text, which is why an offset from m_json can be used as an index
    // into m_text. The text is borrowed and must outlive the Reader.
    explicit Reader(std::string_view text) : m_text(text), m_json(text) {}

    // The order of checks decides which fault is reported: a syntax fault met in the walk comes
    // before a missing tag, and both come before a fault in a field.
    Result<Intent, IntentError> read() {
        auto kind = m_json.peek();
        if (!kind) {
            // No value at all, as with an empty text, gets its own wording and is placed at the
            // end of the text.
            if (kind.error().code == JsonCode::EofWhileParsingValue)
                return fault_at(Code::Syntax, "the message is empty", m_text.size());
            return value_fault(kind.error());
        }
        // Another kind of value is still read to its end, so a broken array is reported as a
        // syntax fault and only a well-formed one as "not a JSON object".
        if (*kind != json::Kind::Object) {
            if (auto checked = value(*kind, In::Top); !checked) return fail(std::move(checked).error());
            if (auto rest = finish(); !rest) return fail(std::move(rest).error());
            return fault_at(Code::NotObject, "the message is not a JSON object", 0);
        }
        if (auto members = object(); !members) return fail(std::move(members).error());
        if (auto rest = finish(); !rest) return fail(std::move(rest).error());
        // Judged after finish(), so {"a":1} lacks the tag, but {"a":1 is an object that is not
        // closed.
        if (!m_tag) return fault_at(Code::MissingTag, "the message has no member \"intent\"", 0);
        return build(*m_tag);
    }

private:
    using Step = Result<bool, IntentError>;

    Unexpected<IntentError> fault_at(Code code, std::string_view what, std::size_t at) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        // An offset past the end is cut to the end, which keeps the column loop inside the text.
        const std::size_t end = std::min(at, m_text.size());
        std::size_t column = 1;
        // Continuation bytes are not counted, so a two-byte letter moves the column by one.
        for (std::size_t i = line_start; i < end; ++i)
            if (!core::is_continuation_byte(m_text[i])) ++column;
        return fail(IntentError{code, fmt::format("{} at line {}, column {}", what, line, column)});
    }

    // The byte a json failure stands at: its column counts the offending byte, or reaches the end.
    std::size_t offender(const json::Error& error) const {
        std::size_t line_start = 0;
        for (std::uint64_t line = 1; line < error.position.line; ++line)
            line_start = m_text.find('\n', line_start) + 1;
        const std::size_t at = line_start + static_cast<std::size_t>(error.position.column);
        // The reader's column counts from 1: column 5 on the first line is the byte at offset 4,
        // but for an end-of-input code it stays 5, just past the last byte. The test for 0 keeps
        // the unsigned subtraction from wrapping.
        return is_eof(error.code) || at == 0 ? at : at - 1;
    }
    Unexpected<IntentError> syntax(std::string_view what, const json::Error& error) const {
        return fault_at(Code::Syntax, what, offender(error));
    }

    // A string or a number the json reader refused, by the rule it broke.
    Unexpected<IntentError> lexical(In in) const {
        // The rule is taken from m_json and not from an argument, so callers come here directly
        // after the call that was refused.
        const json::Fault& f = m_json.fault();
        // This wording stays for the rules that set none below, NumberDigits and None.
        std::string_view what = "not a JSON value";
        switch (f.rule) {
            case json::Rule::StringNotClosed:
                what = "the string is not closed";
                break;
            case json::Rule::ControlCharacter:
                what = "a control character in a string";
                break;
            case json::Rule::InvalidUtf8:
                what = "a string is not valid UTF-8";
                break;
            case json::Rule::UnknownEscape:
                what = "an unknown escape in a string";
                break;
            case json::Rule::HexDigits:
                what = "an escape needs four hexadecimal digits";
                break;
            case json::Rule::LoneSurrogate:
                what = "a lone surrogate escape in a string";
                break;
            case json::Rule::FractionDigits:
                what = "a number needs digits after '.'";
                break;
            case json::Rule::ExponentDigits:
                what = "a number needs digits in its exponent";
                break;
            // "0" is a whole number: the digit after it is text that follows a value.
            case json::Rule::LeadingZero:
                // In [01] the 1 counts as text behind the item 0 and gives "expected ',' or ']'";
                // the same digits at the top give "unexpected text after the message".
                what = in == In::Top     ? "unexpected text after the message"
                       : in == In::Array ? "expected ',' or ']'"
                                         : "expected ',' or '}'";
                break;
            case json::Rule::NumberDigits:
            case json::Rule::None:
                break;
        }
        // The fault carries a byte offset of its own, so the conversion in offender() is not
        // needed.
        return fault_at(Code::Syntax, what, f.offset);
    }

    // A failure of peek(), where a value (after a member's ':') is expected.
    Unexpected<IntentError> value_fault(const json::Error& error) const {
        switch (error.code) {
            case JsonCode::EofWhileParsingObject:
            // A missing ':' shows up here because next_member() hands out the name alone and the
            // following peek() is what looks for the colon.
            case JsonCode::ExpectedColon:
                return syntax("expected ':' after a member name", error);
            case JsonCode::EofWhileParsingValue:
                return syntax("expected a value", error);
            default:
                return syntax("not a JSON value", error);
        }
    }

    // A failure of next_member() or next_item(); `first`: directly after the opening bracket.
    Unexpected<IntentError> member_fault(const json::Error& error, bool first) const {
        switch (error.code) {
            case JsonCode::EofWhileParsingObject:
                // Both cases carry the same code and are told apart by first: "{" alone lacks a
                // name, while {"a":1 lacks its closing brace.
                return syntax(first ? "expected a member name" : "the object is not closed", error);
            case JsonCode::ExpectedObjectCommaOrEnd:
                return syntax("expected ',' or '}'", error);
            case JsonCode::EofWhileParsingValue:
            case JsonCode::TrailingComma:
            case JsonCode::KeyMustBeAString:
                return syntax("expected a member name", error);
            default:
                // What remains is taken as a fault inside the name's own string, such as a bad
                // escape, so the broken rule supplies the wording.
                return lexical(In::Object);
        }
    }
    Unexpected<IntentError> item_fault(const json::Error& error, bool first) const {
        switch (error.code) {
            case JsonCode::EofWhileParsingList:
                // Likewise "[" alone expects a value, while "[1" is an array that is not closed.
                return syntax(first ? "expected a value" : "the array is not closed", error);
            case JsonCode::ExpectedListCommaOrEnd:
                return syntax("expected ',' or ']'", error);
            case JsonCode::EofWhileParsingValue:
                return syntax("expected a value", error);
            default:
                return syntax("not a JSON value", error);
        }
    }

    Step finish() {
        if (auto rest = m_json.finish(); !rest)
            return syntax("unexpected text after the message", rest.error());
        // The bool in a Step carries no meaning; callers test only whether the Step holds a value
        // or an error.
        return true;
    }

    // The caller has already seen the opening bracket through peek(), so a refusal to begin is
    // read as the nesting limit and placed at that bracket.
    Step open(json::Kind kind, std::size_t at) {
        auto begun = kind == json::Kind::Array ? m_json.begin_array() : m_json.begin_object();
        if (!begun) return fault_at(Code::TooDeep, "the message nests too deeply", at);
        return true;
    }

    // The message's own object: the tag is read here, every other member is held by name.
    Step object() {
        if (auto begun = open(json::Kind::Object, 0); !begun) return begun;
        // first is true for the opening pass alone, since the loop's step clears it, also after
        // the continue below.
        for (bool first = true;; first = false) {
            auto name = m_json.next_member();
            if (!name) return member_fault(name.error(), first);
            // An empty name without an error means the closing brace was read.
            if (!*name) return true;
            if (**name == "intent") {
                if (auto tag = tag_member(); !tag) return tag;
                continue;
            }
            // The name is copied because the held entry outlives this pass of the loop.
            std::string held(**name);
            auto kind = m_json.peek();
            if (!kind) return value_fault(kind.error());
            // After peek() the reader stands on the value's first byte: in {"row":"a"} the offset
            // is 7. A repeated name is held twice without complaint here, as it matters only if
            // the chosen intent uses that field; field_at() then reports it.
            m_held.push_back(Held{std::move(held), m_json.offset()});
            if (auto v = value(*kind, In::Object); !v) return v;
        }
    }

    // The tag's value is judged before it is known to be a value at all.
    Step tag_member() {
        auto kind = m_json.peek();
        std::size_t value_at = m_json.offset();
        if (!kind) {
            const JsonCode code = kind.error().code;
            // A value that ended or never began is let through, so that it can be reported as a
            // repeated or bad tag below instead of a syntax fault. Other failures, such as a
            // missing ':', are syntax faults right away.
            if (code != JsonCode::EofWhileParsingValue && code != JsonCode::ExpectedValue)
                return value_fault(kind.error());
            // No value start exists in this case, so the place comes from the error.
            value_at = offender(kind.error());
        }
        // Tested before the type, so a second tag counts as a duplicate whatever its value is.
        // m_tag is set whenever this point is reached a second time, because a first tag that
        // failed has already ended the reading.
        if (m_tag) return fault_at(Code::DuplicateTag, "the member \"intent\" is given twice", value_at);
        if (!kind || *kind != json::Kind::String)
            return fault_at(Code::BadTag, "the member \"intent\" is not a string", value_at);
        auto word = m_json.read_string();
        if (!word) return lexical(In::Object);
        m_tag = core::word_table_of<IntentKind>.parse(*word);
        // An unknown word ends the reading at once; text behind it is not checked any more.
        if (!m_tag) return fault_at(Code::BadTag, unknown_word(*word), value_at);
        return true;
    }

    static std::string unknown_word(std::string_view word) {
        std::string list;
        for (const std::string_view known : core::words<IntentKind>()) {
            if (!list.empty()) list += ", ";
            list += known;
        }
        std::string shown;
        shown.reserve(word.size());
        // Control characters become '?' so that the quoted word stays on one line: a, newline, b
        // is shown as "a?b". Without the cast, bytes from 0x80 up would be negative where char is
        // signed and would be replaced too.
        for (const char c : word) shown += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        return fmt::format("unknown intent \"{}\" (expected one of {})", core::replace_invalid_utf8(shown),
                           list);
    }

    // The value the reader stands at, whose kind peek() gave.
    Step value(json::Kind kind, In in) {
        // Taken before anything is consumed, since the faults for nesting and for literals point
        // at the value's first byte.
        const std::size_t at = m_json.offset();
        switch (kind) {
            case json::Kind::Array: {
                if (auto begun = open(kind, at); !begun) return begun;
                // Each enclosed value goes through next_value() back into value(), one level
                // deeper per bracket, until open() refuses.
                for (bool first = true;; first = false) {
                    auto more = m_json.next_item();
                    if (!more) return item_fault(more.error(), first);
                    if (!*more) return true;
                    if (auto v = next_value(In::Array); !v) return v;
                }
            }
            case json::Kind::Object: {
                if (auto begun = open(kind, at); !begun) return begun;
                for (bool first = true;; first = false) {
                    auto name = m_json.next_member();
                    if (!name) return member_fault(name.error(), first);
                    if (!*name) return true;
                    // Names at this depth are checked but not held, so in {"a":{"intent":"x"}} the
                    // inner member is no tag and the message still counts as having none.
                    if (auto v = next_value(In::Object); !v) return v;
                }
            }
            case json::Kind::String:
            case json::Kind::Number:
                // The enclosing context is passed on because the wording for a leading zero
                // depends on it.
                if (auto skipped = m_json.skip(); !skipped) return lexical(in);
                return true;
            case json::Kind::Bool:
            case json::Kind::Null:
                // A misspelt literal is placed at its start and not at the letter that is wrong.
                if (auto skipped = m_json.skip(); !skipped)
                    return fault_at(Code::Syntax, "not a JSON value", at);
                return true;
        }
        return true;
    }
    Step next_value(In in) {
        auto kind = m_json.peek();
        if (!kind) return value_fault(kind.error());
        return value(*kind, in);
    }

    // --- mapping the held members onto the intent's fields (the text is known to be valid here) ---

    Result<std::size_t, IntentError> field_at(std::string_view name) const {
        const Held* found = nullptr;
        for (const Held& held : m_held) {
            if (held.name != name) continue;
            // The search runs on after a match to find a repeat, and the fault points at the
            // second value.
            if (found)
                return fault_at(Code::DuplicateField, fmt::format("the field \"{}\" is given twice", name),
                                held.at);
            found = &held;
        }
        // A missing field has no byte of its own, so the end of the message stands in for it.
        if (!found)
            return fault_at(Code::MissingField, fmt::format("the field \"{}\" is missing", name),
                            m_text.size());
        return found->at;
    }

    Result<std::string, IntentError> text_field(std::string_view name) {
        auto at = field_at(name);
        if (!at) return fail(std::move(at).error());
        // The whole text was read before, so the value is known to be well-formed.
        json::Reader field(m_text.substr(*at));
        // The fresh reader sees everything from the value to the end of the message, but takes
        // just this one value and never calls finish(), so the text behind it does no harm. A
        // failed peek() counts as Null and ends in the same fault as a wrong type.
        if (field.peek().value_or(json::Kind::Null) != json::Kind::String)
            return fault_at(Code::BadField, fmt::format("the field \"{}\" is not a string", name), *at);
        // Copied into an owned string before the local reader goes out of scope.
        return std::string(field.read_string().value_or(std::string_view()));
    }

    // Reads a string field and hands it to parse, which returns an empty optional for a word it
    // does not know.
    template <class E, class Parse>
    Result<E, IntentError> word_field(std::string_view name, Parse parse) {
        auto at = field_at(name);
        if (!at) return fail(std::move(at).error());
        // This looks the field up a second time; the place found above is kept for the fault about
        // an unknown word.
        auto text = text_field(name);
        if (!text) return fail(std::move(text).error());
        const std::optional<E> value = parse(std::string_view(*text));
        if (!value)
            return fault_at(Code::BadField, fmt::format("the field \"{}\" is not one of its words", name),
                            *at);
        return *value;
    }

    // Uses the word table of E; a field with a list of its own calls word_field() directly, as the
    // engine does.
    template <class E>
    Result<E, IntentError> enum_field(std::string_view name) {
        return word_field<E>(name, [](std::string_view w) { return core::word_table_of<E>.parse(w); });
    }

    // Takes the JSON literals alone: the string "true" and the number 1 are both refused.
    Result<bool, IntentError> bool_field(std::string_view name) {
        auto at = field_at(name);
        if (!at) return fail(std::move(at).error());
        json::Reader field(m_text.substr(*at));
        if (field.peek().value_or(json::Kind::Null) == json::Kind::Bool)
            return field.read_bool().value_or(false);
        return fault_at(Code::BadField, fmt::format("the field \"{}\" is not true or false", name), *at);
    }

    // Looks up just the fields that belong to the given kind. Other members were checked as JSON
    // in the first pass and are ignored here, even when they are repeated.
    Result<Intent, IntentError> build(IntentKind kind) {
        using namespace intents;
        // Passes a field's error on unchanged, or moves its value into make to form the intent.
        const auto wrap = [](auto field, auto make) -> Result<Intent, IntentError> {
            if (!field) return fail(std::move(field).error());
            return Intent{make(std::move(*field))};
        };
        switch (kind) {
            case IntentKind::Continue:
                return Intent{Continue{}};
            case IntentKind::Back:
                return Intent{Back{}};
            case IntentKind::Finish:
                return Intent{Finish{}};
            case IntentKind::ChooseResolver:
                return wrap(enum_field<ResolverChoice>("resolver"), [](auto v) { return ChooseResolver{v}; });
            case IntentKind::ChooseUndecidedImages:
                return wrap(enum_field<UndecidedImagesChoice>("choice"),
                            [](auto v) { return ChooseUndecidedImages{v}; });
            case IntentKind::ChooseLaunchAtStartup:
                return wrap(bool_field("enabled"), [](bool v) { return ChooseLaunchAtStartup{v}; });
            case IntentKind::ChooseUpdateMode:
                return wrap(enum_field<UpdateMode>("mode"), [](auto v) { return ChooseUpdateMode{v}; });
            case IntentKind::InstallUpdate:
                return Intent{InstallUpdate{}};
            case IntentKind::OpenDownloadPage:
                return Intent{OpenDownloadPage{}};
            case IntentKind::ShowTab:
                return wrap(enum_field<MainTab>("tab"), [](auto v) { return ShowTab{v}; });
            case IntentKind::TurnOnSite:
                return wrap(text_field("row"), [](std::string v) { return TurnOnSite{std::move(v)}; });
            case IntentKind::CancelSiteTurnOn:
                return wrap(text_field("row"), [](std::string v) { return CancelSiteTurnOn{std::move(v)}; });
            case IntentKind::ToggleSitesExpanded:
                return Intent{ToggleSitesExpanded{}};
            case IntentKind::RescanBrowsers:
                return Intent{RescanBrowsers{}};
            case IntentKind::ConnectBrowser:
                return wrap(text_field("browser_id"),
                            [](std::string v) { return ConnectBrowser{std::move(v)}; });
            case IntentKind::OpenStorePage:
                return Intent{OpenStorePage{}};
            case IntentKind::BeginPairing:
                return Intent{BeginPairing{}};
            case IntentKind::CloseConnect:
                return Intent{CloseConnect{}};
            case IntentKind::ShowOtherBrowser:
                return Intent{ShowOtherBrowser{}};
            case IntentKind::ChooseOtherEngine:
                // The page's own engine list decides here, not the general word table.
                return wrap(word_field<BrowserEngine>("engine", parse_page_engine),
                            [](auto v) { return ChooseOtherEngine{v}; });
            case IntentKind::ContinueOtherBrowser:
                return Intent{ContinueOtherBrowser{}};
            case IntentKind::CloseOtherBrowser:
                return Intent{CloseOtherBrowser{}};
            case IntentKind::Pause:
                return wrap(enum_field<PauseDuration>("duration"), [](auto v) { return Pause{v}; });
            case IntentKind::Resume:
                return Intent{Resume{}};
            case IntentKind::RetryDownload:
                return Intent{RetryDownload{}};
            case IntentKind::RunRecovery:
                return Intent{RunRecovery{}};
            case IntentKind::CopyDetails:
                return Intent{CopyDetails{}};
            case IntentKind::OpenLogFolder:
                return Intent{OpenLogFolder{}};
            case IntentKind::PageError: {
                // Read before the message text, so if both are missing the fault names "kind".
                auto error_kind = enum_field<PageErrorKind>("kind");
                if (!error_kind) return fail(std::move(error_kind).error());
                auto message = text_field("message");
                if (!message) return fail(std::move(message).error());
                return Intent{PageError{*error_kind, std::move(*message)}};
            }
        }
        // Each case above returns, so this is reached only by a kind that has no case.
        return fault_at(Code::BadTag, "unknown intent", 0);
    }

    std::string_view m_text;
    json::Reader m_json;
    // Empty until the tag was read and recognised.
    std::optional<IntentKind> m_tag;
    // In the order of the message, with repeated names kept.
    std::vector<Held> m_held;
};

}  // namespace

// The Reader lives for this call alone, and text fields leave it as owned strings.
Result<Intent, IntentError> Intent::from_json(std::string_view text) { return Reader(text).read(); }

}  // namespace tamsel::views
