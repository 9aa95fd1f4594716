/*
 * Builds a WordPiece tokenizer from a `tokenizer.json` document and turns text into model inputs.
 * `load` parses the document, refuses component types it does not implement, resolves template
 * names to ids and keeps the result in `Data`, which `encode` only reads. `encode` repairs the
 * UTF-8, cuts the text at special added tokens, and sends each stretch between them through
 * `normalise`, `words_of` and `word_pieces`. The ids collect in one list, which is cut to the room
 * left by the template's special tokens before the template is laid around it.
 */
#include "tamsel/inference/tokenizer.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "tamsel/core/utf8.hpp"
#include "tokenizer_file.hpp"

namespace tamsel::inference {

namespace tokenizer_file {

// Reads an object that maps token text to id. `emplace` leaves an existing entry alone and reports
// it, so a repeated token fails the load instead of silently picking one of two ids.
Result<void, json::Error> json_read(json::Tag<Vocab>, json::Reader& reader, Vocab& out) {
    TAMSEL_TRY(reader.begin_object());
    while (const auto token = TAMSEL_TRY(reader.next_member())) {
        std::string name(*token);
        const std::uint32_t id = TAMSEL_TRY(reader.read_u32());
        if (!out.ids.emplace(std::move(name), id).second)
            return fail(reader.error(json::Code::Custom, "the vocabulary lists a token twice"));
    }
    return {};
}

namespace {
// The object under a piece's `SpecialToken` or `Sequence` key; both kinds share this shape.
struct PieceBody {
    std::string id;
    std::uint32_t type_id = 0;
};
constexpr auto json_record(json::Tag<PieceBody>) {
    return json::record<PieceBody>("TemplatePiece", json::member("id", &PieceBody::id),
                                   json::member("type_id", &PieceBody::type_id, json::defaulted))
        .object_only();
}
}  // namespace

// A piece is an object with exactly one member, whose key gives the kind.
// `{"Sequence":{"id":"A","type_id":1}}` yields `sequence` true, an empty `special` and type 1.
Result<void, json::Error> json_read(json::Tag<TemplatePiece>, json::Reader& reader, TemplatePiece& out) {
    TAMSEL_TRY(reader.begin_object());
    bool seen = false;
    while (const auto key = TAMSEL_TRY(reader.next_member())) {
        const bool sequence = *key == "Sequence";
        // Refuses an unknown key and also a second member, even one of a valid kind.
        if ((!sequence && *key != "SpecialToken") || seen)
            return fail(
                reader.error(json::Code::Custom, "a template piece is one SpecialToken or one Sequence"));
        seen = true;
        const auto body = TAMSEL_TRY(json::read<PieceBody>(reader));
        // The id of a sequence is read but not kept; only a special token's id is needed, as the
        // name to look up.
        out = TemplatePiece{
            .sequence = sequence, .special = sequence ? std::string{} : body.id, .type_id = body.type_id};
    }
    // An empty object never enters the loop, so it has to be refused here.
    if (!seen)
        return fail(reader.error(json::Code::Custom, "a template piece is one SpecialToken or one Sequence"));
    return {};
}

// Keyed by the member name, which is what `load` looks up for each template piece; only the id
// list of an entry is kept.
Result<void, json::Error> json_read(json::Tag<SpecialTokens>, json::Reader& reader, SpecialTokens& out) {
    TAMSEL_TRY(reader.begin_object());
    while (const auto key = TAMSEL_TRY(reader.next_member())) {
        std::string name(*key);
        auto entry = TAMSEL_TRY(json::read<SpecialTokenIds>(reader));
        out.ids[std::move(name)] = std::move(entry.ids);
    }
    return {};
}

}  // namespace tokenizer_file

// A template piece with its name already resolved to ids, so encoding needs no lookup that could
// fail.
struct SpecialPiece {
    std::vector<std::uint32_t> ids;  // empty for the sequence
    bool sequence = false;
    std::uint32_t type_id = 0;
};

// Everything `encode` needs. The flags start false, so a file without a normalizer leaves
// cleaning, spacing, accents and case alone.
struct WordPieceTokenizer::Data {
    std::unordered_map<std::string, std::uint32_t> vocab;
    std::vector<std::pair<std::string, std::uint32_t>> added;  // special added tokens, longest first
    bool clean_text = false;
    bool chinese = false;
    bool strip_accents = false;
    bool lowercase = false;
    // Stands for a whole word that cannot be built from the vocabulary.
    std::uint32_t unk = 0;
    std::string prefix;
    // Counted in characters, not bytes.
    std::uint32_t max_word_chars = 0;
    std::vector<SpecialPiece> pieces;  // the template; the sequence alone without one
    // The number of ids, not pieces, that the template adds around the text.
    std::size_t special_count = 0;
    // The limit on the whole encoding, the template's special tokens included.
    std::uint32_t max_tokens = 0;
};

namespace {

TokenizerError error(std::string message) { return TokenizerError{std::move(message)}; }

// Ideographs only. Kana and hangul lie outside these ranges, so U+3042 stays joined to its
// neighbours while U+4E2D becomes a word of its own.
bool is_cjk(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) ||
           (c >= 0x2B920 && c <= 0x2CEAF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Control, format, private-use and surrogate characters; not unassigned ones, which the
// tokenizer's own normaliser keeps (they become the unknown token).
bool is_other(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
            return true;
        default:
            return false;
    }
}

// The ASCII half is needed because Unicode files `$`, `+` and `^` under symbols, for which
// `u_ispunct` is false. The range check also keeps the argument within what `std::ispunct`
// accepts.
bool is_punctuation(char32_t c) {
    return (c < 0x80 && std::ispunct(static_cast<int>(c)) != 0) || u_ispunct(static_cast<UChar32>(c));
}

// Writes one to four bytes. U+00E9 takes the second branch: 0xC0 | 3 gives C3 and 0x80 | 0x29
// gives A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Steps by the decoded length, so the loop relies on each decode consuming at least one byte.
std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto s = core::decode_utf8(text, at);
        out.push_back(s.value);
        at += s.length;
    }
    return out;
}

}  // namespace

WordPieceTokenizer::WordPieceTokenizer(std::unique_ptr<Data> data) : m_data(std::move(data)) {}
// Defined here because deleting `Data` through the `unique_ptr` needs its full definition.
WordPieceTokenizer::~WordPieceTokenizer() = default;

// Returns a complete tokenizer or the first error met; a half-filled `Data` never leaves this
// function.
Result<std::shared_ptr<WordPieceTokenizer>, TokenizerError> WordPieceTokenizer::load(
    std::string_view json, std::uint32_t max_tokens) {
    auto file = json::read_document<tokenizer_file::TokenizerFile>(json);
    if (!file) return fail(error(json::to_string(file.error())));
    auto data = std::make_unique<Data>();
    auto& model = file->model;
    if (model.type != "WordPiece") return fail(error(fmt::format("unsupported model `{}`", model.type)));
    // The map is moved out, so every later lookup must use `data->vocab` and not the parsed model.
    data->vocab = std::move(model.vocab.ids);
    const auto unk = data->vocab.find(model.unk_token);
    // `word_pieces` falls back on this id without a check, so it must exist from the start.
    if (unk == data->vocab.end()) return fail(error("the unknown token is not in the vocabulary"));
    data->unk = unk->second;
    data->prefix = model.continuing_subword_prefix;
    data->max_word_chars = model.max_input_chars_per_word;
    if (const auto& n = file->normalizer) {
        if (n->type != "BertNormalizer")
            return fail(error(fmt::format("unsupported normalizer `{}`", n->type)));
        data->clean_text = n->clean_text;
        data->chinese = n->handle_chinese_chars;
        data->lowercase = n->lowercase;
        // When the file gives no value, accents follow the case setting: `lowercase` true alone
        // also strips accents.
        data->strip_accents = n->strip_accents.value_or(n->lowercase);
    }
    // A missing pre-tokenizer is accepted, and the text is split in the same way as with the named
    // one.
    if (const auto& p = file->pre_tokenizer; p && p->type != "BertPreTokenizer")
        return fail(error(fmt::format("unsupported pre-tokenizer `{}`", p->type)));
    // An empty token must not get in: it would match at every position in `encode` and advance by
    // zero bytes, so the scan would never end.
    for (const auto& token : file->added_tokens)
        if (token.special && !token.content.empty()) data->added.emplace_back(token.content, token.id);
    // `encode` takes the first match, so a token that begins with another, shorter one has to come
    // before it. The stable sort keeps file order among equal lengths.
    std::stable_sort(data->added.begin(), data->added.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    if (const auto& post = file->post_processor) {
        if (post->type != "TemplateProcessing")
            return fail(error(fmt::format("unsupported post-processor `{}`", post->type)));
        for (const auto& piece : post->single) {
            if (piece.sequence) {
                data->pieces.push_back({.ids = {}, .sequence = true, .type_id = piece.type_id});
                continue;
            }
            const auto found = post->special_tokens.ids.find(piece.special);
            if (found == post->special_tokens.ids.end())
                return fail(
                    error(fmt::format("the template names an undeclared special token `{}`", piece.special)));
            // One special token may stand for several ids, and each takes a place from the text.
            data->special_count += found->second.size();
            data->pieces.push_back({.ids = found->second, .sequence = false, .type_id = piece.type_id});
        }
    }
    // Covers a missing post-processor as well as a template without the sequence; otherwise the
    // text would never reach the output.
    if (std::none_of(data->pieces.begin(), data->pieces.end(),
                     [](const SpecialPiece& p) { return p.sequence; }))
        data->pieces.push_back({.ids = {}, .sequence = true, .type_id = 0});
    // Guarantees at least one place for text and keeps the unsigned subtraction in `encode` from
    // wrapping. With two special ids a limit of 2 is refused and 3 leaves room for one.
    if (max_tokens <= data->special_count)
        return fail(error(fmt::format("a limit of {} tokens leaves no room for text", max_tokens)));
    data->max_tokens = max_tokens;
    return std::shared_ptr<WordPieceTokenizer>(new WordPieceTokenizer(std::move(data)));
}

namespace {

// The normaliser's text of one segment.
std::string normalise(const WordPieceTokenizer::Data& d, std::string_view text) {
    // Cleaning and ideograph spacing come first, then decomposition, and last the dropping of
    // marks and the lower-casing, which work on the decomposed text.
    icu::UnicodeString s;
    bool ascii = true;  // then decomposition changes nothing and lower-casing is by table
    for (const char32_t c : scalars(text)) {
        ascii = ascii && c < 0x80;
        if (d.clean_text) {
            // Controls go first, so a control that is also white space (a vertical tab, a next-line)
            // joins its neighbours as the tokenizer's own normaliser does; tab and line ends are spaces.
            const bool tab_or_line = c == '\t' || c == '\n' || c == '\r';
            // So `a`, vertical tab, `b` becomes `ab`, while `a`, tab, `b` becomes `a b`.
            if (c == 0 || c == core::k_replacement_character || (!tab_or_line && is_other(c))) continue;
            if (tab_or_line || core::is_white_space(c)) {
                s.append(static_cast<UChar32>(' '));
                continue;
            }
        }
        // The spaces make `words_of` cut out each ideograph alone; doubled spaces between two of
        // them do no harm, since empty words are not emitted.
        if (d.chinese && is_cjk(c)) {
            s.append(static_cast<UChar32>(' '))
                .append(static_cast<UChar32>(c))
                .append(static_cast<UChar32>(' '));
        } else {
            s.append(static_cast<UChar32>(c));
        }
    }
    // Splits é into e and U+0301 so that the loop below can drop the mark. If ICU reports a
    // failure the text stays as it was, and a precomposed letter keeps its accent.
    if (d.strip_accents && !ascii) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(s, status);
            if (U_SUCCESS(status)) s = decomposed;
        }
    }
    std::string out;
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        // Characters above U+FFFF take two UTF-16 units; a step of one would land inside the pair.
        i += U16_LENGTH(c);
        if (d.strip_accents && u_charType(c) == U_NON_SPACING_MARK) continue;
        if (d.lowercase && c < 0x80) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (d.lowercase) {
            // Character by character, as the tokenizer's own normaliser lower-cases.
            icu::UnicodeString one(c);
            // The root locale keeps out language rules such as the Turkish dotless i. With no
            // neighbours in view, a capital sigma at a word's end becomes the ordinary small
            // sigma, not the final form.
            one.toLower(icu::Locale::getRoot());
            one.toUTF8String(out);
        } else {
            append_utf8(out, static_cast<char32_t>(c));
        }
    }
    return out;
}

// Words split at white space, each punctuation character a word of its own.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    // The word being built; white space, punctuation or the end of the text closes it. `don't`
    // gives `don`, `'` and `t`.
    std::string current;
    for (const char32_t c : scalars(text)) {
        if (core::is_white_space(c)) {
            if (!current.empty()) words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so this is what makes it empty again.
            current.clear();
        } else if (is_punctuation(c)) {
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
            std::string p;
            append_utf8(p, c);
            words.push_back(std::move(p));
        } else {
            append_utf8(current, c);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// Greedy longest match from the left. With `un`, `##aff` and `##able` in the vocabulary and `##`
// as prefix, `unaffable` gives those three ids. One unmatched remainder turns the whole word into
// a single unknown id.
void word_pieces(const WordPieceTokenizer::Data& d, const std::string& word,
                 std::vector<std::uint32_t>& out) {
    if (core::scalar_count(word) > d.max_word_chars) {
        out.push_back(d.unk);
        return;
    }
    // Held apart from `out` so that pieces already found can be dropped when a later part has no
    // match.
    std::vector<std::uint32_t> pieces;
    std::size_t start = 0;
    std::string candidate;
    while (start < word.size()) {
        std::size_t end = word.size();
        std::optional<std::uint32_t> found;
        while (end > start) {
            // Only pieces after the first carry the prefix, which is how the vocabulary tells a
            // word's start from its inside.
            candidate = start > 0 ? d.prefix : std::string{};
            candidate.append(word, start, end - start);
            if (const auto it = d.vocab.find(candidate); it != d.vocab.end()) {
                found = it->second;
                break;
            }
            // For a lone two-byte é, `end` goes from 2 to 1, a continuation byte, and on to 0, so
            // no candidate ends inside a character.
            do --end;  // back to the previous character boundary
            while (end > start && core::is_continuation_byte(word[end]));
        }
        // Not even one character matched at `start`.
        if (!found) {
            out.push_back(d.unk);
            return;
        }
        pieces.push_back(*found);
        start = end;
    }
    out.insert(out.end(), pieces.begin(), pieces.end());
}

}  // namespace

Result<TextInputs, TokenizerError> WordPieceTokenizer::encode(std::string_view raw) const {
    const Data& d = *m_data;
    const std::string text = core::replace_invalid_utf8(raw);
    std::vector<std::uint32_t> sequence;
    // Appends to the shared `sequence`, so segments must be encoded in text order, between the
    // special tokens around them.
    const auto encode_segment = [&](std::string_view segment) {
        for (const auto& word : words_of(normalise(d, segment))) word_pieces(d, word, sequence);
    };
    std::size_t segment_start = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Matching runs on the text before normalising, so a token such as `[SEP]` is neither
        // lower-cased nor split at its brackets.
        const auto special = std::find_if(d.added.begin(), d.added.end(), [&](const auto& token) {
            return std::string_view(text).substr(at).starts_with(token.first);
        });
        if (special == d.added.end()) {
            ++at;
            continue;
        }
        // The text before the token goes first, to keep the ids in order; it may be empty, which
        // adds nothing.
        encode_segment(std::string_view(text).substr(segment_start, at - segment_start));
        sequence.push_back(special->second);
        at += special->first.size();
        segment_start = at;
    }
    encode_segment(std::string_view(text).substr(segment_start));
    // Only the text is cut, from its end, so the template's closing tokens survive. With a limit
    // of 128 and two special ids, 126 text ids remain; the cut may fall inside a word.
    const std::size_t room = d.max_tokens - d.special_count;
    if (sequence.size() > room) sequence.resize(room);

    std::vector<std::int64_t> ids;
    std::vector<std::int64_t> types;
    for (const SpecialPiece& piece : d.pieces) {
        const auto& source = piece.sequence ? sequence : piece.ids;
        for (const std::uint32_t id : source) {
            ids.push_back(id);
            types.push_back(piece.type_id);
        }
    }
    // No padding is added here, so every position is a real token.
    std::vector<std::int64_t> mask(ids.size(), 1);
    auto inputs = make_text_inputs(std::move(ids), std::move(mask), std::move(types));
    if (!inputs) return fail(error("the encoding's lists differ in length"));
    return std::move(*inputs);
}

}  // namespace tamsel::inference
