// The structural text of the tables and its hash. The form is fixed: records as `Name { member:
// value, ... }`, lists in brackets, texts quoted, enumeration values by name, the one-value forms
// as `Form(value)`. Any change to a row, an entry or an order changes the hash.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "tamsel/context/rule_tables.hpp"

namespace tamsel::context {
namespace {

// "pornographic_content" -> "PornographicContent".
std::string upper_camel(std::string_view snake) {
    std::string out;
    // Starts true so that the first letter is capitalised as well. An underscore is dropped and
    // sets it again; any other character, even one that has no capital, clears it.
    bool upper = true;
    for (const char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        upper = false;
    }
    return out;
}

// Builds the table text in one growing string. Lists place their own commas by index, while record
// members rely on m_first, so member() only makes sense between begin_record() and end_record().
class TableWriter {
public:
    void text(std::string_view value) {
        m_out.push_back('"');
        m_out.append(value);
        m_out.push_back('"');
    }
    void name(std::string_view value) { m_out.append(value); }
    void number(std::size_t value) { m_out.append(std::to_string(value)); }
    template <class E>
    void word(E value) {
        m_out.append(core::word(value));
    }
    void feature(domain::Feature value) { m_out.append(upper_camel(core::word(value))); }

    template <class T, class Item>
    void list(std::span<const T> items, Item item) {
        m_out.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The separator goes before every item but the first, so an empty list comes out as
            // "[]" and nothing trails the last item.
            if (i > 0) m_out.append(", ");
            item(items[i]);
        }
        m_out.push_back(']');
    }
    void texts(PhraseList items) {
        list(items, [this](std::string_view t) { text(t); });
    }
    void begin_record(std::string_view type) {
        m_out.append(type);
        m_out.append(" { ");
        m_first = true;
    }
    void member(std::string_view member_name) {
        if (!m_first) m_out.append(", ");
        m_first = false;
        m_out.append(member_name);
        m_out.append(": ");
    }
    // Records nest: a member's value may be a record, so the caller keeps `first` across it.
    bool first() const noexcept { return m_first; }
    void set_first(bool value) noexcept { m_first = value; }
    void end_record() { m_out.append(" }"); }
    void open_form(std::string_view form) {
        m_out.append(form);
        m_out.push_back('(');
    }
    void close_form() { m_out.push_back(')'); }

    // Callable only on an rvalue, because it moves the buffer out and leaves the writer without
    // its text.
    std::string take() && { return std::move(m_out); }

private:
    std::string m_out;
    bool m_first = true;
};

// A record whose members are written by `body`; the enclosing record's member state survives it.
template <class Body>
void record(TableWriter& w, std::string_view type, Body body) {
    // begin_record() overwrites the flag, so the enclosing value is saved here and put back after
    // the closing brace. Otherwise a nested record without members would leave the flag true, and
    // the next outer member would lose its comma.
    const bool outer = w.first();
    w.begin_record(type);
    body();
    w.end_record();
    w.set_first(outer);
}

void write_pattern(TableWriter& w, const RulePattern& pattern) {
    if (const auto* any = std::get_if<AnyPattern>(&pattern)) {
        w.open_form("Any");
        w.texts(any->phrases);
        w.close_form();
        return;
    }
    // std::get throws when the variant holds anything but BothPattern, so a new pattern
    // alternative needs its own branch above this line.
    const auto& both = std::get<BothPattern>(pattern);
    record(w, "Both", [&] {
        w.member("platform");
        w.texts(both.platform);
        w.member("promotion");
        w.texts(both.promotion);
    });
}

void write_test(TableWriter& w, const CueTest& test) {
    // Shared by the three tests that hold a single phrase list, giving for example OgType(["a",
    // "b"]).
    const auto form = [&](std::string_view name, PhraseList values) {
        w.open_form(name);
        w.texts(values);
        w.close_form();
    };
    if (const auto* t = std::get_if<SchemaTypeTest>(&test)) return form("SchemaType", t->names);
    if (const auto* t = std::get_if<OgTypeTest>(&test)) return form("OgType", t->values);
    if (const auto* t = std::get_if<HostSuffixTest>(&test)) return form("HostSuffix", t->suffixes);
    if (const auto* t = std::get_if<ShopTest>(&test)) {
        w.open_form("Shop");
        w.word(t->flag);
        w.close_form();
        return;
    }
    // The last alternative left, with two members and therefore written as a record. A further
    // kind of test must be handled before this point, or std::get throws.
    const auto& vocabulary = std::get<VocabularyTest>(test);
    record(w, "Vocabulary", [&] {
        w.member("sources");
        w.list(vocabulary.sources, [&](ContextField f) { w.word(f); });
        w.member("phrases");
        w.texts(vocabulary.phrases);
    });
}

void write_rule(TableWriter& w, const Rule& rule) {
    record(w, "Rule", [&] {
        w.member("id");
        w.text(rule.id);
        w.member("kind");
        w.word(rule.kind);
        w.member("strength");
        // The strength is a std::uint8_t; number() widens it to std::size_t, so 3 is written as
        // the digit "3" and not as a character code.
        w.number(rule.strength);
        w.member("effect");
        w.word(rule.effect);
        w.member("pattern");
        write_pattern(w, rule.pattern);
    });
}

void write_cue(TableWriter& w, const Cue& cue) {
    record(w, "Cue", [&] {
        w.member("id");
        w.text(cue.id);
        w.member("family");
        w.text(cue.family);
        w.member("strength");
        w.word(cue.strength);
        w.member("test");
        write_test(w, cue.test);
    });
}

void write_suppressor(TableWriter& w, const Suppressor& suppressor) {
    record(w, "Suppressor", [&] {
        w.member("id");
        w.text(suppressor.id);
        w.member("cues");
        w.list(suppressor.cues, [&](const Cue& cue) { write_cue(w, cue); });
        w.member("requirement");
        record(w, "Requirement", [&] {
            w.member("strong_families");
            w.number(suppressor.requirement.strong_families);
            w.member("families");
            w.number(suppressor.requirement.families);
        });
        w.member("rules");
        w.texts(suppressor.rules);
        w.member("model_features");
        // Features pass through upper_camel, unlike the other enumerations, whose words are
        // written as they stand.
        w.list(suppressor.model_features, [&](domain::Feature f) { w.feature(f); });
    });
}

}  // namespace

std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
    // The standard FNV-1a offset basis, which is also the result for empty input.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
        // would flip the upper bits of the hash. FNV-1a needs this XOR before the multiplication.
        hash ^= static_cast<unsigned char>(c);
        // Unsigned overflow wraps modulo 2^64, as the algorithm requires.
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string rule_table_text(std::span<const Rule> rules, std::span<const Suppressor> suppressor_rows) {
    TableWriter w;
    w.list(rules, [&](const Rule& rule) { write_rule(w, rule); });
    // Follows the rule list with no separator, so two empty tables give "[][]".
    w.list(suppressor_rows, [&](const Suppressor& suppressor) { write_suppressor(w, suppressor); });
    return std::move(w).take();
}

std::string rule_table_text() { return rule_table_text(signal_rules(), suppressors()); }

std::string rule_table_fingerprint(bool bare) {
    // Computed on the first call and then reused; initialisation of a local static is thread-safe.
    // The hexadecimal form is lowercase and unpadded, so a hash with leading zeros has fewer than
    // 16 digits.
    static const std::string table_hash = fmt::format("{:x}", fnv1a_64(rule_table_text()));
    // The versions and the bare flag stand beside the hash and do not enter it, so both values of
    // bare share one table hash.
    return fmt::format("rules={};table={};suppressors={};bare={}", k_rules_version, table_hash,
                       k_suppressors_version, bare ? "true" : "false");
}

}  // namespace tamsel::context
