/*
 * Builds fixed sample values, the same on each call: a failure whose message names a document and
 * a host, an image summary and a source location under a user's directory.
 */
#include "tamsel/observe/corpus.hpp"

#include "tamsel/observe/assembly.hpp"

namespace tamsel::observe::corpus {

Cause sample_cause() {
    std::string message = "could not open ";
    message += k_document;
    message += " for ";
    message += k_host;
    return Cause{.domain = "io", .kind = "NotFound", .code = 2, .message = std::move(message)};
}

ImageSummary sample_image() { return ImageSummary{.format = "jpeg", .verdict = "block", .bytes = 48213}; }

std::string sample_location() {
    return source_location_text("C:\\Users\\corpus-user\\src\\tamsel\\components\\observe\\src\\panic.cpp", 41);
}

}  // namespace tamsel::observe::corpus
