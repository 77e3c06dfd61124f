#include "cli/Interrupt.h"

#include "cli/Velmo.h"

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace velmo {
namespace {

constexpr char kMessage[] = "\nvelmo: interrupted; nothing was saved\n";

// Only what a signal handler may do: write the message and end the process.
extern "C" void EndInterrupted(int) {
#ifdef _WIN32
    [[maybe_unused]] const int written = _write(2, kMessage, sizeof kMessage - 1);
#else
    [[maybe_unused]] const ssize_t written = ::write(2, kMessage, sizeof kMessage - 1);
#endif
    std::_Exit(kExitInterrupted);
}

}  // namespace

void InterruptEndsCommand() {
    std::signal(SIGINT, EndInterrupted);
#ifdef SIGBREAK
    std::signal(SIGBREAK, EndInterrupted);
#endif
}

void InterruptEndsSave() {
    std::signal(SIGINT, SIG_DFL);
#ifdef SIGBREAK
    std::signal(SIGBREAK, SIG_DFL);
#endif
}

}  // namespace velmo
