/*
 * Splits a multipart/form-data body that arrives in chunks of any size, and gathers an upload's
 * image and metadata from it. multipart_boundary takes the boundary from the content type, and a
 * MultipartSplitter built on it is fed the chunks in order, then finished. The splitter moves from
 * delimiter to headers to data and reports each part through part_begin, part_data and part_end; a
 * false answer from the sink stops it for good. UploadCollector answers those calls under size
 * limits and hands over the result in take, which should follow a successful finish.
 */
#include "tamsel/api/multipart.hpp"

#include <algorithm>
#include <cstring>

#include "tamsel/core/ascii.hpp"

namespace tamsel::api {

namespace {

constexpr std::size_t k_max_boundary = 70;
constexpr std::string_view k_crlf = "\r\n";
constexpr std::string_view k_blank_line = "\r\n\r\n";

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// The characters a boundary may hold: a carriage return or line feed in it would break the search.
bool is_boundary_char(char c) {
    return core::is_ascii_alnum(c) || std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

// The value of a parameter at the start of `text` (after its "="): a quoted string or a token.
// Consumes it from `text`.
std::optional<std::string> parameter_value(std::string_view& text) {
    // In a quoted string a backslash makes the next character literal, so a quote or semicolon can
    // be part of the value: `"a\"b"; x=1` gives a"b and leaves `; x=1` in `text`.
    if (!text.empty() && text.front() == '"') {
        std::string value;
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\' && i + 1 < text.size()) {
                value.push_back(text[++i]);
            } else if (c == '"') {
                text.remove_prefix(i + 1);
                return value;
            } else {
                value.push_back(c);
            }
        }
        return std::nullopt;  // no closing quote
    }
    // A token runs to the next semicolon or the end. The semicolon stays in `text`, because
    // header_parameter checks for it after either form.
    const std::size_t end = std::min(text.find(';'), text.size());
    std::string value(trim(text.substr(0, end)));
    text.remove_prefix(end);
    return value;
}

// The parameter `wanted` of a header value such as `form-data; name="image"`. A value that breaks
// the parameter syntax has none.
std::optional<std::string> header_parameter(std::string_view value, std::string_view wanted) {
    const std::size_t first = value.find(';');
    if (first == std::string_view::npos) return std::nullopt;
    value.remove_prefix(first + 1);
    std::optional<std::string> found;
    while (!value.empty()) {
        value = trim(value);
        const std::size_t equals = value.find('=');
        // Trailing text without "=" ends the search but keeps an earlier match: `form-data;
        // name="a"; junk` still gives a.
        if (equals == std::string_view::npos) return found;
        const std::string_view name = trim(value.substr(0, equals));
        value.remove_prefix(equals + 1);
        value = trim(value);
        auto parsed = parameter_value(value);
        if (!parsed) return std::nullopt;
        // The first match wins. Later parameters are still parsed, so a syntax error after the
        // match discards it.
        if (!found && core::equals_ignoring_ascii_case(name, wanted)) found = std::move(parsed);
        value = trim(value);
        if (!value.empty()) {
            // Only a semicolon may follow a value, so `name="a"b` has no parameter at all.
            if (value.front() != ';') return std::nullopt;
            value.remove_prefix(1);
        }
    }
    return found;
}

}  // namespace

std::string_view to_string(MultipartError error) {
    switch (error) {
        case MultipartError::NotMultipart:
            return "not a multipart form";
        case MultipartError::Malformed:
            return "malformed multipart body";
        case MultipartError::Stopped:
            return "refused by its reader";
    }
    return "malformed multipart body";
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    // Without a semicolon this is npos and substr takes the whole value; the type may then match,
    // but header_parameter finds no boundary.
    const std::size_t semicolon = content_type.find(';');
    const std::string_view type = trim(content_type.substr(0, semicolon));
    if (!core::equals_ignoring_ascii_case(type, "multipart/form-data")) return std::nullopt;
    auto boundary = header_parameter(content_type, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > k_max_boundary) return std::nullopt;
    // A space is allowed inside a boundary but not at its end, where it could not be told from the
    // white space that may follow a delimiter.
    if (!std::all_of(boundary->begin(), boundary->end(), is_boundary_char) || boundary->back() == ' ')
        return std::nullopt;
    return boundary;
}

// The searcher keeps iterators into m_delimiter, so that string must be initialized before it and
// must stay unchanged and in place. With m_carry preset to the line break, a body that starts with
// "--" and the boundary completes a full delimiter.
MultipartSplitter::MultipartSplitter(std::string_view boundary)
    : m_delimiter(std::string(k_crlf) + "--" + std::string(boundary)),
      m_search(m_delimiter.cbegin(), m_delimiter.cend()),
      // The first delimiter may open the body without a line break before it.
      m_carry(k_crlf) {}

// Makes the failure permanent: later calls to feed and finish return the same error. It clears
// m_header, so views into that buffer are dead afterwards and callers return at once.
Result<void, MultipartError> MultipartSplitter::fail(MultipartError error) {
    m_state = State::Failed;
    m_error = error;
    m_carry.clear();
    m_header.clear();
    return ::tamsel::fail(error);
}

// Bytes before the first delimiter belong to no part and are dropped, including the line break
// preset in the constructor. False means that the sink refused the bytes.
bool MultipartSplitter::emit(std::string_view bytes, MultipartSink& sink) {
    if (bytes.empty() || m_state == State::Preamble) return true;
    return sink.part_data(bytes);
}

// Each step consumes what it can from the front of `chunk` and may change the state, so one chunk
// can hold several parts and one delimiter can span several chunks.
Result<void, MultipartError> MultipartSplitter::feed(std::string_view chunk, MultipartSink& sink) {
    while (!chunk.empty()) {
        switch (m_state) {
            case State::Failed:
                return ::tamsel::fail(m_error);
            case State::Epilogue:
                // Whatever follows the closing delimiter is ignored.
                return {};
            case State::Preamble:
            case State::Data: {
                auto scanned = scan(chunk, sink);
                if (!scanned) return scanned;
                break;
            }
            case State::Delimiter: {
                auto read = after_delimiter(chunk, sink);
                if (!read) return read;
                break;
            }
            case State::Headers: {
                auto read = headers(chunk, sink);
                if (!read) return read;
                break;
            }
        }
    }
    // Reached with an empty chunk, which skips the loop: an earlier failure must still be
    // reported.
    if (m_state == State::Failed) return ::tamsel::fail(m_error);
    return {};
}

// Only a closing delimiter completes a body. One that ends inside a part, a header block or a
// delimiter is malformed, even though the sink may already have received data.
Result<void, MultipartError> MultipartSplitter::finish() {
    if (m_state == State::Failed) return ::tamsel::fail(m_error);
    if (m_state != State::Epilogue) return fail(MultipartError::Malformed);
    return {};
}

// The held-back bytes are always a proper prefix of the delimiter. A carriage return occurs in the
// delimiter only at its start, so a delimiter can begin only at the last carriage return of what
// is held back, and held-back bytes that stop matching are part bytes, all of them.
Result<void, MultipartError> MultipartSplitter::scan(std::string_view& chunk, MultipartSink& sink) {
    const std::size_t length = m_delimiter.size();
    const bool in_part = m_state == State::Data;
    const auto delimiter_found = [&](std::string_view before) -> Result<void, MultipartError> {
        // emit looks at m_state to drop preamble bytes, so it must run before the state changes.
        // The last data must also reach the sink before part_end.
        if (!emit(before, sink)) return fail(MultipartError::Stopped);
        if (in_part && !sink.part_end()) return fail(MultipartError::Stopped);
        m_state = State::Delimiter;
        m_header.clear();
        return {};
    };

    if (!m_carry.empty()) {
        const std::size_t wanted = length - m_carry.size();
        const std::size_t take = std::min(wanted, chunk.size());
        // Tries to continue the held-back prefix. With delimiter "\r\n--X" and "\r\n" held, three
        // bytes are wanted: a chunk "--" matches and is held too, and a following "X" completes
        // the delimiter.
        if (std::string_view(m_delimiter).substr(m_carry.size(), take) == chunk.substr(0, take)) {
            if (take < wanted) {
                m_carry.append(chunk.substr(0, take));
                chunk.remove_prefix(take);
                return {};
            }
            chunk.remove_prefix(take);
            m_carry.clear();
            return delimiter_found({});
        }
        // The match broke, so the held bytes go out ahead of this chunk. Nothing of the chunk has
        // been consumed yet, and the search below covers it from its first byte.
        const std::string held = std::exchange(m_carry, {});
        if (!emit(held, sink)) return fail(MultipartError::Stopped);
    }

    const auto at = std::search(chunk.begin(), chunk.end(), m_search);
    if (at != chunk.end()) {
        const auto offset = static_cast<std::size_t>(at - chunk.begin());
        // Still valid after remove_prefix, which moves the view and leaves the caller's bytes
        // alone.
        const std::string_view before = chunk.substr(0, offset);
        chunk.remove_prefix(offset + length);
        return delimiter_found(before);
    }
    // Hold back a tail that may still become a delimiter.
    std::size_t keep = 0;
    // A whole delimiter was ruled out above, so at most length - 1 bytes can be the start of one.
    // For "\r\n--X" and chunk "abc\r\n", the window is "bc\r\n", the tail "\r\n" is kept and "abc"
    // is emitted.
    const std::size_t window = std::min(chunk.size(), length - 1);
    const std::size_t cr = chunk.substr(chunk.size() - window).rfind('\r');
    if (cr != std::string_view::npos) {
        const std::string_view tail = chunk.substr(chunk.size() - window + cr);
        if (std::string_view(m_delimiter).starts_with(tail)) keep = tail.size();
    }
    if (!emit(chunk.substr(0, chunk.size() - keep), sink)) return fail(MultipartError::Stopped);
    m_carry.assign(chunk.substr(chunk.size() - keep));
    chunk = {};
    return {};
}

// After a delimiter: "--" closes the body; otherwise optional white space and a line break open
// the next part's headers. The bytes read so far sit in m_header.
Result<void, MultipartError> MultipartSplitter::after_delimiter(std::string_view& chunk, MultipartSink&) {
    while (!chunk.empty()) {
        const char c = chunk.front();
        const std::string_view seen = m_header;
        // A dash counts only directly after the boundary; after white space it is malformed.
        if (seen.empty() && c == '-') {
            m_header.push_back(c);
        } else if (seen == "-") {
            if (c != '-') return fail(MultipartError::Malformed);
            chunk.remove_prefix(1);
            m_header.clear();
            m_state = State::Epilogue;
            // The rest of this chunk is already epilogue.
            chunk = {};
            return {};
        } else if (seen.ends_with('\r')) {
            if (c != '\n') return fail(MultipartError::Malformed);
            chunk.remove_prefix(1);
            // The line break starts the header block, so that an empty block is one more line break.
            m_header.assign(k_crlf);
            m_state = State::Headers;
            return {};
        } else if (is_space(c) || c == '\r') {
            // Bounds the white space kept after a delimiter, which could otherwise grow m_header
            // without end.
            if (m_header.size() >= k_part_header_limit) return fail(MultipartError::Malformed);
            m_header.push_back(c);
        } else {
            return fail(MultipartError::Malformed);
        }
        chunk.remove_prefix(1);
    }
    return {};
}

// Gathers the header block until its blank line, then parses it in one go. Of the headers only
// Content-Disposition is used, and only for the part's name.
Result<void, MultipartError> MultipartSplitter::headers(std::string_view& chunk, MultipartSink& sink) {
    const std::size_t before = m_header.size();
    // At least one byte, because a block that reaches this size without a blank line fails below.
    const std::size_t room = k_part_header_limit + k_blank_line.size() - before;
    m_header.append(chunk.substr(0, std::min(room, chunk.size())));
    // Steps back three bytes, since the blank line may have begun in an earlier chunk. With 10
    // bytes held, the search resumes at 7.
    const std::size_t from = before >= k_blank_line.size() - 1 ? before - (k_blank_line.size() - 1) : 0;
    const std::size_t end = m_header.find(k_blank_line, from);
    if (end == std::string::npos) {
        if (m_header.size() >= k_part_header_limit + k_blank_line.size())
            return fail(MultipartError::Malformed);
        chunk = {};
        return {};
    }
    // Consumes only this chunk's share of the block. For an empty block m_header holds "\r\n"; a
    // chunk "\r\ndata" puts the blank line at 0, so 0 + 4 - 2 = 2 bytes go and "data" remains for
    // scan.
    chunk.remove_prefix(end + k_blank_line.size() - before);

    std::optional<std::string> name;
    bool disposition_seen = false;
    // Starts after the leading line break; a length of `end` then takes in the line break that
    // closes the last header.
    std::string_view lines = std::string_view(m_header).substr(k_crlf.size(), end);
    while (!lines.empty()) {
        const std::size_t line_end = lines.find(k_crlf);
        const std::string_view line = lines.substr(0, line_end);
        lines.remove_prefix(line_end == std::string_view::npos ? lines.size() : line_end + k_crlf.size());
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        // Checked for every header, also those ignored below, so a folded continuation line
        // without a colon is refused.
        if (colon == std::string_view::npos || colon == 0) return fail(MultipartError::Malformed);
        if (!core::equals_ignoring_ascii_case(line.substr(0, colon), "content-disposition")) continue;
        if (disposition_seen) return fail(MultipartError::Malformed);
        disposition_seen = true;
        const std::string_view value = trim(line.substr(colon + 1));
        const std::string_view kind = trim(value.substr(0, value.find(';')));
        // Any other kind leaves the part unnamed, and the sink decides what to do with it. The
        // name is a copy, so it survives the clearing of m_header.
        if (core::equals_ignoring_ascii_case(kind, "form-data")) name = header_parameter(value, "name");
    }
    m_header.clear();
    m_state = State::Data;
    // The view points at the local `name`, so a sink that needs it after the call must copy it.
    if (!sink.part_begin(name ? std::optional<std::string_view>(*name) : std::nullopt))
        return fail(MultipartError::Stopped);
    return {};
}

// Drops everything collected and returns false, so a caller can refuse and stop the splitter in
// one statement. The other methods check m_error first, which keeps the first refusal as the
// reported one.
bool UploadCollector::refuse(protocol::ApiErrorCode code) {
    m_error = protocol::ApiError{code, false};
    m_image.reset();
    m_metadata.reset();
    m_current.reset();
    m_buffer = std::string();
    return false;
}

// Names match exactly, case included. A part that is unnamed, unknown or already stored refuses
// the whole upload.
bool UploadCollector::part_begin(std::optional<std::string_view> name) {
    if (m_error) return false;
    if (!name) return refuse(protocol::ApiErrorCode::InvalidRequest);
    if (*name == "image") {
        m_current = Slot::Image;
        if (m_image) return refuse(protocol::ApiErrorCode::InvalidRequest);
    } else if (*name == "metadata") {
        m_current = Slot::Metadata;
        if (m_metadata) return refuse(protocol::ApiErrorCode::InvalidRequest);
    } else {
        return refuse(protocol::ApiErrorCode::InvalidRequest);
    }
    m_buffer.clear();
    if (*m_current == Slot::Image) m_buffer.reserve(m_image_reserve);
    return true;
}

bool UploadCollector::part_data(std::string_view bytes) {
    if (m_error || !m_current) return false;
    // Adds up the data of all parts and sticks at the maximum instead of wrapping to a small
    // number that would pass the limit.
    m_total = bytes.size() > UINT64_MAX - m_total ? UINT64_MAX : m_total + bytes.size();
    if (m_total > k_upload_total_limit) return refuse(protocol::ApiErrorCode::PayloadTooLarge);
    const std::size_t limit = *m_current == Slot::Image ? k_upload_image_limit : k_upload_metadata_limit;
    // Tested before the append, so the buffer never holds more than its slot allows.
    if (m_buffer.size() + bytes.size() > limit) return refuse(protocol::ApiErrorCode::PayloadTooLarge);
    m_buffer.append(bytes);
    return true;
}

// Stores an empty part as an empty string, which differs from an absent one: it satisfies the
// metadata check in take and makes a second part of that name a duplicate.
bool UploadCollector::part_end() {
    if (m_error || !m_current) return false;
    (*m_current == Slot::Image ? m_image : m_metadata) = std::exchange(m_buffer, std::string());
    m_current.reset();
    return true;
}

// Counts bytes stored, both finished and in progress, and not the capacity reserved for an image.
std::size_t UploadCollector::held() const noexcept {
    return m_buffer.size() + (m_image ? m_image->size() : 0) + (m_metadata ? m_metadata->size() : 0);
}

// Metadata is required, the image optional. Only finished parts are returned.
Result<UploadParts, protocol::ApiError> UploadCollector::take() {
    if (m_error) return ::tamsel::fail(*m_error);
    if (!m_metadata) {
        refuse(protocol::ApiErrorCode::InvalidRequest);
        return ::tamsel::fail(*m_error);
    }
    UploadParts parts{std::move(*m_metadata), std::move(m_image)};
    // A moved-from optional still has a value, so both are reset; a second take then fails for
    // lack of metadata.
    m_metadata.reset();
    m_image.reset();
    return parts;
}

}  // namespace tamsel::api
