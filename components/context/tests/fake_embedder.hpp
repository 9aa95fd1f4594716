#pragma once
// A text embedder for tests: answers what the test's function gives for each text and keeps every
// text it was asked, so that tests see how often the prototypes and the page text were embedded.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/context/text_signal.hpp"
#include "tamsel/inference/embedding.hpp"

namespace tamsel::context::testing {

using EmbedAnswer = Result<std::vector<float>, inference::EmbeddingError>;

class FakeEmbedder final : public inference::TextEmbedding {
public:
    explicit FakeEmbedder(std::function<EmbedAnswer(std::string_view)> answer)
        : m_answer(std::move(answer)) {}

    EmbedAnswer embed_text(std::string_view text) override {
        {
            std::lock_guard lock(m_mutex);
            m_asked.emplace_back(text);
        }
        return m_answer(text);
    }

    void set_answer(std::function<EmbedAnswer(std::string_view)> answer) {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    [[nodiscard]] std::vector<std::string> asked() const {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    // How often `text` was asked.
    [[nodiscard]] std::size_t count(std::string_view text) const {
        std::lock_guard lock(m_mutex);
        std::size_t n = 0;
        for (const std::string& asked : m_asked) n += asked == text ? 1 : 0;
        return n;
    }
    void forget() {
        std::lock_guard lock(m_mutex);
        m_asked.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::function<EmbedAnswer(std::string_view)> m_answer;
    std::vector<std::string> m_asked;
};

// The group a prototype phrase belongs to, or none for any other text.
inline std::optional<std::size_t> group_of_phrase(std::string_view text) {
    const auto groups = prototype_groups();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const std::string_view phrase : groups[g].phrases) {
            if (phrase == text) return g;
        }
    }
    return std::nullopt;
}

inline std::size_t prototype_phrase_count() {
    std::size_t n = 0;
    for (const PrototypeGroup& group : prototype_groups()) n += group.phrases.size();
    return n;
}

}  // namespace tamsel::context::testing
