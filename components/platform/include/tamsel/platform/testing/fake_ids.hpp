#pragma once
// Ids that count up, in the form of the real ones (32 lowercase hexadecimal characters): the run
// number as 16 digits, then the count as 16. With the defaults the first id is 000…001. A twin
// started with the same run and count hands out the same ids as the original.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tamsel/core/escape.hpp"
#include "tamsel/platform/ids.hpp"

namespace tamsel::platform::testing {

class SequentialIds final : public IdSource {
public:
    explicit SequentialIds(std::uint64_t run = 0, std::uint64_t handed_out = 0) : m_run(run), m_count(handed_out) {}

    std::string next_id() override {
        std::string id(32, '0');
        put_hex(id, 0, m_run);
        put_hex(id, 16, ++m_count);
        return id;
    }
    // How many ids were handed out, counting those of the run before the start.
    std::uint64_t handed_out() const { return m_count.load(); }

private:
    static void put_hex(std::string& out, std::size_t at, std::uint64_t value) {
        for (std::size_t i = 16; i-- > 0; value >>= 4) out[at + i] = core::hex_digit(static_cast<unsigned>(value & 0xfU));
    }

    std::uint64_t m_run;
    std::atomic<std::uint64_t> m_count;
};

}  // namespace tamsel::platform::testing
