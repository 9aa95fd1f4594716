#pragma once
// The cascade's ports of one request over the decision service. A classify reads its mark and its
// page's manual block before the cascade, since they decide whether an earlier decision is reused
// and whether the bytes are decoded at all; its cascade gets them as they were read, from memory
// (`MarkAsRead`, `PageBlockAsRead`). The rest answers when the cascade asks: the store for the
// manual blocks (`StoredBlocks`), the destination check, and the models over the request's own
// prepared image.

#include <memory>
#include <optional>
#include <string>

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

// The URL's links to the marks as a classify of its bytes found them: a mark that applied is
// confirmed for the URL (or linked to it); other bytes at a URL linked to a mark supersede the link.
// Best effort: a failure is reported as ignored.
void keep_mark_links(DecisionService& service, const MarkLookup& lookup, const domain::Sha256Digest& sha,
                     std::string_view media_url);

// The first of the page's override subjects with a manual block, or the store's error text.
struct PageOverride {
    Result<std::optional<store::OverrideSubject>, std::string> found =
        std::optional<store::OverrideSubject>{};

    [[nodiscard]] bool matched() const { return found && found->has_value(); }
};

// The page's manual block from the store; none, without asking it, when the page has no override
// subject.
[[nodiscard]] PageOverride read_page_override(store::Store& store, const domain::PageSubject& page);

// Answers with the mark the request read before the cascade.
class MarkAsRead final : public domain::MarkPort {
public:
    explicit MarkAsRead(MarkLookup lookup) : m_lookup(std::move(lookup)) {}
    [[nodiscard]] domain::PortResult<std::optional<domain::MarkMatch>> find_safe_mark(
        const domain::MediaIdentity& media) override;

private:
    MarkLookup m_lookup;
};

// Answers with the page's manual block the request read before the cascade.
class PageBlockAsRead final : public domain::PageOverridePort {
public:
    explicit PageBlockAsRead(PageOverride page) : m_page(std::move(page)) {}
    [[nodiscard]] domain::PortResult<std::optional<domain::BlockMatch>> find_page_block(
        const domain::PageSubject& page) override;

private:
    PageOverride m_page;
};

// Asks the store for the manual blocks of whatever it is asked.
class StoredBlocks final : public domain::PageOverridePort, public domain::MediaOverridePort {
public:
    explicit StoredBlocks(store::Store& store) : m_store(store) {}
    [[nodiscard]] domain::PortResult<std::optional<domain::BlockMatch>> find_page_block(
        const domain::PageSubject& page) override;
    [[nodiscard]] domain::PortResult<std::optional<domain::BlockMatch>> find_media_block(
        const domain::MediaIdentity& media) override;

private:
    store::Store& m_store;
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

// The ports of a cascade that asks the store for every manual block, without a marks port (a
// classify sets its own: `MarkAsRead`, with `PageBlockAsRead` for the page). `image`: the
// request's own, which the image models run. `priority`: the request's effective priority, which
// the image models' runs carry.
[[nodiscard]] domain::CascadePorts cascade_ports(DecisionService& service,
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
