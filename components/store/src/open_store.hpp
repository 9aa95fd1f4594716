#pragma once
// The open sequence with its waits as parameters, so that tests need not sit through 30 seconds.

#include "tamsel/store/store.hpp"

#include <chrono>

namespace tamsel::store::detail {

struct OpenTimings {
    std::chrono::milliseconds checkout_wait{30'000};
    std::chrono::milliseconds retry_pause{100};
};

Result<std::shared_ptr<ConnectionPool>, StoreError> open_store(std::string_view path, const StoreOptions& options,
                                                               const OpenTimings& timings);

}  // namespace tamsel::store::detail
