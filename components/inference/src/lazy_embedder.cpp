/*
 * Builds a text embedder from the installed tokenizer file and a model runner, but only when one
 * is first needed. Later calls share that one instance, guarded by a mutex.
 */
#include "tamsel/inference/residency.hpp"
#include "tamsel/inference/tokenizer.hpp"

namespace tamsel::inference {

Result<std::shared_ptr<const TextEmbedder>, EmbeddingError> build_text_embedder(
    ModelFiles& store, const TextModelManifest& manifest, std::shared_ptr<TextModelRunner> runner) {
    auto file = store.read_installed_artifact(manifest.tokenizer);
    if (!file) return fail(tokenizer_file_error(TokenizerError{to_string(file.error())}));
    // The view borrows the bytes in file, which must outlive the load call.
    const std::string_view json(reinterpret_cast<const char*>(file->data()), file->size());
    auto tokenizer = WordPieceTokenizer::load(json, manifest.max_tokens);
    if (!tokenizer) return fail(tokenizer_file_error(tokenizer.error()));
    return std::make_shared<const TextEmbedder>(std::move(runner), std::move(tokenizer).value(),
                                                manifest.embedding_dim,
                                                manifest.l2_normalised ? Normalize::Yes : Normalize::No);
}

LazyTextEmbedder::LazyTextEmbedder(std::shared_ptr<ModelFiles> store, TextModelManifest manifest,
                                   std::shared_ptr<TextModelRunner> runner)
    : m_store(std::move(store)), m_manifest(std::move(manifest)), m_runner(std::move(runner)) {}

Result<std::shared_ptr<const TextEmbedder>, EmbeddingError> LazyTextEmbedder::embedder() {
    // Held through the build too, so callers arriving together wait for one build instead of each
    // reading the tokenizer.
    const std::lock_guard lock(m_mutex);
    if (m_embedder) return m_embedder;
    auto built = build_text_embedder(*m_store, m_manifest, m_runner);
    // Only a success is kept; after a failure the next call tries again, for example once the
    // tokenizer file can be read.
    if (built) m_embedder = *built;
    return built;
}

Result<std::vector<float>, EmbeddingError> LazyTextEmbedder::embed_text(std::string_view text) {
    auto embedder = this->embedder();
    if (!embedder) return fail(std::move(embedder).error());
    // Runs after embedder() has released the mutex, so embedding calls don't queue behind each
    // other here.
    return (*embedder)->embed(text);
}

}  // namespace tamsel::inference
