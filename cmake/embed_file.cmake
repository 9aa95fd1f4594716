# Run by tamsel_embed_file: writes OUTPUT, a source file holding the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
"// Generated from ${name} by cmake/embed_file.cmake; do not edit.
#include <string_view>

namespace {
// One extra byte keeps the array non-empty for an empty file.
constexpr char k_bytes[${size} + 1] = {
    ${bytes}'\\0'};
}  // namespace

namespace ${NAMESPACE} {
extern const std::string_view ${NAME};
const std::string_view ${NAME}(k_bytes, ${size});
}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
