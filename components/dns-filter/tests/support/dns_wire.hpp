#pragma once
// Test-side DNS wire writing: the answers a resolver would send, built from the query they answer,
// for the codec tests, the fake DoH server and the benchmark.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tamsel/dns-filter/dns_message.hpp"

namespace tamsel::dns_filter::testing {

struct Question {
    std::uint16_t id = 0;
    std::string name{};  // dotted, with the trailing dot
    std::uint16_t type = 0;
};

// The question of a query this codec wrote, or none.
[[nodiscard]] std::optional<Question> read_question(std::span<const std::uint8_t> query);

struct AnswerSpec {
    std::uint8_t rcode = 0;
    std::vector<IpAddress> addresses{};  // written as A or AAAA records by family
    bool truncated = false;
    bool compress = true;  // owner names as pointers to the question
};

[[nodiscard]] std::vector<std::uint8_t> write_answer(const Question& question, const AnswerSpec& spec);

}  // namespace tamsel::dns_filter::testing
