#include "cli/SafeText.h"
#include "cli/Velmo.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#define VELMO_ISATTY _isatty
#else
#include <unistd.h>
#define VELMO_ISATTY isatty
#endif

int main(int argc, char** argv) {
#ifdef SIGPIPE
    // A reader that stops early makes a write fail instead of ending the process mid-save.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        // On a terminal, control characters from a drawing are shown, not obeyed.
        velmo::ControlEscapingBuffer outShown(std::cout.rdbuf());
        velmo::ControlEscapingBuffer errShown(std::cerr.rdbuf());
        std::ostream out(VELMO_ISATTY(1) ? &outShown : std::cout.rdbuf());
        std::ostream err(VELMO_ISATTY(2) ? &errShown : std::cerr.rdbuf());
        const int status = velmo::RunVelmo(args, out, err);
        out.flush();
        return status;
    } catch (...) {
        std::fputs("velmo: an unexpected error ended the command\n", stderr);
        return velmo::kExitFailed;
    }
}
