#include "tamsel/platform/ids.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <utility>

namespace tamsel::platform {

namespace {

class RandomIdSource final : public IdSource {
public:
    explicit RandomIdSource(std::shared_ptr<RandomSource> random) : m_random(std::move(random)) {}

    std::string next_id() override {
        std::array<std::byte, 16> bytes{};
        if (!m_random->fill(bytes).has_value()) std::abort();
        static constexpr char k_digits[] = "0123456789abcdef";
        std::string id;
        id.reserve(2 * bytes.size());
        for (const std::byte b : bytes) {
            const auto value = static_cast<unsigned>(b);
            id += k_digits[value >> 4];
            id += k_digits[value & 0xf];
        }
        return id;
    }

private:
    std::shared_ptr<RandomSource> m_random;
};

}  // namespace

std::shared_ptr<IdSource> random_id_source(std::shared_ptr<RandomSource> random) {
    return std::make_shared<RandomIdSource>(std::move(random));
}

}  // namespace tamsel::platform
