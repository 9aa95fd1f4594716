#pragma once
// A capture of the records that typed emitters produce, for tests of any component: while a
// CaptureSink lives it is the process-wide collector's consumer (admitting every level unless
// told otherwise) and records carry the ids of the scopes they are raised in; on destruction the
// previous subscriber comes back.
//
//     tamsel::observe::CaptureSink events;
//     store.open(...);
//     EXPECT_EQ(events.count("db.open_failed"), 1u);

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "tamsel/observe/facility.hpp"
#include "tamsel/observe/record.hpp"

namespace tamsel::observe {

class CaptureSink {
public:
    explicit CaptureSink(LevelFilter max = LevelFilter::trace);
    ~CaptureSink();
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    [[nodiscard]] std::vector<Record> records() const;
    [[nodiscard]] std::vector<Record> take();
    [[nodiscard]] std::size_t count(std::string_view event_id) const;
    // The last record of that event, if any.
    [[nodiscard]] std::optional<Record> last(std::string_view event_id) const;
    void clear();

private:
    struct Store;
    std::shared_ptr<Store> m_store;
    std::shared_ptr<Subscriber> m_previous;
};

}  // namespace tamsel::observe
