// The tokenizer's and the embedder's own time per 128-token text (the model run itself is left
// out: a fixed hidden state stands in for the session), against each other in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tamsel/bench/ratio_reporter.hpp"
#include "tamsel/inference/embedding.hpp"
#include "tamsel/inference/tokenizer.hpp"

namespace {

namespace inf = tamsel::inference;

// Builds a small WordPiece vocabulary: four special tokens, "word0" to "word1999" with ids 1000 to
// 2999, and the continuations "##0" to "##99" with ids 5000 to 5099. Each word of the benchmark
// text is an entry of its own and becomes one token.
std::string bench_tokenizer_json() {
    std::string vocab = R"("[PAD]": 0, "[UNK]": 100, "[CLS]": 101, "[SEP]": 102)";
    for (int i = 0; i < 2'000; ++i)
        vocab += ", \"word" + std::to_string(i) + "\": " + std::to_string(1'000 + i);
    for (int i = 0; i < 100; ++i) vocab += ", \"##" + std::to_string(i) + "\": " + std::to_string(5'000 + i);
    return R"({"added_tokens": [{"id": 101, "content": "[CLS]", "special": true}, {"id": 102, "content": "[SEP]", "special": true}],
      "normalizer": {"type": "BertNormalizer", "clean_text": true, "handle_chinese_chars": true, "strip_accents": null, "lowercase": true},
      "pre_tokenizer": {"type": "BertPreTokenizer"},
      "post_processor": {"type": "TemplateProcessing", "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}, {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
        "special_tokens": {"[CLS]": {"id": "[CLS]", "ids": [101], "tokens": ["[CLS]"]}, "[SEP]": {"id": "[SEP]", "ids": [102], "tokens": ["[SEP]"]}}},
      "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##", "max_input_chars_per_word": 100, "vocab": {)" +
           vocab + "}}}";
}

// Answers at once with a made-up hidden state of shape {1, tokens, 384}, so the embedder's own
// work is what remains to be timed.
class FixedSession final : public inf::TextModelRunner {
public:
    tamsel::Result<inf::OutputTensor, inf::ModelSessionError> run_text(
        const inf::TextInputs& inputs) override {
        const std::uint64_t tokens = inputs.ids().size();
        // Fills the tensor only when the token count changes; the empty check comes first because
        // it guards shape[1]. Later calls pay for the copy made on return, 128 * 384 = 49,152
        // floats for the benchmark text.
        if (m_hidden.shape.empty() || m_hidden.shape[1] != tokens) {
            m_hidden.shape = {1, tokens, 384};
            m_hidden.data.assign(tokens * 384, 0.0F);
            for (std::size_t i = 0; i < m_hidden.data.size(); ++i)
                m_hidden.data[i] = static_cast<float>(i % 97) / 97.0F;
        }
        return m_hidden;
    }

private:
    inf::OutputTensor m_hidden;
};

// 126 words, plus the [CLS] and [SEP] added by the template, make 128 tokens. The numbers go 0,
// 13, 26 up to 1625, so no word repeats. Each third word starts with a capital, which gives the
// lowercasing something to do.
const std::string& text_of_128_tokens() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 126; ++i)
            t += (i % 3 == 0 ? "Word" : "word") + std::to_string(i * 13 % 2'000) + " ";
        return t;
    }();
    return text;
}

// Loaded once and shared by both benchmarks; a failed load ends the program, as neither could run.
std::shared_ptr<inf::WordPieceTokenizer> bench_tokenizer() {
    static const auto tokenizer = [] {
        auto loaded = inf::WordPieceTokenizer::load(bench_tokenizer_json(), 128);
        if (!loaded) {
            std::fprintf(stderr, "tokenizer: %s\n", loaded.error().message.c_str());
            std::exit(1);
        }
        return *loaded;
    }();
    return tokenizer;
}

void BM_Tokenize128(benchmark::State& state) {
    const auto tokenizer = bench_tokenizer();
    for (auto _ : state) benchmark::DoNotOptimize(tokenizer->encode(text_of_128_tokens())->ids().size());
}

void BM_Embed128WithoutModel(benchmark::State& state) {
    // The width 384 has to equal the last dimension FixedSession produces.
    const inf::TextEmbedder embedder(std::make_shared<FixedSession>(), bench_tokenizer(), 384,
                                     inf::Normalize::Yes);
    for (auto _ : state) benchmark::DoNotOptimize(embedder.embed(text_of_128_tokens())->size());
}

}  // namespace

BENCHMARK(BM_Tokenize128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Embed128WithoutModel)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Embedding starts from the same text with the same tokenizer, so the ratio shows what comes
    // on top of tokenizing.
    const std::vector<tamsel::bench::Ratio> ratios{
        {"embed (without the model run) / tokenizer, 128 tokens", "BM_Embed128WithoutModel", "BM_Tokenize128",
         0},
    };
    return tamsel::bench::run_with_ratios(argc, argv, ratios);
}
