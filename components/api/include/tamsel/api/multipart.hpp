#pragma once
// Multipart form bodies, read as they stream in: the splitter finds the parts of a body in chunks of
// any size and hands on each part's name and bytes without holding them; the upload collector keeps
// the two parts an upload may carry, `image` and `metadata`, within their limits. Neither runs
// coroutines, so both are fed by whatever reads the body.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>  // std::boyer_moore_horspool_searcher
#include <optional>
#include <string>
#include <string_view>

#include "tamsel/core/result.hpp"
#include "tamsel/protocol/api_error.hpp"

namespace tamsel::api {

inline constexpr std::size_t k_upload_image_limit = 12'582'912;
inline constexpr std::size_t k_upload_metadata_limit = 262'144;
// The whole multipart body, declared or read, and the parts' bytes together.
inline constexpr std::uint64_t k_upload_total_limit = 12'861'440;
// The header block of one part.
inline constexpr std::size_t k_part_header_limit = 16 * 1024;

enum class MultipartError : std::uint8_t {
    NotMultipart = 0,  // the content type is not multipart/form-data with a usable boundary
    Malformed = 1,     // the body breaks the multipart form, or ends before its closing delimiter
    Stopped = 2,       // the sink refused what it was given
};
[[nodiscard]] std::string_view to_string(MultipartError error);

// What the splitter hands on, in body order: a part's start, its bytes in one or more pieces, its end.
class MultipartSink {
public:
    virtual ~MultipartSink() = default;
    // `name` is the content-disposition name, none when the part has none. False stops the splitter.
    virtual bool part_begin(std::optional<std::string_view> name) = 0;
    // A piece of the current part (never empty); valid only during the call.
    virtual bool part_data(std::string_view bytes) = 0;
    virtual bool part_end() = 0;
};

// The boundary of a "multipart/form-data; boundary=..." content type (1 to 70 characters, quoted or
// not), or none.
[[nodiscard]] std::optional<std::string> multipart_boundary(std::string_view content_type);

// One body's splitter. The parts come out the same however the body is cut into chunks; at most
// the boundary's length of part bytes (plus one part's header block) is held back between chunks.
class MultipartSplitter {
public:
    explicit MultipartSplitter(std::string_view boundary);
    // The search keeps iterators into the delimiter.
    MultipartSplitter(const MultipartSplitter&) = delete;
    MultipartSplitter& operator=(const MultipartSplitter&) = delete;

    // The next bytes of the body. After the first error every later call fails the same way.
    [[nodiscard]] Result<void, MultipartError> feed(std::string_view chunk, MultipartSink& sink);
    // The end of the body: an error unless the closing delimiter has been read.
    [[nodiscard]] Result<void, MultipartError> finish();

private:
    enum class State : std::uint8_t { Preamble, Delimiter, Headers, Data, Epilogue, Failed };

    Result<void, MultipartError> fail(MultipartError error);
    // Scans preamble or part bytes for the next delimiter; consumes from `chunk`.
    Result<void, MultipartError> scan(std::string_view& chunk, MultipartSink& sink);
    Result<void, MultipartError> after_delimiter(std::string_view& chunk, MultipartSink& sink);
    Result<void, MultipartError> headers(std::string_view& chunk, MultipartSink& sink);
    bool emit(std::string_view bytes, MultipartSink& sink);

    std::string m_delimiter;  // CR LF "--" boundary
    std::boyer_moore_horspool_searcher<std::string::const_iterator> m_search;
    State m_state = State::Preamble;
    MultipartError m_error = MultipartError::Malformed;
    std::string m_carry;   // held-back bytes that may start a delimiter
    std::string m_header;  // the current part's header block so far, or the line after a delimiter
};

// The two parts of an upload. The metadata is always there; the image may be missing.
struct UploadParts {
    std::string metadata{};
    std::optional<std::string> image{};

    friend bool operator==(const UploadParts&, const UploadParts&) = default;
};

// Keeps an upload's parts: only `image` and `metadata`, each once and within its limit, and all
// parts together within the total; the first refusal stops the body and frees what was kept.
class UploadCollector final : public MultipartSink {
public:
    // `declared`: the body's declared length, if any. The image part is read into a buffer made that
    // large at once (never larger than the image's limit), rather than one that doubles as it grows.
    explicit UploadCollector(std::uint64_t declared = 0) noexcept
        : m_image_reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, k_upload_image_limit))) {
    }

    bool part_begin(std::optional<std::string_view> name) override;
    bool part_data(std::string_view bytes) override;
    bool part_end() override;

    // The error that stopped the body, if any.
    [[nodiscard]] const std::optional<protocol::ApiError>& error() const noexcept { return m_error; }
    // After the body's end: the parts, or why not. Takes the parts out.
    [[nodiscard]] Result<UploadParts, protocol::ApiError> take();
    // Bytes kept so far, the part being read included.
    [[nodiscard]] std::size_t held() const noexcept;

private:
    enum class Slot : std::uint8_t { Image, Metadata };
    bool refuse(protocol::ApiErrorCode code);

    std::optional<std::string> m_image;
    std::optional<std::string> m_metadata;
    std::optional<Slot> m_current;
    std::string m_buffer;
    std::size_t m_image_reserve = 0;
    std::uint64_t m_total = 0;
    std::optional<protocol::ApiError> m_error;
};

}  // namespace tamsel::api
