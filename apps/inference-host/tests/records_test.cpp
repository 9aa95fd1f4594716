#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tamsel/inference_host/host.hpp"
#include "tamsel/observe/events.hpp"

namespace tamsel::inference_host {
namespace {

// In a child process: records set up, one event of another area (filtered out), then a thread that
// fails beyond recovery. Standard error must carry the panic record and nothing of the other area.
[[noreturn]] void records_then_panic() {
    install_host_records("run-9", observe::Level::info);
    observe::emit_observe_dropped(1, 2);
    std::thread([] { throw std::runtime_error("tensor arena corrupted"); }).join();
    std::abort();
}

TEST(HostRecordsDeathTest, APanicIsRecordedOnStandardErrorBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(records_then_panic(),
                 "^\\{\"v\":1,[^\n]*\"event\":\"helper\\.panic\"[^\n]*panic: tensor arena "
                 "corrupted[^\n]*\"run\":\"run-9\"[^\n]*\\}\n");
}

}  // namespace
}  // namespace tamsel::inference_host
