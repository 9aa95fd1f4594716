#include "tamsel/json/schema.hpp"

#include <fmt/format.h>

namespace tamsel::json::detail {

Result<std::size_t, Error> read_word_index(Reader& reader, std::span<const std::string_view>) {
    return fail(reader.invalid_type("variant identifier"));
}
Error duplicate_field(const Reader& reader, std::string_view name) {
    return reader.error(Code::DuplicateField, fmt::format("duplicate field `{}`", name));
}
Error unknown_field(const Reader& reader, std::string_view name, std::span<const std::string_view>) {
    return reader.error(Code::UnknownField, fmt::format("unknown field `{}`", name));
}
Error missing_field(const Reader& reader, std::string_view name) {
    return reader.error(Code::MissingField, fmt::format("missing field `{}`", name));
}
Error invalid_length(const Reader& reader, std::size_t found, std::string_view record, std::size_t members) {
    return reader.error(Code::InvalidLength, fmt::format("invalid length {}, expected struct {} with {} elements",
                                                         found, record, members));
}
std::string struct_text(std::string_view record) { return fmt::format("struct {}", record); }

}  // namespace tamsel::json::detail
