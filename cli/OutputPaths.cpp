/*
 * Checks each path a command wants to write against the files it reads and the outputs accepted so
 * far, throwing OutputPathError at the first problem. AddDrawingTarget and AddOutput both look for
 * a clash first and for the kind of file second, and add a path to outputs_ only after that, so
 * each accepted path limits the calls that follow. A drawing's target can bring a second entry,
 * its backup, which is compared by name alone.
 */
#include "cli/OutputPaths.h"

#include "dxf/AtomicFile.h"

#include <system_error>

namespace velmo {

namespace {

namespace fs = std::filesystem;

constexpr int kRefused = 2;
constexpr int kNotAFile = 1;

// Copies the UTF-8 bytes one by one, because u8string holds char8_t; path.string() would give the
// ANSI code page on Windows.
std::string Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

const char* KindName(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::character:
        case fs::file_type::block:
            return "a device";
        case fs::file_type::fifo:
            return "a named pipe";
        case fs::file_type::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

// True only when owner, group and others all lack the write bit: mode 0444 is read-only, 0464 is
// not. A path that cannot be examined counts as writable here.
bool IsReadOnly(const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    return !ec && (perms & (fs::perms::owner_write | fs::perms::group_write |
                            fs::perms::others_write)) == fs::perms::none;
}

}  // namespace

// equivalent also catches two hard links to one file, but answers false when a file is missing;
// the comparison by name then decides.
bool IsSameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) || IsSameName(a, b);
}

// weakly_canonical resolves the part of a path that exists and tidies the rest as text, so a file
// not yet created can be compared. An error on either side counts as different names.
bool IsSameName(const fs::path& a, const fs::path& b) {
    std::error_code ecA;
    std::error_code ecB;
    const fs::path whereA = fs::weakly_canonical(a, ecA);
    const fs::path whereB = fs::weakly_canonical(b, ecB);
    return !ecA && !ecB && whereA == whereB;
}

void OutputPaths::CheckKind(const PathUse& written) {
    std::error_code ec;
    const fs::file_status status = fs::status(written.path, ec);
    // Tested before ec, because a missing file can set ec as well and a new output must pass.
    // status follows links, so a link to a regular file passes too.
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::regular) {
        return;
    }
    const std::string name = written.role + " " + Text(written.path);
    if (ec) {
        throw OutputPathError(name + ": cannot examine it: " + ec.message(), kNotAFile);
    }
    throw OutputPathError(
        name + " is " + KindName(status.type()) + ", not a file: velmo writes only regular files",
        kNotAFile);
}

void OutputPaths::CheckNotInputOrOutput(const PathUse& written, bool replacesDrawing) {
    for (const PathUse& input : inputs_) {
        // An in-place save writes the drawing it read, so that one input is passed over, found by
        // its role text: the caller must list the drawing under kDrawingRole. The settings file
        // and the script still clash.
        if (replacesDrawing && input.role == kDrawingRole) {
            continue;
        }
        if (IsSameFile(written.path, input.path)) {
            throw OutputPathError(written.role + " " + Text(written.path) + " is " + input.role +
                                      ", which this command reads",
                                  kRefused);
        }
    }
    for (const PathUse& output : outputs_) {
        if (IsSameFile(written.path, output.path)) {
            throw OutputPathError(written.role + " " + Text(written.path) + " is also " +
                                      output.role + ": each file can be written once",
                                  kRefused);
        }
    }
}

void OutputPaths::AddDrawingTarget(const fs::path& drawing, const fs::path& output, bool inPlace,
                                   bool force) {
    const PathUse target{inPlace ? drawing : output, inPlace ? "--in-place" : "-o"};
    // Comes before the general check so that the message can point to --in-place.
    if (!inPlace && IsSameFile(output, drawing)) {
        throw OutputPathError(
            "-o " + Text(output) + " is the drawing itself; use --in-place to overwrite it",
            kRefused);
    }
    CheckNotInputOrOutput(target, inPlace);
    CheckKind(target);

    std::error_code ec;
    const bool exists = fs::exists(target.path, ec);
    const fs::path backup = dxf::BackupPathOf(target.path);
    if (inPlace && IsSameName(backup, target.path)) {
        throw OutputPathError(Text(drawing) +
                                  " has the name of its own backup, so the old drawing could "
                                  "not be kept: save it with -o to another name",
                              kRefused);
    }
    if (inPlace && !force && IsReadOnly(drawing)) {
        throw OutputPathError(Text(drawing) + " is read-only; add --force to replace it anyway",
                              kRefused);
    }
    // Listed before the backup is examined, so the early return below still leaves the target
    // recorded. That return also takes a target that is its own backup, which the loop over
    // outputs_ would otherwise refuse as a clash with itself.
    outputs_.push_back(target);
    // A backup replaces the name it has, not the file behind it: a backup that is a second link
    // to the drawing (left by a save that was killed) takes nothing from the drawing.
    if (!exists || IsSameName(backup, target.path)) {
        return;
    }
    // The role completes later messages: a --csv with this path is told that it is also the backup
    // of the target.
    const PathUse kept{backup, "the backup of " + Text(target.path)};
    for (const PathUse& input : inputs_) {
        if (IsSameName(backup, input.path)) {
            throw OutputPathError(
                "saving " + Text(target.path) + " would keep its old version as " + Text(backup) +
                    ", which is " + input.role + ": write to another file, or rename " +
                    Text(backup) + " first",
                kRefused);
        }
    }
    for (const PathUse& output : outputs_) {
        if (IsSameName(backup, output.path)) {
            throw OutputPathError(Text(backup) + " is the backup of " + Text(target.path) +
                                      " and also " + output.role +
                                      ": each file can be written once",
                                  kRefused);
        }
    }
    CheckKind(kept);
    outputs_.push_back(kept);
}

void OutputPaths::AddOutput(const fs::path& path, const std::string& role) {
    const PathUse written{path, role};
    // False makes the drawing count as an input here, even in a run that saves in place. Checking
    // for a clash first means that a path with both problems ends with status 2, not 1.
    CheckNotInputOrOutput(written, false);
    CheckKind(written);
    outputs_.push_back(written);
}

}  // namespace velmo
