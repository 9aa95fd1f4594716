#pragma once
// Where a request path ends: at its query or its fragment.

#include <cstddef>
#include <string_view>

namespace tamsel::desktop {

constexpr std::size_t path_end(std::string_view uri) noexcept {
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '?' || uri[i] == '#') return i;
    }
    return uri.size();
}

}  // namespace tamsel::desktop
