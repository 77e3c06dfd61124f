#pragma once

// velmo batch: one command of velmo over many drawings, each in a process of its own (velmo run
// again from an argument vector, never through a shell), several at a time. One drawing's
// failure does not stop the others; the summary names every drawing that failed.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace velmo {

// What batch needs to know of velmo's commands.
struct BatchCommands {
    // True for a command batch may run over drawings.
    std::function<bool(const std::string& command)> runs;
    // True when `option` of `command` takes a value (false for a flag, and for an unknown one).
    std::function<bool(const std::string& command, const std::string& option)> takesValue;
};

// True when the standard error is a terminal, where a progress bar can redraw itself.
bool ErrorIsTerminal();

// Runs `args` (after "batch"): COMMAND [options] DRAWING… --out-dir DIR [--jobs N]
// [--at-each-region --layer NAME] [--format svg|png|pdf]. `program` is velmo itself. Progress
// goes to `err` (a bar when `terminal`), the summary to `out`. Gives the exit status: 0 when
// every drawing was done or skipped, 1 when one failed, 2 for a usage error.
int RunBatch(const std::vector<std::string>& args, const BatchCommands& commands,
             const std::filesystem::path& program, bool terminal, std::ostream& out,
             std::ostream& err);

}  // namespace velmo
