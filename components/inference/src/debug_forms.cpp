// Debug forms of the manifest records and of provider failures, in the shape
// "Type { field: value, ... }".

#include <fmt/format.h>

#include <vector>

#include "tamsel/core/escape.hpp"
#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/manifest.hpp"

namespace tamsel::inference {
namespace {

// The type name tells apart fields that are plain text underneath: a repo prints as HfRepo(...)
// and a file as RepoFile(...).
std::string wrapped(std::string_view type, std::string_view text) {
    return fmt::format("{}({})", type, core::debug_quoted(text));
}

}  // namespace

// Doubled braces in the format print as single ones. Values are matched to the placeholders by
// position, so a new field needs its placeholder and its argument at the same place in both lists.
// The shape is read by four fixed indices and fills four placeholders; another rank means changing
// both.
std::string debug_string(const ModelManifest& m) {
    return fmt::format(
        "ModelManifest {{ id: {}, repo: {}, revision: {}, file: {}, size_bytes: {}, sha256: {}, license: {}, "
        "input_shape: [{}, {}, {}, {}], preprocessing_version: {}, mapping_version: {} }}",
        debug_name(m.id), wrapped("HfRepo", m.repo.text()), wrapped("Revision", m.revision.text()),
        wrapped("RepoFile", m.file.text()), m.size_bytes, domain::sha256_to_hex(m.sha256),
        core::debug_quoted(m.license), m.input_shape[0], m.input_shape[1], m.input_shape[2], m.input_shape[3],
        core::debug_quoted(m.preprocessing_version), core::debug_quoted(m.mapping_version));
}

std::string debug_string(const ArtifactPin& p) {
    return fmt::format(
        "ArtifactPin {{ key: {}, repo: {}, revision: {}, file: {}, size_bytes: {}, sha256: {} }}",
        core::debug_quoted(p.key), wrapped("HfRepo", p.repo.text()), wrapped("Revision", p.revision.text()),
        wrapped("RepoFile", p.file.text()), p.size_bytes, domain::sha256_to_hex(p.sha256));
}

// The model and tokenizer fields go through debug_string themselves, so their whole forms nest
// inside this one.
std::string debug_string(const TextModelManifest& m) {
    return fmt::format(
        "TextModelManifest {{ id: {}, model: {}, tokenizer: {}, license: {}, max_tokens: {}, "
        "embedding_dim: {}, pooling: {}, l2_normalised: {}, output_name: {}, embedding_version: {} }}",
        debug_name(m.id), debug_string(m.model), debug_string(m.tokenizer), core::debug_quoted(m.license),
        m.max_tokens, m.embedding_dim, debug_name(m.pooling), m.l2_normalised, core::debug_quoted(m.output_name),
        core::debug_quoted(m.embedding_version));
}

std::string debug_string(const ProviderFailure& failure) {
    return fmt::format("ProviderFailure {{ provider: {}, reason: {} }}", debug_name(failure.provider),
                       core::debug_quoted(failure.reason));
}

// The text goes into the "no execution provider" messages of errors.cpp. An empty list gives "[]".
std::string debug_string(const std::vector<ProviderFailure>& failures) {
    std::string out = "[";
    for (std::size_t i = 0; i < failures.size(); ++i) {
        // The separator goes before an item rather than after it, so three failures get two commas
        // and none trails.
        if (i > 0) out += ", ";
        out += debug_string(failures[i]);
    }
    out += "]";
    return out;
}

}  // namespace tamsel::inference
