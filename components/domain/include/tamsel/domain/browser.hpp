#pragma once
// The browser an add-on runs in and the features it supports, as it reports them when it pairs and
// in every heartbeat. Words are sent and stored.

#include <cstdint>

#include "tamsel/core/words.hpp"

namespace tamsel::domain {

enum class BrowserFamily : std::uint8_t { Firefox = 0, Chromium = 1, Safari = 2 };
constexpr auto enum_words(core::WordsOf<BrowserFamily>) {
    return core::word_table<BrowserFamily>("firefox", "chromium", "safari");
}

// A feature that the add-on supports.
enum class Capability : std::uint8_t { ImageFiltering = 0, ContextExtraction = 1, Feedback = 2 };
constexpr auto enum_words(core::WordsOf<Capability>) {
    return core::word_table<Capability>("image_filtering", "context_extraction", "feedback");
}

}  // namespace tamsel::domain
