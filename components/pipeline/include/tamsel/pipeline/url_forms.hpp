#pragma once
// The store's URL-forms port over this component's rules.

#include "tamsel/store/url_forms.hpp"

namespace tamsel::pipeline {

// Stateless; one instance may serve every thread.
class UrlForms final : public store::SubjectUrlForms {
public:
    [[nodiscard]] std::optional<std::string> canonical_media_url(std::string_view url) const override;
    [[nodiscard]] std::optional<std::string> normalize_media_url(std::string_view url) const override;
    [[nodiscard]] std::optional<std::string> normalize_page_url(std::string_view url) const override;
};

}  // namespace tamsel::pipeline
