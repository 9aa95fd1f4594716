// The text rules of discovery: commands, program names, editions, ids and the marker files.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "tamsel/core/ascii.hpp"
#include "tamsel/core/utf8.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/shell/discovery.hpp"

namespace tamsel::shell {
namespace {

std::string path_text(const std::filesystem::path& path) { return core::replace_invalid_utf8(path.native()); }

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> lowered_names(std::vector<std::string> names) {
    for (std::string& name : names) name = core::unicode_lowered(name);
    return names;
}

bool has_chromium_files(const std::vector<std::string>& lowered) {
    return contains(lowered, "icudtl.dat") && contains(lowered, "resources.pak");
}

std::size_t find_ignoring_ascii_case(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        if (core::equals_ignoring_ascii_case(text.substr(at, needle.size()), needle)) return at;
    }
    return std::string_view::npos;
}

}  // namespace

std::string program_key(const std::filesystem::path& path) {
    std::string text = path_text(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return core::unicode_lowered(text);
}

std::string program_stem(const std::filesystem::path& program) {
    const std::string text = path_text(program);
    const std::size_t separator = text.find_last_of("\\/");
    std::string stem =
        core::unicode_lowered(separator == std::string::npos ? text : text.substr(separator + 1));
    if (stem.ends_with(".exe")) stem.resize(stem.size() - 4);
    return stem;
}

std::vector<std::string> name_words(std::string_view name) {
    const std::string lowered = core::unicode_lowered(name);
    std::vector<std::string> words;
    std::string word;
    for (std::size_t at = 0; at < lowered.size();) {
        const core::DecodedScalar scalar = core::decode_utf8(lowered, at);
        if (core::is_alphanumeric(scalar.value)) {
            word.append(lowered, at, scalar.length);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
        at += scalar.length;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::string edition_id(std::string_view stem, std::string_view name) {
    if (core::unicode_lowered(name).find(k_developer_edition) != std::string::npos)
        return fmt::format("{}-developer-edition", stem);
    const std::vector<std::string> words = name_words(name);
    for (const std::string_view edition : k_edition_words) {
        if (contains(words, edition)) return fmt::format("{}-{}", stem, edition);
    }
    return std::string(stem);
}

std::string other_id(const std::filesystem::path& program) {
    const std::string stem = program_stem(program);
    std::string id(k_other_id_prefix);
    for (std::size_t at = 0; at < stem.size();) {
        const core::DecodedScalar scalar = core::decode_utf8(stem, at);
        if (scalar.length == 1 && core::is_ascii_alnum(stem[at])) {
            id += stem[at];
        } else {
            id += '-';
        }
        at += scalar.length;
    }
    const domain::Sha256Digest digest = domain::sha256_of(program_key(program));
    const std::uint32_t prefix = (std::uint32_t{digest.bytes[0]} << 24U) |
                                 (std::uint32_t{digest.bytes[1]} << 16U) |
                                 (std::uint32_t{digest.bytes[2]} << 8U) | std::uint32_t{digest.bytes[3]};
    return fmt::format("{}-{:08x}", id, prefix);
}

std::optional<std::string> program_from_command(std::string_view command) {
    const std::string_view text = core::trim_white_space(command);
    std::string_view program;
    if (text.starts_with('"')) {
        const std::size_t closing = text.find('"', 1);
        if (closing == std::string_view::npos) return std::nullopt;
        program = text.substr(1, closing - 1);
    } else if (const std::size_t exe = find_ignoring_ascii_case(text, ".exe");
               exe != std::string_view::npos) {
        program = core::trim_white_space(text.substr(0, exe + 4));
    } else {
        std::size_t end = 0;
        while (end < text.size() && core::white_space_length(text, end) == 0)
            end += core::decode_utf8(text, end).length;
        program = text.substr(0, end);
    }
    if (program.empty()) return std::nullopt;
    return std::string(program);
}

std::optional<std::uint32_t> platform_milestone(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (!core::equals_ignoring_ascii_case(core::trim_white_space(line.substr(0, equals)), "milestone"))
            continue;
        const std::string_view value = core::trim_white_space(line.substr(equals + 1));
        std::uint32_t number = 0;
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        // from_chars takes no sign or space, so a parsed number is exactly the leading digits.
        if (error == std::errc() && rest != value.data()) return number;
    }
    return std::nullopt;
}

std::optional<BrowserEngine> engine_from_files(const FileSystem& files,
                                               const std::filesystem::path& program) {
    const std::string text = path_text(program);
    const char separator = text.find('\\') != std::string::npos ? '\\' : '/';
    const std::size_t last = text.rfind(separator);
    if (last == std::string::npos || last == 0) return std::nullopt;
    const std::string folder = text.substr(0, last);
    const std::vector<std::string> names = files.read_dir(folder);
    const std::vector<std::string> lowered = lowered_names(names);
    if (contains(lowered, "xul.dll") &&
        (contains(lowered, "omni.ja") || contains(lowered, "application.ini"))) {
        const std::optional<std::string> ini = files.read_text(folder + separator + "platform.ini");
        const std::optional<std::uint32_t> milestone = ini ? platform_milestone(*ini) : std::nullopt;
        if (milestone && *milestone > k_oldest_unsupported_gecko) return BrowserEngine::Gecko;
        return std::nullopt;
    }
    if (has_chromium_files(lowered)) return BrowserEngine::Chromium;
    // Chromium keeps its resources in a folder named after its version beside the program.
    for (const std::string& name : names) {
        if (name.empty() || !core::is_ascii_digit(name.front()) || name.find('.') == std::string::npos)
            continue;
        if (has_chromium_files(lowered_names(files.read_dir(folder + separator + name))))
            return BrowserEngine::Chromium;
    }
    return std::nullopt;
}

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
    // A "." counts only as the first component of a relative path; a trailing separator adds an
    // empty one, which does not count either.
    auto components = [](const std::filesystem::path& path) {
        std::vector<std::string> parts;
        for (const std::filesystem::path& part : path) {
            if (part.empty() || (part == "." && !parts.empty())) continue;
            parts.push_back(part.native());
        }
        return parts;
    };
    return components(a) == components(b);
}

}  // namespace tamsel::shell
