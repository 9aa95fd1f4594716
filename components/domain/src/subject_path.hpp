#pragma once
// The path rewrites of the media form: one rule per image host of `k_subject_hosts`, then the
// "-640x480" size suffix that many hosts and content systems add to a file name.

#include <string>
#include <string_view>

namespace tamsel::domain::detail {

// At most one rule applies; `host` is lowercase without its port. `path` begins with '/'.
void apply_host_rule(std::string& path, std::string_view host);
void apply_size_suffix_rule(std::string& path);

}  // namespace tamsel::domain::detail
