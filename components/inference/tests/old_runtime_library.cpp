// A stand-in for an ONNX Runtime too old for this program's headers: it has the entry point and a
// version, but offers no API of the version asked for.

#include <onnxruntime_c_api.h>

#include <cstdint>

namespace {

const OrtApi* ORT_API_CALL no_api(std::uint32_t /*version*/) NO_EXCEPTION { return nullptr; }
const char* ORT_API_CALL old_version() NO_EXCEPTION { return "1.2.0"; }

const OrtApiBase base{no_api, old_version};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrtApiBase* OrtGetApiBase() { return &base; }
