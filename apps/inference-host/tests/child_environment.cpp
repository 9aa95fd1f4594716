// The host programs these tests start load ONNX Runtime, whose process-wide state a leak checker
// would report at their exit (changing their exit code) in sanitizer builds; leaks of our own code
// in them are still reported, and nothing is added to what they write on standard error.

#include <stdlib.h>

#include <string>

#include "tamsel_build_paths.hpp"

namespace {

const bool g_suppressions_set = [] {
    ::setenv("LSAN_OPTIONS", (std::string("print_suppressions=0:suppressions=") + TAMSEL_LSAN_SUPPRESSIONS).c_str(), 0);
    return true;
}();

}  // namespace
