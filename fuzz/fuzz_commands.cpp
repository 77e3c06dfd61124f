// libFuzzer target of the commands: see CheckCommandBytes.

#include "fuzz/CommandChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Turns a failure message from the check into an abort, which libFuzzer treats as a crash and
// saves the input for.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure = velmo::fuzz::CheckCommandBytes(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
