#pragma once
// A text that keeps up to N bytes inside itself and goes to the heap only when longer. A record's
// timestamp and event id are short and written for every event; as std::string both were longer
// than its small-string buffer and cost an allocation each. How it differs from a field value's and
// a field name's short text: short_copy.hpp.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include "tamsel/observe/short_copy.hpp"

namespace tamsel::observe {

template <std::size_t N>
class InlineText {
    static_assert(N > 0 && N < 255);
    static constexpr std::uint8_t k_on_heap = 255;

public:
    InlineText() noexcept {}
    InlineText(std::string_view text) { assign(text); }
    InlineText(const char* text) { assign(std::string_view(text)); }
    InlineText(const std::string& text) { assign(std::string_view(text)); }

    InlineText& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    InlineText& operator=(const char* text) { return *this = std::string_view(text); }
    InlineText& operator=(const std::string& text) { return *this = std::string_view(text); }

    void assign(std::string_view text) {
        if (text.size() <= N) {
            // The text may be this one's own bytes: copy_short reads them all before writing.
            detail::copy_short(inline_, text.data(), text.size());
            size_ = static_cast<std::uint8_t>(text.size());
            heap_.clear();
        } else {
            heap_.assign(text);
            size_ = k_on_heap;
        }
    }

    [[nodiscard]] const char* data() const noexcept { return size_ == k_on_heap ? heap_.data() : inline_; }
    [[nodiscard]] std::size_t size() const noexcept { return size_ == k_on_heap ? heap_.size() : size_; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }
    [[nodiscard]] std::string str() const { return std::string(view()); }
    [[nodiscard]] bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    [[nodiscard]] bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    [[nodiscard]] std::size_t find(std::string_view part, std::size_t from = 0) const noexcept {
        return view().find(part, from);
    }

    friend bool operator==(const InlineText& a, const InlineText& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const InlineText& a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const InlineText& a, const std::string& b) noexcept { return a.view() == b; }
    friend bool operator==(const InlineText& a, const char* b) noexcept { return a.view() == std::string_view(b); }
    friend std::string operator+(const InlineText& a, std::string_view b) {
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a.view()).append(b);
        return out;
    }
    friend std::string operator+(std::string_view a, const InlineText& b) {
        std::string out;
        out.reserve(a.size() + b.size());
        out.append(a).append(b.view());
        return out;
    }
    friend std::ostream& operator<<(std::ostream& out, const InlineText& text) { return out << text.view(); }

private:
    char inline_[N];
    std::uint8_t size_ = 0;
    std::string heap_{};
};

}  // namespace tamsel::observe
