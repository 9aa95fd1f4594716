/*
 * Each fake appends what it was asked to a list and then returns a copy of a public result field,
 * so a call that is set to fail still leaves its record. The starting answers are values, not
 * errors, so a test sets only the ones it cares about. A test builds RecordingPorts, sets answers
 * through its members, passes on what ports() gives and reads the lists afterwards. Lists only
 * grow and an answer stays until replaced, so a second run with the same fakes adds to the records
 * of the first.
 */
#pragma once
// Recording fakes of the cascade's ports: each answers what the test set and keeps what it was
// asked, so that tests can see which ports ran, with what, and how often.

#include <memory>
#include <vector>

#include "tamsel/domain/ports.hpp"

namespace tamsel::pipeline::testing {

using domain::CascadePorts;
using domain::DnsPort;
using domain::MarkPort;
using domain::MarqoPort;
using domain::MediaOverridePort;
using domain::NudenetPort;
using domain::PageOverridePort;
using domain::PortError;
using domain::PortResult;
using domain::ScrutinyPort;
using domain::TextPort;

inline PortError port_failure(std::string message) { return PortError{std::move(message)}; }

class RecordingMark final : public MarkPort {
public:
    PortResult<std::optional<domain::MarkMatch>> find_safe_mark(const domain::MediaIdentity& media) override {
        asked.push_back(media);
        return answer;
    }
    // The port worked and found no match: the empty optional is the value inside the result, which
    // is different from a PortError.
    PortResult<std::optional<domain::MarkMatch>> answer = std::optional<domain::MarkMatch>{};
    std::vector<domain::MediaIdentity> asked;
};

// Answers the page's question and the bytes' question separately, as the two override ports.
class RecordingOverride final : public PageOverridePort, public MediaOverridePort {
public:
    PortResult<std::optional<domain::BlockMatch>> find_page_block(const domain::PageSubject& page) override {
        asked_pages.push_back(page);
        return page_answer;
    }
    PortResult<std::optional<domain::BlockMatch>> find_media_block(
        const domain::MediaIdentity& media) override {
        asked_media.push_back(media);
        return media_answer;
    }
    // Counts questions of both kinds: one page and one media question give 2. Zero shows that
    // neither override port was asked.
    [[nodiscard]] std::size_t calls() const { return asked_pages.size() + asked_media.size(); }

    PortResult<std::optional<domain::BlockMatch>> page_answer = std::optional<domain::BlockMatch>{};
    PortResult<std::optional<domain::BlockMatch>> media_answer = std::optional<domain::BlockMatch>{};
    std::vector<domain::PageSubject> asked_pages;
    std::vector<domain::MediaIdentity> asked_media;
};

class RecordingDns final : public DnsPort {
public:
    PortResult<std::vector<domain::DnsHostResult>> check_hosts(
        std::span<const domain::HostCandidate> hosts) override {
        // The span only views the caller's memory, so the hosts are copied to outlast the call.
        // Each call adds one inner list, even an empty one: calls with 2 and 0 hosts leave
        // asked.size() at 2, not at the number of hosts.
        asked.emplace_back(hosts.begin(), hosts.end());
        return answer;
    }
    // Names no host at all, whatever was asked; a test that needs a result per host must fill it
    // in.
    PortResult<std::vector<domain::DnsHostResult>> answer = std::vector<domain::DnsHostResult>{};
    std::vector<std::vector<domain::HostCandidate>> asked;
};

class RecordingMarqo final : public MarqoPort {
public:
    PortResult<float> score_nsfw(const domain::CascadeImage& image) override {
        // Only the bytes are kept, enough to tell which picture was scored; the rest of the image
        // is not recorded.
        asked.push_back(image.checked.bytes);
        return answer;
    }
    PortResult<float> answer = 0.0F;
    std::vector<domain::ImageBytes> asked;
};

class RecordingText final : public TextPort {
public:
    PortResult<domain::TextReading> read_text(const domain::PageContext& context) override {
        asked.push_back(context);
        return answer;
    }
    PortResult<domain::TextReading> answer = domain::TextReading{};
    std::vector<domain::PageContext> asked;
};

class RecordingNudenet final : public NudenetPort {
public:
    PortResult<domain::AnatomyReading> read_anatomy(const domain::CascadeImage& image) override {
        asked.push_back(image.checked.bytes);
        return answer;
    }
    PortResult<domain::AnatomyReading> answer = domain::AnatomyReading{};
    std::vector<domain::ImageBytes> asked;
};

class RecordingScrutiny final : public ScrutinyPort {
public:
    PortResult<domain::ScrutinyReview> review(const domain::CascadeInput&,
                                              std::span<const domain::StageRecord> stages) override {
        // Copies the stage records as they stand at this call, so stages the caller adds later do
        // not show here. The cascade input is not kept.
        asked.emplace_back(stages.begin(), stages.end());
        return answer;
    }
    PortResult<domain::ScrutinyReview> answer = domain::ScrutinyReview{};
    std::vector<std::vector<domain::StageRecord>> asked;
};

// All seven fakes, and the ports that hand them to the cascade (one fake answers both override
// questions).
struct RecordingPorts {
    std::shared_ptr<RecordingMark> mark = std::make_shared<RecordingMark>();
    std::shared_ptr<RecordingOverride> override = std::make_shared<RecordingOverride>();
    std::shared_ptr<RecordingDns> dns = std::make_shared<RecordingDns>();
    std::shared_ptr<RecordingMarqo> marqo = std::make_shared<RecordingMarqo>();
    std::shared_ptr<RecordingText> text = std::make_shared<RecordingText>();
    std::shared_ptr<RecordingNudenet> nudenet = std::make_shared<RecordingNudenet>();
    std::shared_ptr<RecordingScrutiny> scrutiny = std::make_shared<RecordingScrutiny>();

    [[nodiscard]] CascadePorts ports() const {
        // The order follows the members of CascadePorts. The same override object fills two
        // places, so its calls() covers both. Later changes to an answer still take effect,
        // because the pointers lead to the same fakes this struct holds.
        return {mark, override, override, dns, marqo, text, nudenet, scrutiny};
    }
};

}  // namespace tamsel::pipeline::testing
