// The release unit of the end-to-end update programs: the release host, its CA file and the public
// key come from the JSON file that TAMSEL_TEST_RELEASE_FILE names, written by the test before it
// starts the program:
//     {"base_url": "https://127.0.0.1:PORT", "ca_file": "/path/ca.pem", "key": "<44 characters>"}
// The version is fixed when the program is built (TAMSEL_TEST_VERSION). A file that is missing or
// does not read leaves the program without a key, so its engine stays off.

#include <cstdlib>
#include <string>

#include "tamsel/json/value.hpp"
#include "tamsel/platform/atomic_file.hpp"
#include "tamsel/update/release_source.hpp"

#ifndef TAMSEL_TEST_VERSION
#error "TAMSEL_TEST_VERSION names the version of this program"
#endif

namespace tamsel::update {
namespace {

std::string string_member(const json::Value& document, std::string_view name) {
    const json::Value* member = document.find(name);
    return member && member->kind() == json::Kind::String ? member->as_string() : std::string();
}

ReleaseSource source_from_file() {
    ReleaseSource source{.base_url = {}, .key_texts = {}, .version_text = TAMSEL_TEST_VERSION, .ca_file = {}};
    const char* name = std::getenv("TAMSEL_TEST_RELEASE_FILE");
    if (name == nullptr || *name == '\0') return source;
    auto text = platform::read_whole_file(name);
    if (!text) return source;
    auto document = json::parse_value(*text);
    if (!document || document->kind() != json::Kind::Object) return source;
    source.base_url = string_member(*document, "base_url");
    source.key_texts[0] = string_member(*document, "key");
    if (std::string ca = string_member(*document, "ca_file"); !ca.empty()) source.ca_file = std::move(ca);
    return source;
}

}  // namespace

const ReleaseSource& release_source() {
    static const ReleaseSource source = source_from_file();
    return source;
}

}  // namespace tamsel::update
