#pragma once
// The cascade's ports of one request over the decision service: the marks and page-subject
// overrides as the request read them, the store for the media's own overrides, the destination
// check, and the models over the request's own prepared image.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tamsel/decision/service.hpp"
#include "tamsel/domain/ports.hpp"
#include "tamsel/store/overrides.hpp"

namespace tamsel::decision::detail {

// What the marks stage answers for this request.
struct MarkLookup {
    std::optional<std::string> fault{};  // the store error's display text
    bool marked = false;
    domain::MarkMatch mark{};
};

// The manual overrides of the page's subjects as read once, before reuse and decoding.
struct PageOverride {
    std::vector<domain::Subject> subjects{};  // none: the page has no override subject
    Result<std::optional<store::OverrideSubject>, std::string> found =
        std::optional<store::OverrideSubject>{};

    [[nodiscard]] bool matched() const { return found && found->has_value(); }
};

// A decoded image as the request keeps it: the still image's size, which the stored asset records,
// and both image models' inputs (empty without image models). The rasters are not kept.
struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ImageInputs inputs{};
};

// The request's image as its models get it: decoded, or why the bytes were not, which the image
// ports then fail with.
using PreparedImage = Result<DecodedPicture, std::string>;

// The one decoding of the input's bytes as the models get it, the perceptual hash set into the input;
// the decoded image can go after.
[[nodiscard]] PreparedImage prepare_image(DecisionService& service, domain::CascadeInput& input,
                                          const Result<imaging::DecodedImage, imaging::DecodeError>& decoded);

inline constexpr std::string_view k_not_decoded_marked = "not decoded: marked safe";
inline constexpr std::string_view k_not_decoded_blocked = "not decoded: a manual block matched";

// `page`: the page-subject overrides already read, which the override stage takes instead of
// asking the store again (none: it asks). `image`: the request's own, which the image models run.
// `priority`: the request's effective priority, which the image models' runs carry.
[[nodiscard]] domain::CascadePorts cascade_ports(DecisionService& service, MarkLookup marks,
                                                 std::shared_ptr<const PageOverride> page,
                                                 std::shared_ptr<PreparedImage> image,
                                                 protocol::Priority priority);

// daemon.mark_store_fault with the code; the error's display text.
std::string report_mark_fault(std::string_view code, const store::StoreError& error);

}  // namespace tamsel::decision::detail

namespace tamsel::decision::detail {

// Whether a stored decision still stands for its subject: no manual block matches its page or
// bytes now, and every stored host has a fresh clean verdict. A failed read counts as no.
[[nodiscard]] bool still_stands(DecisionService& service, const domain::SubjectSnapshot& subject,
                                std::string_view decision_id, std::uint32_t hosts_line);

}  // namespace tamsel::decision::detail
