// Any bytes as the stored fields of add-on sessions, as the --list-connections report reads them
// back: the report must not crash, and every line it gives must be valid UTF-8.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tamsel/core/utf8.hpp"
#include "tamsel/desktop/app/connections_report.hpp"

namespace {

using namespace tamsel;

// Reads the input front to back; past its end every read gives zeros and empty texts.
class Reader {
public:
    explicit Reader(std::string_view input) : m_input(input) {}
    bool empty() const { return m_input.empty(); }
    std::uint8_t byte() {
        if (m_input.empty()) return 0;
        const auto value = static_cast<std::uint8_t>(m_input.front());
        m_input.remove_prefix(1);
        return value;
    }
    std::uint64_t u64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = value << 8 | byte();
        return value;
    }
    // A text up to the next NUL byte.
    std::string text() {
        const std::size_t end = std::min(m_input.find('\0'), m_input.size());
        std::string out(m_input.substr(0, end));
        m_input.remove_prefix(std::min(end + 1, m_input.size()));
        return out;
    }

private:
    std::string_view m_input;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::uint64_t now = in.u64();
    const bool include_safari = (in.byte() & 1) != 0;
    std::vector<store::ExtensionSession> sessions;
    while (!in.empty() && sessions.size() < 64) {
        store::ExtensionSession session;
        const std::uint8_t flags = in.byte();
        session.browser_family = static_cast<store::BrowserFamily>(flags % 3);
        session.enforcing = (flags & 4) != 0;
        session.browser_name = in.text();
        session.extension_version = in.text();
        if ((flags & 8) != 0) session.browser_id = in.text();
        session.paired_at = in.u64();
        session.last_heartbeat_at = in.u64();
        if ((flags & 16) != 0) session.revoked_at = in.u64();
        sessions.push_back(std::move(session));
    }
    const std::vector<std::string> lines = desktop::report_lines(sessions, now, include_safari);
    if (lines.empty()) __builtin_trap();
    for (const std::string& line : lines) {
        if (!core::is_valid_utf8(line)) __builtin_trap();
        for (std::size_t at = 0; at < line.size();) {
            const core::DecodedScalar scalar = core::decode_utf8(line, at);
            if (core::is_control(scalar.value)) __builtin_trap();
            at += scalar.length;
        }
    }
    return 0;
}
