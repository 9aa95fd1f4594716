#pragma once
// A process environment of fixed variables, for the code that reads its settings through a lookup.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tamsel/platform/folders.hpp"

namespace tamsel::platform::testing {

inline EnvironmentLookup environment_of(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

}  // namespace tamsel::platform::testing
