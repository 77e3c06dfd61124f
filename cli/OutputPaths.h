#pragma once

// The one rule for every file a command writes (the drawing, its backup, --csv): it is never a
// file the command reads (the drawing, the settings file, the script) nor another file it
// writes, and it is a regular file or does not exist yet. The checks run before anything is
// written, so a refused command leaves every file as it was.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo {

// A file a command may not write: the message names the file and what it is; the exit status
// is 2 for a command line that asks for it (a file that is read, or written twice), 1 for a
// file that cannot be one (a folder, a device, a pipe, a socket, a path that cannot be
// examined).
class OutputPathError : public std::runtime_error {
public:
    OutputPathError(const std::string& message, int exitStatus)
        : std::runtime_error(message), exitStatus_(exitStatus) {}
    int ExitStatus() const { return exitStatus_; }

private:
    int exitStatus_;
};

// A file and how a message names it ("the drawing", "the settings file", "--csv").
inline constexpr const char* kDrawingRole = "the drawing";
struct PathUse {
    std::filesystem::path path;
    std::string role;
};

// Whether two paths name the same file: the same file where both exist, else the same place.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// True when a and b name the same place once links and dots are resolved, whether or not a file
// is there; two hard links to one file have different names.
bool IsSameName(const std::filesystem::path& a, const std::filesystem::path& b);

// The files one run reads and, as they are named, the files it will write.
class OutputPaths {
public:
    explicit OutputPaths(std::vector<PathUse> inputs) : inputs_(std::move(inputs)) {}

    // Where the drawing is saved: `drawing` itself with `inPlace` (refused when it is read-only,
    // unless `force`, and when its name is its backup's name), else the path of -o. An existing
    // target's backup (BackupPathOf) is checked as a written file too.
    void AddDrawingTarget(const std::filesystem::path& drawing, const std::filesystem::path& output,
                          bool inPlace, bool force);

    // Another file the run writes, such as --csv.
    void AddOutput(const std::filesystem::path& path, const std::string& role);

    const std::vector<PathUse>& Outputs() const { return outputs_; }

private:
    void CheckNotInputOrOutput(const PathUse& written, bool replacesDrawing);
    static void CheckKind(const PathUse& written);

    std::vector<PathUse> inputs_;
    std::vector<PathUse> outputs_;
};

}  // namespace velmo
