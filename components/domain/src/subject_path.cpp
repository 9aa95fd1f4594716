#include "subject_path.hpp"

#include <algorithm>
#include <vector>

#include "tamsel/core/split.hpp"
#include "tamsel/domain/subject_url.hpp"
#include "url_text.hpp"

namespace tamsel::domain::detail {
namespace {

// The last segment of a path, split into name and extension: the extension starts at the last
// '.', unless there is none or it is the segment's first character.
struct LastSegment {
    std::size_t start = 0;     // first byte of the segment
    std::size_t name_end = 0;  // first byte of the extension, or the end of the path
};

LastSegment last_segment(std::string_view path) noexcept {
    LastSegment last;
    last.start = path.rfind('/') + 1;  // npos + 1 is 0
    const std::size_t dot = path.substr(last.start).rfind('.');
    last.name_end = (dot == std::string_view::npos || dot == 0) ? path.size() : last.start + dot;
    return last;
}

std::string_view name_of(std::string_view path, const LastSegment& last) noexcept {
    return path.substr(last.start, last.name_end - last.start);
}

template <class Range>
std::string join_segments(const Range& segments) {
    std::string out;
    bool first = true;
    for (const std::string_view segment : segments) {
        if (!first) out.push_back('/');
        first = false;
        out.append(segment);
    }
    return out;
}

// "pbs...:large": a trailing ':' and word name a size variant.
void social_image_rule(std::string& path) {
    const std::size_t colon = path.rfind(':');
    if (colon == std::string::npos || colon + 1 == path.size()) return;
    if (all_of(std::string_view(path).substr(colon + 1), core::is_ascii_alnum)) path.resize(colon);
}

// "s" digits "x" digits: a size directory of the blog network's media hosts.
bool is_size_segment(std::string_view segment) noexcept {
    if (segment.size() < 4 || segment.front() != 's') return false;
    segment.remove_prefix(1);
    const std::size_t x = segment.find('x');
    return x != std::string_view::npos && is_digits(segment.substr(0, x)) && is_digits(segment.substr(x + 1));
}

void blog_media_rule(std::string& path) {
    std::vector<std::string_view> segments = core::split(path, '/');
    for (std::string_view& segment : segments) {
        if (is_size_segment(segment)) segment = "s";
    }
    path = join_segments(segments);

    constexpr std::string_view prefix = "tumblr_";
    const LastSegment last = last_segment(path);
    const std::string_view name = name_of(path, last);
    if (!name.starts_with(prefix)) return;
    const std::size_t underscore = name.rfind('_');
    if (underscore < prefix.size()) return;
    const std::string_view width = name.substr(underscore + 1);
    if (width.size() < 2 || width.size() > 4 || !is_digits(width)) return;
    path.erase(last.start + underscore, name.size() - underscore);
}

// "=s1600-rw": everything after the last '=' is the size request.
void user_content_rule(std::string& path) {
    const std::size_t eq = path.rfind('=');
    if (eq != std::string::npos) path.resize(eq);
}

// "/thumb/a/ab/File.jpg/220px-File.jpg" is the thumbnail of "/a/ab/File.jpg".
void encyclopedia_rule(std::string& path) {
    const std::vector<std::string_view> segments = core::split(path, '/');
    const auto thumb = std::find(segments.begin(), segments.end(), std::string_view("thumb"));
    if (thumb == segments.end()) return;
    const std::size_t j = static_cast<std::size_t>(thumb - segments.begin());
    const std::size_t last = segments.size() - 1;
    if (last < j + 3) return;  // at least two segments between "thumb" and the last one
    const std::string_view tail = segments[last];
    const std::size_t px = tail.find("px-");
    if (px == std::string_view::npos || !is_digits(tail.substr(0, px))) return;
    if (!tail.substr(px + 3).ends_with(segments[last - 1])) return;
    std::vector<std::string_view> kept;
    kept.reserve(segments.size() - 2);
    for (std::size_t i = 0; i < last; ++i) {
        if (i != j) kept.push_back(segments[i]);
    }
    path = join_segments(kept);
}

// Seven-character ids; an eighth letter asks for a thumbnail size.
void image_sharing_rule(std::string& path) {
    constexpr std::string_view size_letters = "bhlmst";
    const LastSegment last = last_segment(path);
    const std::string_view name = name_of(path, last);
    if (name.size() != 8 || !all_of(name, core::is_ascii_alnum)) return;
    if (size_letters.find(name.back()) == std::string_view::npos) return;
    path.erase(last.start + 7, 1);
}

}  // namespace

void apply_host_rule(std::string& path, std::string_view host) {
    const SubjectHosts& hosts = k_subject_hosts;
    if (host == hosts.social_image_host) {
        social_image_rule(path);
    } else if (host.ends_with(hosts.blog_media_suffix)) {
        blog_media_rule(path);
    } else if (host.ends_with(hosts.user_content_suffix)) {
        user_content_rule(path);
    } else if (host == hosts.encyclopedia_media_host) {
        encyclopedia_rule(path);
    } else if (host == hosts.image_sharing_host) {
        image_sharing_rule(path);
    }
}

void apply_size_suffix_rule(std::string& path) {
    const LastSegment last = last_segment(path);
    const std::string_view name = name_of(path, last);
    const std::size_t dash = name.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return;
    const std::string_view size = name.substr(dash + 1);
    const std::size_t x = size.find('x');
    if (x == std::string_view::npos || !is_digits(size.substr(0, x)) || !is_digits(size.substr(x + 1)))
        return;
    path.erase(last.start + dash, name.size() - dash);
}

}  // namespace tamsel::domain::detail
