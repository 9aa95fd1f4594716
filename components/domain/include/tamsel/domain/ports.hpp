#pragma once
// The ports through which the cascade consults the rest of the service: the safe marks, the manual
// blocks of the page and of the bytes, the DNS filter for hosts, the models for the image and the
// page text, and the personalization service for the final review. Each has one operation; the
// local service builds them per request, and may answer a question from what the request has
// already read.
//
// Every operation is called on the cascade's caller thread and blocks until it answers; the
// cascade borrows the port for the call and keeps nothing. A failure carries the message that the
// decision's trace records for the stage.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/core/result.hpp"
#include "tamsel/domain/cascade_input.hpp"
#include "tamsel/domain/readings.hpp"
#include "tamsel/domain/stage.hpp"

namespace tamsel::domain {

struct PortError {
    std::string message;
    friend bool operator==(const PortError&, const PortError&) = default;
};

template <class T>
using PortResult = Result<T, PortError>;

class MarkPort {
public:
    virtual ~MarkPort() = default;
    [[nodiscard]] virtual PortResult<std::optional<MarkMatch>> find_safe_mark(const MediaIdentity& media) = 0;
};

// The manual blocks of the page the image is on: the answer is the first of the page's override
// subjects (its media URL, its content item, the image on its page) with a manual block; none
// when the page has no such subject.
class PageOverridePort {
public:
    virtual ~PageOverridePort() = default;
    [[nodiscard]] virtual PortResult<std::optional<BlockMatch>> find_page_block(const PageSubject& page) = 0;
};

// The manual blocks of the bytes: the answer is the first of the exact media and, when the image
// has a perceptual hash, its near duplicates with a manual block.
class MediaOverridePort {
public:
    virtual ~MediaOverridePort() = default;
    [[nodiscard]] virtual PortResult<std::optional<BlockMatch>> find_media_block(
        const MediaIdentity& media) = 0;
};

class DnsPort {
public:
    virtual ~DnsPort() = default;
    // `hosts` is non-empty. The answer may be shorter than the request when a host was blocked.
    [[nodiscard]] virtual PortResult<std::vector<DnsHostResult>> check_hosts(
        std::span<const HostCandidate> hosts) = 0;
};

// The image ports get the shared bytes, so that a model run may hold on to them; a service that
// decoded the bytes before the cascade builds its image ports holding what it made of them.
class MarqoPort {
public:
    virtual ~MarqoPort() = default;
    // The NSFW score in [0, 1].
    [[nodiscard]] virtual PortResult<float> score_nsfw(const CascadeImage& image) = 0;
};

class TextPort {
public:
    virtual ~TextPort() = default;
    [[nodiscard]] virtual PortResult<TextReading> read_text(const PageContext& context) = 0;
};

class NudenetPort {
public:
    virtual ~NudenetPort() = default;
    [[nodiscard]] virtual PortResult<AnatomyReading> read_anatomy(const CascadeImage& image) = 0;
};

class ScrutinyPort {
public:
    virtual ~ScrutinyPort() = default;
    // `stages` are the records written so far, in the order they were written.
    [[nodiscard]] virtual PortResult<ScrutinyReview> review(const CascadeInput& input,
                                                            std::span<const StageRecord> stages) = 0;
};

// The marks and scrutiny ports may be left out (their stages are then not configured); a missing
// required port fails its stage, so the decision conceals.
struct CascadePorts {
    std::shared_ptr<MarkPort> mark;
    std::shared_ptr<PageOverridePort> page_override;
    std::shared_ptr<MediaOverridePort> media_override;
    std::shared_ptr<DnsPort> dns;
    std::shared_ptr<MarqoPort> marqo;
    std::shared_ptr<TextPort> text;
    std::shared_ptr<NudenetPort> nudenet;
    std::shared_ptr<ScrutinyPort> scrutiny;
};

}  // namespace tamsel::domain
