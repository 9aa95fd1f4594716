#pragma once
// The one way validated text types are made: the parsers and validators build them through here.

#include <string>

#include "tamsel/inference/manifest.hpp"

namespace tamsel::inference {

class ManifestParsers {
public:
    static HfRepo repo(std::string text) { return HfRepo(std::move(text)); }
    static Revision revision(std::string text) { return Revision(std::move(text)); }
    static RepoFile file(std::string text) { return RepoFile(std::move(text)); }
};

}  // namespace tamsel::inference
