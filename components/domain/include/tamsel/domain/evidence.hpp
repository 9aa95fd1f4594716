/*
 * Pairs a three-way conclusion with its confidence, and wraps five kinds of image key in one
 * variant that can be compared as a whole. An Evidence is meant to come from its three factories,
 * which keep state and confidence in step. A Subject stores no separate tag: its kind is worked
 * out from the alternative it holds.
 */
#pragma once
// What a reading concluded (`Evidence`), and the keys under which a manual block finds an image
// (`Subject`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tamsel/core/words.hpp"

#include "tamsel/domain/media.hpp"

namespace tamsel::domain {

enum class EvidenceState : std::uint8_t { Present = 0, Absent = 1, Unknown = 2 };
constexpr auto enum_words(core::WordsOf<EvidenceState>) {
    return core::word_table<EvidenceState>("present", "absent", "unknown");
}

// Present and Absent both carry a confidence in [0, 1]; Unknown carries none (kept at 0).
struct Evidence {
    EvidenceState state = EvidenceState::Unknown;
    float confidence = 0.0F;

    // The confidence is stored as given, neither clamped nor checked, so the caller must pass a
    // value in [0, 1].
    [[nodiscard]] static Evidence present(float confidence) { return {EvidenceState::Present, confidence}; }
    [[nodiscard]] static Evidence absent(float confidence) { return {EvidenceState::Absent, confidence}; }
    [[nodiscard]] static Evidence unknown() { return {}; }

    friend bool operator==(const Evidence&, const Evidence&) = default;
};

enum class SubjectKind : std::uint8_t {
    ExactMedia = 0,
    MediaUrl = 1,
    ContentItem = 2,
    ImageOnPage = 3,
    NearDuplicate = 4,
};
constexpr auto enum_words(core::WordsOf<SubjectKind>) {
    return core::word_table<SubjectKind>("exact_media", "media_url", "content_item", "image_on_page", "near_duplicate");
}

struct ExactMedia {
    Sha256Digest digest;
    friend bool operator==(const ExactMedia&, const ExactMedia&) = default;
};
struct MediaUrl {
    std::string url;
    friend bool operator==(const MediaUrl&, const MediaUrl&) = default;
};
struct ContentItem {
    std::string id;
    friend bool operator==(const ContentItem&, const ContentItem&) = default;
};
// Both addresses take part in equality, so one picture on two pages makes two different subjects.
struct ImageOnPage {
    std::string media_url;
    std::string page_url;
    friend bool operator==(const ImageOnPage&, const ImageOnPage&) = default;
};
struct NearDuplicate {
    PerceptualHash hash;
    friend bool operator==(const NearDuplicate&, const NearDuplicate&) = default;
};

// Alternatives in SubjectKind order.
struct Subject {
    std::variant<ExactMedia, MediaUrl, ContentItem, ImageOnPage, NearDuplicate> value;

    // The cast relies on the variant and the enum sharing one order: a ContentItem sits at index
    // 2, which is SubjectKind::ContentItem. Reordering only one of them would silently give wrong
    // kinds.
    [[nodiscard]] SubjectKind kind() const noexcept { return static_cast<SubjectKind>(value.index()); }

    friend bool operator==(const Subject&, const Subject&) = default;
};

}  // namespace tamsel::domain
