#include "tamsel/platform/ids.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "tamsel/core/escape.hpp"

namespace tamsel::platform {

namespace {

class RandomIdSource final : public IdSource {
public:
    explicit RandomIdSource(std::shared_ptr<RandomSource> random) : m_random(std::move(random)) {}

    std::string next_id() override {
        std::array<std::byte, 16> bytes{};
        if (!m_random->fill(bytes).has_value()) std::abort();
        return core::hex_encoded(bytes);
    }

private:
    std::shared_ptr<RandomSource> m_random;
};

}  // namespace

std::shared_ptr<IdSource> random_id_source(std::shared_ptr<RandomSource> random) {
    return std::make_shared<RandomIdSource>(std::move(random));
}

}  // namespace tamsel::platform
