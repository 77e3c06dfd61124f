// libFuzzer target of the DXF reader: see CheckDxfBytes.

#include "fuzz/DxfChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Passes the bytes on with their length, so embedded zeros survive, and aborts on a reported
// failure so that libFuzzer saves the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        velmo::dxf::fuzz::CheckDxfBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
