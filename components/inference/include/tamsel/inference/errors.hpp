#pragma once
// The failures of the model side, one family per layer, each with its stable tag and its display
// text: the model store, acquisition (which wraps the store), one execution provider, the model
// host (which wraps the store and lists the providers it tried) and using a model. Families that
// wrap another show the inner text unchanged and keep its tag.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/core/words.hpp"
#include "tamsel/domain/media.hpp"
#include "tamsel/inference/manifest.hpp"
#include "tamsel/inference/models.hpp"

namespace tamsel::inference {

// ---- model store (tags 0 to 6) --------------------------------------------------------------

namespace store_error {
struct Io {
    std::string message;
    bool operator==(const Io&) const = default;
};  // the system's text
struct StateCorrupt {
    std::string message;
    bool operator==(const StateCorrupt&) const = default;
};
struct ModelNotInstalled {
    ImageModel model;
    bool operator==(const ModelNotInstalled&) const = default;
};
struct ArtifactNotInstalled {
    std::string key;
    bool operator==(const ArtifactNotInstalled&) const = default;
};
struct SizeMismatch {
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
    bool operator==(const SizeMismatch&) const = default;
};
struct DigestMismatch {
    domain::Sha256Digest expected;
    domain::Sha256Digest actual;
    bool operator==(const DigestMismatch&) const = default;
};
struct VerifiedFileMismatch {
    bool operator==(const VerifiedFileMismatch&) const = default;
};
}  // namespace store_error

// The variant's index is the tag.
using ModelStoreError =
    std::variant<store_error::Io, store_error::StateCorrupt, store_error::ModelNotInstalled,
                 store_error::ArtifactNotInstalled, store_error::SizeMismatch, store_error::DigestMismatch,
                 store_error::VerifiedFileMismatch>;

[[nodiscard]] std::string to_string(const ModelStoreError& error);

// A stored state entry checked against the manifest rules; a bad entry is a corrupt store state
// ("model store state is corrupt: " and the manifest error's text). None stays none.
[[nodiscard]] Result<std::optional<ValidatedEntry>, ModelStoreError> entry_from_stored(
    const std::optional<StoredEntry>& entry);

// ---- acquisition (tags 0 to 6 are the store's) ----------------------------------------------

namespace acquire_error {
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};
struct DownloadFailed {
    std::string message;
    bool operator==(const DownloadFailed&) const = default;
};
struct FailedAfterAttempts {
    std::uint32_t attempts = 0;
    std::string message;
    bool operator==(const FailedAfterAttempts&) const = default;
};
struct AllSourcesFailed {
    std::uint32_t sources = 0;
    std::string message;
    bool no_integrity_failure = false;  // not shown in the text
    bool operator==(const AllSourcesFailed&) const = default;
};
struct DownloadIo {
    std::string message;
    bool operator==(const DownloadIo&) const = default;
};
// Every source of a store that also searches local sources (or may not download) failed: the
// text names the file, each source with its answer, and how the person can supply it.
struct NoSource {
    std::string model;               // the store's item
    std::string repo;
    std::vector<std::string> files;  // the published names, in the order tried
    std::vector<std::string> answers;  // "source: answer", in the order tried
    bool offline = false;              // downloads are off (HF_HUB_OFFLINE)
    bool no_integrity_failure = false;  // not shown in the text
    bool operator==(const NoSource&) const = default;
};
}  // namespace acquire_error

// What the person is told to do about a model no source had.
inline constexpr std::string_view kSupplyModelHint = "put the file in a folder and start with --models-from DIR";

struct AcquireError {
    std::variant<ModelStoreError, acquire_error::Cancelled, acquire_error::DownloadFailed,
                 acquire_error::FailedAfterAttempts, acquire_error::AllSourcesFailed,
                 acquire_error::DownloadIo, acquire_error::NoSource>
        kind;

    // 0 to 6 for a store error, then 7 to 12.
    [[nodiscard]] std::uint8_t tag() const noexcept;
    friend bool operator==(const AcquireError&, const AcquireError&) = default;
};

[[nodiscard]] std::string to_string(const AcquireError& error);

// ---- one execution provider -----------------------------------------------------------------

struct ProviderError {
    enum class Code : std::uint8_t {
        Unavailable = 0,    // "execution provider {} is unavailable"
        CreateSession = 1,  // "could not create session: {}"
        Inference = 2,      // "inference failed: {}"
        InvalidOutput = 3,  // "invalid model output: {}"
    };

    Code code = Code::CreateSession;
    ExecutionProvider provider = ExecutionProvider::Cpu;  // Unavailable only
    std::string message;                                  // every other kind

    friend bool operator==(const ProviderError&, const ProviderError&) = default;
};

[[nodiscard]] ProviderError unavailable_provider(ExecutionProvider provider);
[[nodiscard]] ProviderError create_session_error(std::string message);
[[nodiscard]] ProviderError inference_error(std::string message);
[[nodiscard]] ProviderError invalid_output_error(std::string message);

constexpr auto enum_words(core::WordsOf<ProviderError::Code>) {
    return core::word_table<ProviderError::Code>("unavailable", "create_session", "inference",
                                                 "invalid_output");
}
[[nodiscard]] std::string to_string(const ProviderError& error);

// One provider that did not give a working session: the provider and the error's display text.
struct ProviderFailure {
    ExecutionProvider provider = ExecutionProvider::Cpu;
    std::string reason;

    friend bool operator==(const ProviderFailure&, const ProviderFailure&) = default;
};

// `ProviderFailure { provider: DirectMl, reason: "..." }`, and a list of them in square brackets
// separated by ", ".
[[nodiscard]] std::string debug_string(const ProviderFailure& failure);
[[nodiscard]] std::string debug_string(const std::vector<ProviderFailure>& failures);

// ---- the model host (tags 0 to 6 are the store's) -------------------------------------------

namespace host_error {
struct NoWorkingProvider {
    ImageModel model;
    std::vector<ProviderFailure> failures;
    bool operator==(const NoWorkingProvider&) const = default;
};
struct NoWorkingTextProvider {
    std::vector<ProviderFailure> failures;
    bool operator==(const NoWorkingTextProvider&) const = default;
};
struct OverBudget {
    std::string model;
    std::uint64_t needed_bytes = 0;
    std::uint64_t budget_bytes = 0;
    bool operator==(const OverBudget&) const = default;
};
struct FootprintOverBudget {
    std::string model;
    std::uint64_t footprint_bytes = 0;
    std::uint64_t budget_bytes = 0;
    bool operator==(const FootprintOverBudget&) const = default;
};
}  // namespace host_error

struct ModelHostError {
    std::variant<ModelStoreError, host_error::NoWorkingProvider, host_error::NoWorkingTextProvider,
                 host_error::OverBudget, host_error::FootprintOverBudget>
        kind;

    // 0 to 6 for a store error, then 7, 8, 10, 11 (9 was a poisoned lock, which C++ locks cannot be).
    [[nodiscard]] std::uint8_t tag() const noexcept;
    friend bool operator==(const ModelHostError&, const ModelHostError&) = default;
};

[[nodiscard]] std::string to_string(const ModelHostError& error);

// Builds the over-budget error and emits `models.over_budget` with the cause
// "residency/OVER_BUDGET: " and the error's text.
[[nodiscard]] ModelHostError over_budget_error(std::string_view model, std::uint64_t needed_bytes,
                                               std::uint64_t budget_bytes);

// ---- using a model through the host ---------------------------------------------------------

namespace session_error {
struct ImageNotLoaded {
    ImageModel model;
    bool operator==(const ImageNotLoaded&) const = default;
};
struct TextNotLoaded {
    bool operator==(const TextNotLoaded&) const = default;
};
struct NotResident {
    std::string model;
    std::string reason;
    bool operator==(const NotResident&) const = default;
};
}  // namespace session_error

using ModelSessionError = std::variant<session_error::ImageNotLoaded, ProviderError,
                                       session_error::TextNotLoaded, session_error::NotResident>;

[[nodiscard]] std::string to_string(const ModelSessionError& error);

// ---- ignored failures -----------------------------------------------------------------------

enum class SwallowReason : std::uint8_t {
    LoopClosed = 0,
    ChildAlreadyExited = 1,
    BestEffortCleanup = 2,
    ClosedPipe = 3,
    RebuiltNextRun = 4,
    EpochUnreadable = 5,
    ReuseUnavailable = 6,
    UnreadableBundle = 7,
    MarkBookkeeping = 8,
};

constexpr auto enum_words(core::WordsOf<SwallowReason>) {
    return core::word_table<SwallowReason>("loop_closed", "child_already_exited", "best_effort_cleanup",
                                           "closed_pipe", "rebuilt_next_run", "epoch_unreadable",
                                           "reuse_unavailable", "unreadable_bundle", "mark_bookkeeping");
}

struct SourceSite {
    std::string_view file;
    std::uint32_t line = 0;
};
#define TAMSEL_SOURCE_SITE (::tamsel::inference::SourceSite{__FILE__, static_cast<std::uint32_t>(__LINE__)})

// Reports a deliberately ignored failure as `observe.swallowed` (the first five times at a site,
// then every hundredth).
void report_swallowed(SwallowReason reason, SourceSite site);

// True for a success; a failure is reported and dropped.
template <class T, class E>
bool swallow_io_result(const Result<T, E>& result, SwallowReason reason, SourceSite site) {
    if (result.has_value()) return true;
    report_swallowed(reason, site);
    return false;
}

}  // namespace tamsel::inference
