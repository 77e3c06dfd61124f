#pragma once

// A program run as a child process from an argument vector, never through a shell: the
// arguments reach it exactly as given, whatever characters they hold. Its standard output and
// error go to files; its standard input is empty.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo {

class ChildProcess {
public:
    // Starts `program` with `args` (UTF-8, without the program's name). Throws
    // std::runtime_error when it cannot be started.
    static std::unique_ptr<ChildProcess> Start(const std::filesystem::path& program,
                                               const std::vector<std::string>& args,
                                               const std::filesystem::path& outFile,
                                               const std::filesystem::path& errFile);
    virtual ~ChildProcess() = default;

    // The exit status once the child has ended (without waiting); nothing while it runs. A
    // child ended by a signal gives 128 + the signal's number.
    virtual std::optional<int> Poll() = 0;
    // Waits for the end and gives the exit status.
    virtual int Wait() = 0;
};

}  // namespace velmo
