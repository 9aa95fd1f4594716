// URLs reach the service from any page: the canonical and the subject forms of any bytes must
// come back without a crash, no longer than the input and a slash, and settled: a form taken
// again gives the same text. The rules trim white space only at the ends of what they are given,
// cut one default port and one size variant, and write a subject parameter with an empty key and
// value as nothing; so a form that holds white space, still ends its authority in a default port,
// holds such an empty parameter, or is a media form (whose path rules cut one variant each) is
// only checked to take a form again that is no longer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/media_url.hpp"
#include "tamsel/domain/subject_url.hpp"

namespace {

// "https://host" gains the "/" of its path.
constexpr std::size_t k_max_growth = 1;

enum class Settles { Always, UnlessEmptyParameter, UnlessMedia };

bool holds_empty_parameter(std::string_view form) {
    return form.ends_with('?') || form.ends_with('&') || form.find("?&") != std::string_view::npos ||
           form.find("&&") != std::string_view::npos;
}

bool holds_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (tamsel::core::white_space_length(text, i) > 0) return true;
    }
    return false;
}

bool authority_ends_in_default_port(std::string_view form) {
    const std::size_t start = form.find("://") + 3;
    const std::string_view rest = form.substr(start);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    return authority.ends_with(form.starts_with("https") ? ":443" : ":80");
}

template <class Form>
void check(std::string_view url, Form form, Settles settles) {
    const std::optional<std::string> once = form(url);
    if (!once) return;
    if (once->size() > url.size() + k_max_growth) std::abort();
    const std::optional<std::string> twice = form(*once);
    if (!twice || twice->size() > once->size()) std::abort();
    const bool settled = settles != Settles::UnlessMedia && !holds_white_space(*once) &&
                         !authority_ends_in_default_port(*once) &&
                         !(settles == Settles::UnlessEmptyParameter && holds_empty_parameter(*once));
    if (settled && *twice != *once) {
        std::fprintf(stderr, "unsettled: [%s] -> [%s]\n", once->c_str(), twice->c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    using namespace tamsel::domain;
    check(
        url, [](std::string_view u) { return canonical_media_url(u); }, Settles::Always);
    check(
        url, [](std::string_view u) { return normalize_page_url(u); }, Settles::UnlessEmptyParameter);
    check(
        url, [](std::string_view u) { return normalize_media_url(u); }, Settles::UnlessMedia);
    (void)path_has_image_extension(url);
    return 0;
}
