// The multipart splitter and the upload collector over one body, fed whole and in pieces whose
// sizes come from the input: both feedings must give the same parts (or the same refusal), and
// nothing kept may ever pass a part's limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tamsel/api/multipart.hpp"

namespace {

using tamsel::api::k_upload_image_limit;
using tamsel::api::k_upload_metadata_limit;
using tamsel::api::MultipartSink;
using tamsel::api::MultipartSplitter;
using tamsel::api::UploadCollector;

constexpr std::string_view k_boundary = "b0undary";

// The collector, checked after every step.
class Checked final : public MultipartSink {
public:
    bool part_begin(std::optional<std::string_view> name) override { return check(inner.part_begin(name)); }
    bool part_data(std::string_view bytes) override {
        if (bytes.empty()) std::abort();  // the splitter never hands on an empty piece
        return check(inner.part_data(bytes));
    }
    bool part_end() override { return check(inner.part_end()); }

    UploadCollector inner;

private:
    bool check(bool accepted) {
        if (inner.held() > k_upload_image_limit + k_upload_metadata_limit) std::abort();
        return accepted;
    }
};

// As the upload route reads a body: the collector's refusal, else invalid_request for a broken body.
tamsel::Result<tamsel::api::UploadParts, tamsel::protocol::ApiError> run(std::string_view body,
                                                                         std::string_view sizes) {
    MultipartSplitter splitter(k_boundary);
    Checked sink;
    const auto refused = [&] {
        return tamsel::fail(sink.inner.error().value_or(tamsel::protocol::ApiError{}));
    };
    for (std::size_t next = 0; !body.empty();) {
        std::size_t piece = body.size();
        if (!sizes.empty())
            piece = std::min<std::size_t>(static_cast<unsigned char>(sizes[next++ % sizes.size()]) % 64 + 1,
                                          body.size());
        if (!splitter.feed(body.substr(0, piece), sink)) return refused();
        body.remove_prefix(piece);
    }
    if (!splitter.finish()) return refused();
    return sink.inner.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte says how many of the next bytes give the piece sizes; the rest is the body.
    if (size == 0) return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string_view sizes(reinterpret_cast<const char*>(data) + 1, count);
    const std::string_view body(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);

    const auto whole = run(body, {});
    const auto pieces = run(body, sizes.empty() ? std::string_view("\x00", 1) : sizes);
    if (whole.has_value() != pieces.has_value()) std::abort();
    if (whole.has_value()) {
        if (!(*whole == *pieces)) std::abort();
        if (whole->metadata.size() > k_upload_metadata_limit) std::abort();
        if (whole->image && whole->image->size() > k_upload_image_limit) std::abort();
    } else if (!(whole.error() == pieces.error())) {
        std::abort();
    }
    return 0;
}
