/*
 * Puts the errors of the model store, acquisition, providers, model host and sessions into words.
 * The wider families hold narrower ones as alternatives, and their to_string hands such a member
 * to its own overload, so a store error reads the same wherever it surfaces. Acquisition and host
 * errors also get a small numeric tag, with the store errors keeping their own index in both. Two
 * functions do more than word things: over_budget_error and report_swallowed emit observability
 * events.
 */
#include "tamsel/inference/errors.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tamsel/observe/events.hpp"
#include "tamsel/observe/filter.hpp"

namespace tamsel::inference {
namespace {

// Joins several lambdas into one visitor, with overload resolution picking the lambda by the
// alternative's type. As the visitors here have no catch-all, a new alternative does not compile
// until it gets its own lambda.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The text of a store error index, for the wrapping families.
constexpr std::uint8_t kStoreTags = 7;

}  // namespace

std::string to_string(const ModelStoreError& error) {
    using namespace store_error;
    return std::visit(
        Overloaded{
            [](const Io& e) { return fmt::format("model store I/O: {}", e.message); },
            [](const StateCorrupt& e) { return fmt::format("model store state is corrupt: {}", e.message); },
            [](const ModelNotInstalled& e) {
                return fmt::format("model {} is not installed", core::word(e.model));
            },
            [](const ArtifactNotInstalled& e) { return fmt::format("artifact {} is not installed", e.key); },
            [](const SizeMismatch& e) {
                return fmt::format("installed model file is {} bytes, expected {}", e.actual, e.expected);
            },
            [](const DigestMismatch& e) {
                return fmt::format("installed model file digest {} does not match expected {}",
                                   domain::sha256_to_hex(e.actual), domain::sha256_to_hex(e.expected));
            },
            [](const VerifiedFileMismatch&) {
                return std::string("verified file does not match the manifest");
            },
        },
        error);
}

// No entry is a success that holds none, so callers can tell "not there" from "there but
// unreadable". An entry that fails validation is reported as corrupt state, with the validation's
// text inside.
Result<std::optional<ValidatedEntry>, ModelStoreError> entry_from_stored(
    const std::optional<StoredEntry>& entry) {
    if (!entry) return std::optional<ValidatedEntry>();
    auto checked = validate_entry(*entry);
    if (!checked)
        return fail(ModelStoreError(store_error::StateCorrupt{to_string(checked.error())}));
    return std::optional<ValidatedEntry>(std::move(checked).value());
}

std::uint8_t AcquireError::tag() const noexcept {
    // Store errors keep their index in the store variant, 0 to 6 for its seven kinds.
    if (const auto* store = std::get_if<ModelStoreError>(&kind))
        return static_cast<std::uint8_t>(store->index());
    // The other kinds follow on: index 1 in kind gives 7 - 1 + 1 = 7, the first number after the
    // store's. This counts on the store error being the first alternative of kind, and on
    // kStoreTags matching the number of store errors. Reordering the alternatives changes the
    // tags.
    return static_cast<std::uint8_t>(kStoreTags - 1 + kind.index());
}

std::string to_string(const AcquireError& error) {
    using namespace acquire_error;
    return std::visit(
        Overloaded{
            [](const ModelStoreError& e) { return to_string(e); },
            [](const Cancelled&) { return std::string("acquisition cancelled"); },
            [](const DownloadFailed& e) { return fmt::format("download failed: {}", e.message); },
            [](const FailedAfterAttempts& e) {
                return fmt::format("download failed after {} attempts: {}", e.attempts, e.message);
            },
            [](const AllSourcesFailed& e) {
                return fmt::format("download failed from all {} sources: {}", e.sources, e.message);
            },
            [](const DownloadIo& e) { return fmt::format("download I/O: {}", e.message); },
            [](const NoSource& e) {
                // Names the model, its repo and the file names that would have done, as in "a or
                // b"; both messages below begin with it. The offline one also names the setting
                // that turned downloads off.
                const std::string what = fmt::format("model {} ({}, {})", e.model, e.repo, fmt::join(e.files, " or "));
                if (e.offline)
                    return fmt::format("{} is not in the folders or the hub's cache, and downloads are off "
                                       "(HF_HUB_OFFLINE) [{}]; {}",
                                       what, fmt::join(e.answers, "; "), kSupplyModelHint);
                return fmt::format("{} could be had from no source [{}]; {}", what, fmt::join(e.answers, "; "),
                                   kSupplyModelHint);
            },
        },
        error.kind);
}

ProviderError unavailable_provider(ExecutionProvider provider) {
    return ProviderError{.code = ProviderError::Code::Unavailable, .provider = provider, .message = {}};
}
// The provider is left at its default in this and the next two builders, since the wording of
// their codes does not use it.
ProviderError create_session_error(std::string message) {
    return ProviderError{.code = ProviderError::Code::CreateSession, .message = std::move(message)};
}
ProviderError inference_error(std::string message) {
    return ProviderError{.code = ProviderError::Code::Inference, .message = std::move(message)};
}
ProviderError invalid_output_error(std::string message) {
    return ProviderError{.code = ProviderError::Code::InvalidOutput, .message = std::move(message)};
}


std::string to_string(const ProviderError& error) {
    switch (error.code) {
        case ProviderError::Code::Unavailable:
            return fmt::format("execution provider {} is unavailable", debug_name(error.provider));
        case ProviderError::Code::CreateSession:
            return fmt::format("could not create session: {}", error.message);
        case ProviderError::Code::Inference:
            return fmt::format("inference failed: {}", error.message);
        case ProviderError::Code::InvalidOutput:
            return fmt::format("invalid model output: {}", error.message);
    }
    return error.message;
}

// The numbers after the store's are written out here, so reordering the alternatives of kind
// leaves them as they are, unlike AcquireError::tag. A new kind needs a number that is not taken:
// 0 to 8, 10 and 11 are in use.
std::uint8_t ModelHostError::tag() const noexcept {
    using namespace host_error;
    return std::visit(Overloaded{
                          [](const ModelStoreError& e) { return static_cast<std::uint8_t>(e.index()); },
                          [](const NoWorkingProvider&) { return std::uint8_t{7}; },
                          [](const NoWorkingTextProvider&) { return std::uint8_t{8}; },
                          [](const OverBudget&) { return std::uint8_t{10}; },
                          [](const FootprintOverBudget&) { return std::uint8_t{11}; },
                      },
                      kind);
}

std::string to_string(const ModelHostError& error) {
    using namespace host_error;
    // Shared by the image and text cases. Going through fmt::runtime gives up the compile-time
    // check of the format, so both calls have to pass exactly the two values it names; too few
    // would throw when the message is built.
    constexpr std::string_view kNoProvider = "no execution provider produced a working session for {}: {}";
    return std::visit(
        Overloaded{
            [](const ModelStoreError& e) { return to_string(e); },
            [&](const NoWorkingProvider& e) {
                return fmt::format(fmt::runtime(kNoProvider), core::word(e.model), debug_string(e.failures));
            },
            [&](const NoWorkingTextProvider& e) {
                return fmt::format(fmt::runtime(kNoProvider), kTextModelIdText, debug_string(e.failures));
            },
            [](const OverBudget& e) {
                return fmt::format("model {} needs {} bytes resident but the budget is {}", e.model,
                                   e.needed_bytes, e.budget_bytes);
            },
            [](const FootprintOverBudget& e) {
                return fmt::format("footprint {} bytes after loading {} is over the {} byte budget",
                                   e.footprint_bytes, e.model, e.budget_bytes);
            },
        },
        error.kind);
}

// Builds the error and records the event in one step. An OverBudget made directly would leave no
// record, so callers should come through here.
ModelHostError over_budget_error(std::string_view model, std::uint64_t needed_bytes,
                                 std::uint64_t budget_bytes) {
    ModelHostError error{host_error::OverBudget{std::string(model), needed_bytes, budget_bytes}};
    // The error is made first so that the event's cause carries the very text that the caller will
    // see.
    const observe::Cause cause{.domain = "residency",
                               .kind = "OVER_BUDGET",
                               .code = std::nullopt,
                               .message = to_string(error)};
    observe::emit_models_over_budget(model, needed_bytes, budget_bytes, cause);
    return error;
}

// Covers image and text sessions alike. A provider error passes through with its own wording,
// without the model's name.
std::string to_string(const ModelSessionError& error) {
    using namespace session_error;
    return std::visit(
        Overloaded{
            [](const ImageNotLoaded& e) { return fmt::format("model {} is not loaded", core::word(e.model)); },
            [](const ProviderError& e) { return to_string(e); },
            [](const TextNotLoaded&) { return fmt::format("text model {} is not loaded", kTextModelIdText); },
            [](const NotResident& e) {
                return fmt::format("model {} could not be made resident: {}", e.model, e.reason);
            },
        },
        error);
}


void report_swallowed(SwallowReason reason, SourceSite site) {
    // The path from the source tree's top, so that records do not carry the build machine's folders.
    std::string_view file = site.file;
    // The last match counts, so a build folder that itself lies under a "components/" does not
    // matter: "/b/components/x/components/inference/src/a.cpp" becomes
    // "components/inference/src/a.cpp". A path without the name stays whole.
    if (const std::size_t at = file.rfind("components/"); at != std::string_view::npos)
        file.remove_prefix(at);
    // The shortened path and the line together identify the place, and the filter decides with
    // them whether this occurrence is logged.
    if (observe::swallowed_should_log(file, site.line))
        observe::emit_observe_swallowed(file, site.line, core::word(reason));
}

}  // namespace tamsel::inference
