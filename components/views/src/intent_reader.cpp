// A dedicated one-pass reader for page messages. It checks the whole text as JSON, counting nesting
// over every member (also those it passes over), keeps the raw span of each member other than the
// tag, and maps only the intent's own fields afterwards.

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/escape.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/views/intent.hpp"

namespace tamsel::views {

std::optional<BrowserEngine> parse_page_engine(std::string_view word) {
    for (const BrowserEngine engine : k_page_engines)
        if (core::word(engine) == word) return engine;
    return std::nullopt;
}

namespace {

using Code = IntentError::Code;

struct Held {
    std::string name;
    std::size_t at = 0;  // where its value starts
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    Result<Intent, IntentError> read() {
        skip_space();
        if (at_end()) return fault(Code::Syntax, "the message is empty");
        if (peek() != '{') {
            if (auto checked = value(1); !checked) return fail(std::move(checked).error());
            if (auto rest = finish(); !rest) return fail(std::move(rest).error());
            return fault_at(Code::NotObject, "the message is not a JSON object", 0);
        }
        if (auto members = object(); !members) return fail(std::move(members).error());
        if (auto rest = finish(); !rest) return fail(std::move(rest).error());
        if (!m_tag) return fault_at(Code::MissingTag, "the message has no member \"intent\"", 0);
        return build(*m_tag);
    }

private:
    using Step = Result<bool, IntentError>;

    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }
    void skip_space() {
        while (!at_end() && is_space(peek())) ++m_pos;
    }

    Unexpected<IntentError> fault_at(Code code, std::string_view what, std::size_t at) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        const std::size_t end = std::min(at, m_text.size());
        std::size_t column = 1;
        for (std::size_t i = line_start; i < end; ++i)
            if (!core::is_continuation_byte(m_text[i])) ++column;
        return fail(IntentError{code, fmt::format("{} at line {}, column {}", what, line, column)});
    }
    Unexpected<IntentError> fault(Code code, std::string_view what) const {
        return fault_at(code, what, m_pos);
    }

    Step finish() {
        skip_space();
        if (!at_end()) return fault(Code::Syntax, "unexpected text after the message");
        return true;
    }

    // The message's own object: the tag is read here, every other member is held by name.
    Step object() {
        ++m_pos;  // '{'
        skip_space();
        if (!at_end() && peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skip_space();
            if (at_end() || peek() != '"') return fault(Code::Syntax, "expected a member name");
            std::string name;
            if (auto s = string(&name); !s) return s;
            skip_space();
            if (at_end() || peek() != ':') return fault(Code::Syntax, "expected ':' after a member name");
            ++m_pos;
            skip_space();
            const std::size_t value_at = m_pos;
            if (name == "intent") {
                if (m_tag)
                    return fault_at(Code::DuplicateTag, "the member \"intent\" is given twice", value_at);
                if (at_end() || peek() != '"')
                    return fault_at(Code::BadTag, "the member \"intent\" is not a string", value_at);
                std::string word;
                if (auto s = string(&word); !s) return s;
                m_tag = core::word_table_of<IntentKind>.parse(word);
                if (!m_tag) return fault_at(Code::BadTag, unknown_word(word), value_at);
            } else {
                m_held.push_back(Held{std::move(name), value_at});
                if (auto v = value(2); !v) return v;
            }
            skip_space();
            if (at_end()) return fault(Code::Syntax, "the object is not closed");
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            return fault(Code::Syntax, "expected ',' or '}'");
        }
    }

    static std::string unknown_word(std::string_view word) {
        std::string list;
        for (const std::string_view known : core::words<IntentKind>()) {
            if (!list.empty()) list += ", ";
            list += known;
        }
        std::string shown;
        shown.reserve(word.size());
        for (const char c : word) shown += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
        return fmt::format("unknown intent \"{}\" (expected one of {})", core::replace_invalid_utf8(shown),
                           list);
    }

    // Any JSON value at nesting level `depth` (for arrays and objects).
    Step value(std::size_t depth) {
        if (at_end()) return fault(Code::Syntax, "expected a value");
        switch (peek()) {
            case '"':
                return string(nullptr);
            case '{':
            case '[':
                return container(depth);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            default:
                return number();
        }
    }

    Step container(std::size_t depth) {
        if (depth > k_max_message_depth) return fault(Code::TooDeep, "the message nests too deeply");
        const char close = peek() == '{' ? '}' : ']';
        ++m_pos;
        skip_space();
        if (!at_end() && peek() == close) {
            ++m_pos;
            return true;
        }
        for (;;) {
            skip_space();
            if (close == '}') {
                if (at_end() || peek() != '"') return fault(Code::Syntax, "expected a member name");
                if (auto s = string(nullptr); !s) return s;
                skip_space();
                if (at_end() || peek() != ':') return fault(Code::Syntax, "expected ':' after a member name");
                ++m_pos;
                skip_space();
            }
            if (auto v = value(depth + 1); !v) return v;
            skip_space();
            if (at_end())
                return fault(Code::Syntax,
                             close == '}' ? "the object is not closed" : "the array is not closed");
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == close) {
                ++m_pos;
                return true;
            }
            return fault(Code::Syntax, close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    }

    Step literal(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) != word) return fault(Code::Syntax, "not a JSON value");
        m_pos += word.size();
        return true;
    }

    Step number() {
        const auto digits = [&] {
            const std::size_t from = m_pos;
            while (!at_end() && is_digit(peek())) ++m_pos;
            return m_pos > from;
        };
        if (!at_end() && peek() == '-') ++m_pos;
        if (at_end() || !is_digit(peek())) return fault(Code::Syntax, "not a JSON value");
        if (peek() == '0') {
            ++m_pos;
        } else {
            digits();
        }
        if (!at_end() && peek() == '.') {
            ++m_pos;
            if (!digits()) return fault(Code::Syntax, "a number needs digits after '.'");
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++m_pos;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++m_pos;
            if (!digits()) return fault(Code::Syntax, "a number needs digits in its exponent");
        }
        return true;
    }

    // Four hexadecimal digits after "\u"; m_pos stands on the first.
    Result<char32_t, IntentError> hex4() {
        if (m_text.size() - m_pos < 4) return fault(Code::Syntax, "an escape needs four hexadecimal digits");
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = core::hex_value(m_text[m_pos + static_cast<std::size_t>(i)]);
            if (v < 0) return fault(Code::Syntax, "an escape needs four hexadecimal digits");
            unit = (unit << 4U) | static_cast<char32_t>(v);
        }
        m_pos += 4;
        return unit;
    }

    // A string starting at m_pos; its unescaped content goes to `out` when one is given.
    Step string(std::string* out) {
        ++m_pos;  // '"'
        for (;;) {
            const std::size_t run = m_pos;
            while (!at_end()) {
                const auto c = static_cast<unsigned char>(peek());
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_pos;
            }
            if (out) out->append(m_text.substr(run, m_pos - run));
            if (at_end()) return fault(Code::Syntax, "the string is not closed");
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) return fault(Code::Syntax, "a control character in a string");
            if (c >= 0x80) {
                const std::size_t length = core::utf8_sequence_length(m_text, m_pos);
                if (length == 0) return fault(Code::Syntax, "a string is not valid UTF-8");
                if (out) out->append(m_text.substr(m_pos, length));
                m_pos += length;
                continue;
            }
            const std::size_t escape_at = m_pos;
            ++m_pos;  // '\'
            if (at_end()) return fault(Code::Syntax, "the string is not closed");
            const char e = peek();
            ++m_pos;
            char plain = 0;
            switch (e) {
                case '"':
                    plain = '"';
                    break;
                case '\\':
                    plain = '\\';
                    break;
                case '/':
                    plain = '/';
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u':
                    break;
                default:
                    return fault_at(Code::Syntax, "an unknown escape in a string", escape_at);
            }
            if (e != 'u') {
                if (out) out->push_back(plain);
                continue;
            }
            auto unit = hex4();
            if (!unit) return fail(std::move(unit).error());
            char32_t scalar = *unit;
            if (scalar >= 0xDC00 && scalar <= 0xDFFF)
                return fault_at(Code::Syntax, "a lone surrogate escape in a string", escape_at);
            if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                if (m_text.substr(m_pos, 2) != "\\u")
                    return fault_at(Code::Syntax, "a lone surrogate escape in a string", escape_at);
                m_pos += 2;
                auto low = hex4();
                if (!low) return fail(std::move(low).error());
                if (*low < 0xDC00 || *low > 0xDFFF)
                    return fault_at(Code::Syntax, "a lone surrogate escape in a string", escape_at);
                scalar = 0x10000 + ((scalar - 0xD800) << 10U) + (*low - 0xDC00);
            }
            if (out) core::append_utf8(*out, scalar);
        }
    }

    // --- mapping the held members onto the intent's fields (the text is known to be valid here) ---

    Result<std::size_t, IntentError> field_at(std::string_view name) const {
        const Held* found = nullptr;
        for (const Held& held : m_held) {
            if (held.name != name) continue;
            if (found)
                return fault_at(Code::DuplicateField, fmt::format("the field \"{}\" is given twice", name),
                                held.at);
            found = &held;
        }
        if (!found)
            return fault_at(Code::MissingField, fmt::format("the field \"{}\" is missing", name),
                            m_text.size());
        return found->at;
    }

    Result<std::string, IntentError> text_field(std::string_view name) {
        auto at = field_at(name);
        if (!at) return fail(std::move(at).error());
        if (m_text[*at] != '"')
            return fault_at(Code::BadField, fmt::format("the field \"{}\" is not a string", name), *at);
        m_pos = *at;
        std::string out;
        if (auto s = string(&out); !s) return fail(std::move(s).error());
        return out;
    }

    template <class E, class Parse>
    Result<E, IntentError> word_field(std::string_view name, Parse parse) {
        auto at = field_at(name);
        if (!at) return fail(std::move(at).error());
        auto text = text_field(name);
        if (!text) return fail(std::move(text).error());
        const std::optional<E> value = parse(std::string_view(*text));
        if (!value)
            return fault_at(Code::BadField, fmt::format("the field \"{}\" is not one of its words", name),
                            *at);
        return *value;
    }

    template <class E>
    Result<E, IntentError> enum_field(std::string_view name) {
        return word_field<E>(name, [](std::string_view w) { return core::word_table_of<E>.parse(w); });
    }

    Result<bool, IntentError> bool_field(std::string_view name) {
        auto at = field_at(name);
        if (!at) return fail(std::move(at).error());
        if (m_text.substr(*at, 4) == "true") return true;
        if (m_text.substr(*at, 5) == "false") return false;
        return fault_at(Code::BadField, fmt::format("the field \"{}\" is not true or false", name), *at);
    }

    Result<Intent, IntentError> build(IntentKind kind) {
        using namespace intents;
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
                auto error_kind = enum_field<PageErrorKind>("kind");
                if (!error_kind) return fail(std::move(error_kind).error());
                auto message = text_field("message");
                if (!message) return fail(std::move(message).error());
                return Intent{PageError{*error_kind, std::move(*message)}};
            }
        }
        return fault_at(Code::BadTag, "unknown intent", 0);
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::optional<IntentKind> m_tag;
    std::vector<Held> m_held;
};

}  // namespace

Result<Intent, IntentError> Intent::from_json(std::string_view text) { return Reader(text).read(); }

}  // namespace tamsel::views
