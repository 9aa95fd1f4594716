// Any request URI: an asset with its type and policy, or a 404 with an empty body; never a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tamsel/desktop/assets/page_assets.hpp"
#include "tamsel/desktop/assets/page_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tamsel::desktop;
    const std::string uri(reinterpret_cast<const char*>(data), size);
    const PageResponse response = serve_page_request(PageRequest{uri});
    const auto asset = page_asset(page_request_path(uri));
    if (asset) {
        if (response.status != 200 || response.header("Content-Type") != asset->mime ||
            response.header("Content-Security-Policy") != k_page_csp ||
            response.body.view() != asset->body.view()) {
            std::abort();
        }
    } else if (response.status != 404 || !response.body.view().empty() || !response.headers.empty()) {
        std::abort();
    }
    return 0;
}
