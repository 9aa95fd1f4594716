/*
 * Describes the parts of `tokenizer.json` as plain structs, with the JSON bindings that fill them.
 * `TokenizerFile` is the root that the loader reads in one go; most types bind through a
 * `json_record` table, while `Vocab`, `TemplatePiece` and `SpecialTokens` have hand-written
 * `json_read` functions because their member names are data or select a kind. The structs only
 * carry values: checking the `type` strings and matching template names to declared tokens is left
 * to the loader.
 */
#pragma once
// The members of `tokenizer.json` that the WordPiece tokenizer reads; every other member is
// skipped.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tamsel/json/schema.hpp"

namespace tamsel::inference::tokenizer_file {

// A type of its own around the map, so that the `json_read` overload with the duplicate check is
// chosen for it.
struct Vocab {
    std::unordered_map<std::string, std::uint32_t> ids;
};
Result<void, json::Error> json_read(json::Tag<Vocab>, json::Reader& reader, Vocab& out);

struct AddedToken {
    std::uint32_t id = 0;
    std::string content;
    // Only entries with this set, and with some content, are matched in the text; the loader drops
    // the others.
    bool special = false;
};
constexpr auto json_record(json::Tag<AddedToken>) {
    return json::record<AddedToken>("AddedToken", json::member("id", &AddedToken::id),
                                    json::member("content", &AddedToken::content),
                                    json::member("special", &AddedToken::special, json::defaulted))
        .object_only();
}

// These defaults apply when the file has a normalizer that leaves members out. With no normalizer
// at all, the loader turns every step off instead.
struct Normalizer {
    std::string type;
    bool clean_text = true;
    bool handle_chinese_chars = true;
    // Optional to tell an absent value from false: absent means the same as `lowercase`.
    std::optional<bool> strip_accents;
    bool lowercase = true;
};
constexpr auto json_record(json::Tag<Normalizer>) {
    return json::record<Normalizer>(
               "Normalizer", json::member("type", &Normalizer::type),
               json::member("clean_text", &Normalizer::clean_text, json::defaulted),
               json::member("handle_chinese_chars", &Normalizer::handle_chinese_chars, json::defaulted),
               json::member("strip_accents", &Normalizer::strip_accents),
               json::member("lowercase", &Normalizer::lowercase, json::defaulted))
        .object_only();
}

// Only the type is read, because the loader just checks that it is the one kind it supports.
struct PreTokenizer {
    std::string type;
};
constexpr auto json_record(json::Tag<PreTokenizer>) {
    return json::record<PreTokenizer>("PreTokenizer", json::member("type", &PreTokenizer::type))
        .object_only();
}

struct Model {
    std::string type;
    std::string unk_token;
    // Marks pieces that continue a word, so `##ing` can match inside a word but not at its start.
    std::string continuing_subword_prefix = "##";
    // A longer word becomes the unknown token without any matching.
    std::uint32_t max_input_chars_per_word = 100;
    Vocab vocab;
};
constexpr auto json_record(json::Tag<Model>) {
    return json::record<Model>(
               "Model", json::member("type", &Model::type), json::member("unk_token", &Model::unk_token),
               json::member("continuing_subword_prefix", &Model::continuing_subword_prefix, json::defaulted),
               json::member("max_input_chars_per_word", &Model::max_input_chars_per_word, json::defaulted),
               json::member("vocab", &Model::vocab))
        .object_only();
}

// One piece of the single-sequence template: a special token by name, or the sequence itself.
struct TemplatePiece {
    // Tells which reading applies; when true, `special` is empty and the text's own ids go here.
    bool sequence = false;
    std::string special;  // the special token's name when not the sequence
    std::uint32_t type_id = 0;
};
Result<void, json::Error> json_read(json::Tag<TemplatePiece>, json::Reader& reader, TemplatePiece& out);

// A list because one special token may expand to several ids.
struct SpecialTokenIds {
    std::vector<std::uint32_t> ids;
};
constexpr auto json_record(json::Tag<SpecialTokenIds>) {
    return json::record<SpecialTokenIds>("SpecialToken", json::member("ids", &SpecialTokenIds::ids))
        .object_only();
}
// Looked up by `TemplatePiece::special`; a template name with no entry here fails the load.
struct SpecialTokens {
    std::unordered_map<std::string, std::vector<std::uint32_t>> ids;
};
Result<void, json::Error> json_read(json::Tag<SpecialTokens>, json::Reader& reader, SpecialTokens& out);

// With `single` empty, the loader makes a template of the text alone, with type 0.
struct PostProcessor {
    std::string type;
    std::vector<TemplatePiece> single;
    SpecialTokens special_tokens;
};
constexpr auto json_record(json::Tag<PostProcessor>) {
    return json::record<PostProcessor>(
               "PostProcessor", json::member("type", &PostProcessor::type),
               json::member("single", &PostProcessor::single, json::defaulted),
               json::member("special_tokens", &PostProcessor::special_tokens, json::defaulted))
        .object_only();
}

// An absent optional component is accepted by the loader, whereas one of an unknown type is
// refused.
struct TokenizerFile {
    std::vector<AddedToken> added_tokens;
    std::optional<Normalizer> normalizer;
    std::optional<PreTokenizer> pre_tokenizer;
    std::optional<PostProcessor> post_processor;
    Model model;
};
constexpr auto json_record(json::Tag<TokenizerFile>) {
    return json::record<TokenizerFile>(
               "Tokenizer", json::member("added_tokens", &TokenizerFile::added_tokens, json::defaulted),
               json::member("normalizer", &TokenizerFile::normalizer),
               json::member("pre_tokenizer", &TokenizerFile::pre_tokenizer),
               json::member("post_processor", &TokenizerFile::post_processor),
               json::member("model", &TokenizerFile::model))
        .object_only();
}

}  // namespace tamsel::inference::tokenizer_file
