#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velmo {

// Exit statuses of the velmo command.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a drawing that cannot be read or written, a command error
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;  // Ctrl+C before the save (128 + SIGINT)

// Runs the velmo command with `args` (without the program name); what it prints goes to `out`
// once the files it writes are written, messages and errors to `err`. Gives the exit status;
// no exception leaves it.
int RunVelmo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmo
