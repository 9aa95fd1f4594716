#pragma once
// Reading the active model's row for the trainer and the review alike.

#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/store/error.hpp"
#include "tamsel/store/preferences.hpp"
#include "tamsel/store/store.hpp"

namespace tamsel::personalization {

struct ModelRowRead {
    std::optional<store::PreferenceModel> row;  // none: no such row, or a damaged one
    std::optional<std::string> damaged;         // the store's refusal of a row whose text is not JSON
};

// A row whose stored documents are not JSON reads as CORRUPT; here that makes the model
// unreadable, like refused parameters, rather than every pass and every review fail.
inline Result<ModelRowRead, store::StoreError> read_model_row(store::Store& store,
                                                              std::string_view model_id) {
    auto row = store::preference_model_by_id(store, model_id);
    if (row) return ModelRowRead{std::move(*row), std::nullopt};
    if (row.error().code == store::StoreErrorCode::Corrupt)
        return ModelRowRead{std::nullopt, store::to_string(row.error())};
    return fail(std::move(row.error()));
}

}  // namespace tamsel::personalization
