/*
 * Forwards each call of the store's port to the free function of the same name.
 */
#include "tamsel/pipeline/url_forms.hpp"

#include "tamsel/pipeline/media_url.hpp"
#include "tamsel/pipeline/subject_url.hpp"

namespace tamsel::pipeline {

std::optional<std::string> UrlForms::canonical_media_url(std::string_view url) const {
    // The namespace qualifier is needed: a bare name would find this member and recurse.
    return pipeline::canonical_media_url(url);
}

std::optional<std::string> UrlForms::normalize_media_url(std::string_view url) const {
    return pipeline::normalize_media_url(url);
}

std::optional<std::string> UrlForms::normalize_page_url(std::string_view url) const {
    return pipeline::normalize_page_url(url);
}

}  // namespace tamsel::pipeline
