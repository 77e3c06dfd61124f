#include "cli/Interrupt.h"
#include "cli/SafeText.h"
#include "cli/TerminalProgress.h"
#include "cli/Velmo.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "host/WideText.h"

#include <io.h>
#include <windows.h>
#define VELMO_ISATTY _isatty
#else
#include <unistd.h>
#define VELMO_ISATTY isatty
#endif

namespace {

#ifdef _WIN32
// The arguments as UTF-8, from the wide command line: the narrow argv holds them in the ANSI code
// page, which loses every character it lacks.
std::vector<std::string> Utf8Arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        throw std::runtime_error("cannot read the command line");
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(velmo::Utf8FromWide(wide[i]));
    }
    LocalFree(wide);
    return args;
}
#endif

// The command: its status once everything it wrote is out.
int RunMain([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef SIGPIPE
    // A reader that stops early makes a write fail instead of ending the process mid-save.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    velmo::InterruptEndsCommand();
    try {
#ifdef _WIN32
        // Everything the command prints is UTF-8; the console shows it as such.
        SetConsoleOutputCP(CP_UTF8);
        const std::vector<std::string> args = Utf8Arguments();
#else
        const std::vector<std::string> args(argv + 1, argv + argc);
#endif
        // On a terminal, control characters from a drawing are shown, not obeyed.
        velmo::ControlEscapingBuffer outShown(std::cout.rdbuf());
        velmo::ControlEscapingBuffer errShown(std::cerr.rdbuf());
        std::ostream out(VELMO_ISATTY(1) ? &outShown : std::cout.rdbuf());
        std::ostream err(VELMO_ISATTY(2) ? &errShown : std::cerr.rdbuf());
        // Long steps show how far they are where someone watches.
        velmo::TerminalProgress progress;
        if (VELMO_ISATTY(2)) {
            velmo::SetCurrentProgress(&progress);
        }
        const int status = velmo::RunVelmo(args, out, err);
        out.flush();
        err.flush();
        return status;
    } catch (...) {
        std::fputs("velmo: an unexpected error ended the command\n", stderr);
        return velmo::kExitFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int status = RunMain(argc, argv);
    // The command has saved and closed its files. What is left is the last drawing, which the
    // shared application handle keeps to the end: the process frees it at once, where taking it
    // apart object by object costs as much as a large command's own work.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}
