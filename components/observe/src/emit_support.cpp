/*
 * Formats the computed field kinds and runs the common dispatch path, in which an event is pushed
 * as pending, raised to the subscriber and removed again.
 */
#include "emit_support.hpp"

#include <fmt/format.h>

namespace tamsel::observe::detail {

// Zero-padded to a fixed width: 5 gives "0x00000005".
std::string exit_code_text(std::uint32_t code) { return fmt::format("0x{:08x}", code); }

std::string image_text(const ImageSummary& image) {
    return fmt::format("{}/{}B/{}", image.format, image.bytes, image.verdict);
}

void push_exit_code(FieldSet& set, std::string_view name, std::uint32_t code) {
    fields_push_text(set, name, exit_code_text(code));
}

void push_image(FieldSet& set, std::string_view name, const ImageSummary& image) {
    fields_push_text(set, name, image_text(image));
}

// Takes no value, so the caller has nothing to pass that could reach the record.
void push_redacted(FieldSet& set, std::string_view name) {
    set.fields.push_back(Field{name, Value::of_text(k_redacted)});
}

void dispatch_at(Callsite& site, std::string_view code, PendingEvent&& event) {
    if (const auto& relay = relay_override()) {
        event.origin = relay->origin;
        event.pid = relay->pid;
    }
    // The push must come before the raise, because the collector builds its record from the
    // pending event. If no index comes back, nothing is raised.
    const auto index = pending_push(event);
    if (!index) return;
    // Cut back on every path, also when the subscriber throws.
    struct CutBack {
        std::size_t length;
        ~CutBack() { pending_truncate(length); }
    } cut_back{*index};
    if (would_record(site)) raise_event(site.meta(), code);
}

}  // namespace tamsel::observe::detail
