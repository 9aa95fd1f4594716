#pragma once
// Generated ids (the store's decision, event, session, dataset and model ids): each one 32 lowercase
// hexadecimal characters from 16 fresh random bytes.

#include <memory>
#include <string>

#include "tamsel/platform/random.hpp"

namespace tamsel::platform {

// Called from any thread.
class IdSource {
public:
    virtual ~IdSource() = default;
    virtual std::string next_id() = 0;
};

// Ids from `random` (the OS's source unless a test passes its own). Aborts when the source fails: it
// does not once the OS pool is ready, and an id from a broken source must not be handed out.
std::shared_ptr<IdSource> random_id_source(std::shared_ptr<RandomSource> random = system_random());

}  // namespace tamsel::platform
