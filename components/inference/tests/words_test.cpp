#include "tamsel/core/testing/words.hpp"

#include <gtest/gtest.h>

#include "tamsel/inference/errors.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/models.hpp"
#include "tamsel/inference/sessions.hpp"

namespace tamsel::inference {
namespace {

using core::testing::expect_words_in_order;

// The words events, settings and the runtime see: the model ids, the provider names, the model
// input names and the error and swallow kinds.
TEST(InferenceWords, EveryEnumerationRoundTrips) {
    expect_words_in_order<ImageModel>({"marqo-nsfw-384", "nudenet-320n"});
    expect_words_in_order<ExecutionProvider>({"directml", "coreml", "cpu"});
    expect_words_in_order<TextInputKind>({"input_ids", "attention_mask", "token_type_ids"});
    expect_words_in_order<ProviderError::Code>(
        {"unavailable", "create_session", "inference", "invalid_output"});
    expect_words_in_order<ManifestError::Code>({"invalid_repo", "invalid_revision", "invalid_path",
                                                "invalid_sha256", "non_canonical_url",
                                                "unrecognized_model_id", "invalid_field", "malformed"});
    expect_words_in_order<SwallowReason>({"loop_closed", "child_already_exited", "best_effort_cleanup",
                                          "closed_pipe", "rebuilt_next_run", "epoch_unreadable",
                                          "reuse_unavailable", "unreadable_bundle", "mark_bookkeeping"});
}

}  // namespace
}  // namespace tamsel::inference
