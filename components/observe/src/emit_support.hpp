#pragma once
// What the generated emitters and dispatch functions share: the pushes of the computed and
// replaced field kinds, and the one dispatch routine that every dispatch_<id> runs at its own
// callsite.

#include <cstdint>
#include <string>
#include <string_view>

#include "tamsel/observe/catalogue.hpp"
#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/fields.hpp"
#include "tamsel/observe/pending.hpp"
#include "tamsel/observe/scrub.hpp"

namespace tamsel::observe::detail {

// "0x" and the code's 32 bits as eight lower-case hexadecimal digits.
[[nodiscard]] std::string exit_code_text(std::uint32_t code);
// "jpeg/48213B/block".
[[nodiscard]] std::string image_text(const ImageSummary& image);

void push_exit_code(FieldSet& set, std::string_view name, std::uint32_t code);
void push_image(FieldSet& set, std::string_view name, const ImageSummary& image);
// The never-read kinds: the value is the fixed "<redacted>" and is never listed in trunc.
void push_redacted(FieldSet& set, std::string_view name);

// Relay override, push, level gate and interest of `site`, raise with `code`, cut back.
void dispatch_at(Callsite& site, std::string_view code, PendingEvent&& event);

}  // namespace tamsel::observe::detail
