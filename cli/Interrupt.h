#pragma once

namespace velmo {

// Ctrl+C (SIGINT; on Windows also Ctrl+Break) while a command works ends the process at once
// with kExitInterrupted and a line on stderr: the drawing is only read until the save, so
// nothing is left half written.
void InterruptEndsCommand();

// From here on Ctrl+C has its default action again, so that a save in progress removes its
// temporary files before the signal ends the process (see dxf/AtomicFile.h).
void InterruptEndsSave();

}  // namespace velmo
