#pragma once
// A path as records show it and as the program uses it. Built by path_under_root (scrub.hpp);
// typed emitters record `display` only.

#include <string>

namespace tamsel::observe {

struct PathValue {
    std::string display{};  // under its root: "{config}/tamsel.sqlite3", or "{outside}"
    std::string full{};     // the whole path; never recorded

    bool operator==(const PathValue&) const = default;
};

}  // namespace tamsel::observe
