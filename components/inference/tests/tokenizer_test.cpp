#include "tamsel/inference/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tamsel::inference {
namespace {

// A tokenizer.json in the layout of the text model's own file, with a small vocabulary that
// keeps the real ids of the tokens it shares with it.
std::string tokenizer_json(std::string_view post_type = "TemplateProcessing",
                           std::string_view extra_vocab = "") {
    return std::string(R"({
  "version": "1.0",
  "truncation": {"direction": "Right", "max_length": 128, "strategy": "LongestFirst", "stride": 0},
  "padding": null,
  "added_tokens": [
    {"id": 0, "content": "[PAD]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 100, "content": "[UNK]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 101, "content": "[CLS]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true},
    {"id": 102, "content": "[SEP]", "single_word": false, "lstrip": false, "rstrip": false, "normalized": false, "special": true}
  ],
  "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true},
  "pre_tokenizer": {"type": "BertPreTokenizer"},
  "post_processor": {"type": ")") +
           std::string(post_type) + R"(",
    "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
    "pair": [],
    "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [101], "tokens": ["[CLS]"]}, "[SEP]": {"id": "[SEP]", "ids": [102], "tokens": ["[SEP]"]}}},
  "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": true},
  "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 12,
    "vocab": {"[PAD]": 0, "[UNK]": 100, "[CLS]": 101, "[SEP]": 102, "!": 999, ",": 1010, ".": 1012, "the": 1996,
              "world": 2088, "hello": 7592, "un": 4895, "##aff": 10354, "##able": 3085, "cafe": 7668, "ecole": 17925,
              "中": 1746, "文": 1861, "a": 1037, "##a": 2050)" +
           std::string(extra_vocab) + R"(}}
})";
}

std::vector<std::int64_t> ids_of(const WordPieceTokenizer& t, std::string_view text) {
    auto encoded = t.encode(text);
    EXPECT_TRUE(encoded) << encoded.error().message;
    if (!encoded) return {};
    EXPECT_EQ(encoded->mask(), std::vector<std::int64_t>(encoded->ids().size(), 1));
    EXPECT_EQ(encoded->type_ids(), std::vector<std::int64_t>(encoded->ids().size(), 0));
    return encoded->ids();
}

TEST(WordPieceTokenizer, EncodesLikeTheReferenceTokenizer) {
    const auto tokenizer = WordPieceTokenizer::load(tokenizer_json(), 128);
    ASSERT_TRUE(tokenizer) << tokenizer.error().message;
    struct Row {
        const char* text;
        std::vector<std::int64_t> ids;
    };
    // Worked by hand: normalise (clean, space CJK, strip accents, lower-case), split at white
    // space and punctuation, longest pieces first, then [CLS] ... [SEP].
    const Row rows[] = {
        {"hello", {101, 7592, 102}},
        {"Hello, World!", {101, 7592, 1010, 2088, 999, 102}},
        {"  hello\t\nworld  ", {101, 7592, 2088, 102}},
        {"unaffable", {101, 4895, 10354, 3085, 102}},
        {"Café ÉCOLE", {101, 7668, 17925, 102}},
        {"cafe\xCC\x81", {101, 7668, 102}},  // a combining accent is stripped
        {"中文", {101, 1746, 1861, 102}},    // ideographs are words of their own
        {"hello中world", {101, 7592, 1746, 2088, 102}},
        {"xyzzy", {101, 100, 102}},  // no piece matches: the whole word is unknown
        {"unxyz", {101, 100, 102}},
        {"hel\x07lo", {101, 7592, 102}},  // control characters are removed
        {"hello[SEP]world", {101, 7592, 102, 2088, 102}},
        {"aaaaaaaaaaaa", {101, 1037, 2050, 2050, 2050, 2050, 2050, 2050, 2050, 2050, 2050, 2050, 2050, 102}},
        {"aaaaaaaaaaaaa", {101, 100, 102}},  // beyond 12 characters a word is unknown
        {"", {101, 102}},
        {"hello\xFF", {101, 7592, 102}},  // an invalid byte reads as U+FFFD, which the cleaning drops
        // Controls that are also white space are removed, not spaces: the words join.
        {"hel\x0Blo", {101, 7592, 102}},
        {"hel\x0Clo", {101, 7592, 102}},
        {"hel\xC2\x85lo", {101, 7592, 102}},
        {"hel\xEE\x80\x80lo", {101, 7592, 102}},        // a private-use character is removed
        {"hel\xCD\xB8lo", {101, 100, 102}},             // an unassigned one is kept, and unknown
        {"a\U0002B820a", {101, 100, 102}},              // U+2B820 is not among the spaced ideographs
        {"a\U0002B920a", {101, 1037, 100, 1037, 102}},  // U+2B920 is
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ids_of(**tokenizer, row.text), row.ids);
    }
}

TEST(WordPieceTokenizer, TruncatesToTheTokenLimit) {
    const auto tokenizer = WordPieceTokenizer::load(tokenizer_json(), 128);
    ASSERT_TRUE(tokenizer);
    std::string text;
    for (int i = 0; i < 200; ++i) text += "hello ";
    const auto ids = ids_of(**tokenizer, text);
    ASSERT_EQ(ids.size(), 128U);
    EXPECT_EQ(ids.front(), 101);
    EXPECT_EQ(ids[126], 7592);
    EXPECT_EQ(ids.back(), 102);
}

TEST(WordPieceTokenizer, RefusesFilesItCannotFollow) {
    struct Row {
        const char* name;
        std::string json;
        std::uint32_t max_tokens;
        std::string expected;
    };
    std::string no_unk = tokenizer_json();
    no_unk.replace(no_unk.find("\"unk_token\": \"[UNK]\""), 20, "\"unk_token\": \"[UNX]\"");
    const Row rows[] = {
        {"not JSON", "{\"model\": ", 128, "EOF while parsing a value at line 1 column 10"},
        {"no model", "{}", 128, "missing field `model` at line 1 column 2"},
        {"another post-processor", tokenizer_json("RobertaProcessing"), 128,
         "unsupported post-processor `RobertaProcessing`"},
        {"unknown token missing", no_unk, 128, "the unknown token is not in the vocabulary"},
        {"a token twice", tokenizer_json("TemplateProcessing", R"(, "hello": 5)"), 128, ""},
        {"no room for text", tokenizer_json(), 2, "a limit of 2 tokens leaves no room for text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto tokenizer = WordPieceTokenizer::load(row.json, row.max_tokens);
        ASSERT_FALSE(tokenizer);
        if (!row.expected.empty())
            EXPECT_EQ(tokenizer.error().message, row.expected);
        else
            EXPECT_TRUE(tokenizer.error().message.starts_with("the vocabulary lists a token twice"))
                << tokenizer.error().message;
    }
}

}  // namespace
}  // namespace tamsel::inference
