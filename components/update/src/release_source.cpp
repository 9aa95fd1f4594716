// The product's release unit: the values the build system hands in.

#include "tamsel/update/release_source.hpp"

#ifndef TAMSEL_UPDATE_KEY_1
#define TAMSEL_UPDATE_KEY_1 ""
#endif
#ifndef TAMSEL_UPDATE_KEY_2
#define TAMSEL_UPDATE_KEY_2 ""
#endif
#ifndef TAMSEL_RELEASE_BASE_URL
#define TAMSEL_RELEASE_BASE_URL ""
#endif
#ifndef TAMSEL_VERSION
#define TAMSEL_VERSION ""
#endif

namespace tamsel::update {

// The source is built on the first call and lives until the program ends, so callers may keep the
// reference. The texts come from string literals, which last as long, so views of them stay valid
// too.
const ReleaseSource& release_source() {
    static const ReleaseSource source{.base_url = TAMSEL_RELEASE_BASE_URL,
                                      .key_texts = {TAMSEL_UPDATE_KEY_1, TAMSEL_UPDATE_KEY_2},
                                      .version_text = TAMSEL_VERSION,
                                      .ca_file = std::nullopt};
    return source;
}

}  // namespace tamsel::update
