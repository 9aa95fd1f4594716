#pragma once
// The settable clock under the name the tests of every component use for it.

#include "tamsel/platform/fixed_clock.hpp"

namespace tamsel::platform::testing {

using FakeClock = platform::FixedClock;
using platform::civil_time_at;

}  // namespace tamsel::platform::testing
