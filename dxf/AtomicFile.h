#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmo::dxf {

// Replaces the file at `path` with `bytes` so that the file is either the old one or the new
// one, never a mix: the bytes go to the temporary file TemporaryPathOf(target) beside the
// target, are flushed to disk, and the temporary file is renamed over the target. A symbolic
// link is followed, so the link stays and its target is replaced; an existing target's
// permissions carry over. On failure the temporary file is removed, the target is left as it
// was, and std::system_error is thrown, its text naming the step that failed.
//
// The temporary file is locked while it is written. A temporary file of the same target left
// by a save that was killed is removed first, unless another save holds its lock (then the
// save fails). SIGINT, SIGTERM and SIGHUP that arrive during the save remove the temporary
// files before the process ends as the signal asks (only where the signal's default action
// stands, so a program's own handlers and ignored signals are left alone).
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Gives each piece of a file's contents, in order.
using ByteSink = std::function<void(std::string_view)>;

struct AtomicWriteResult {
    // Empty when the old file was kept as the backup or none was asked for; otherwise what went
    // wrong with the backup. The new file stands either way.
    std::string backupProblem;
};

// As above, with the contents produced piece by piece into the sink (buffered), so that a large
// file need not be held in memory. An exception of `produce` leaves the target as it was.
//
// With a `backup` path, an existing target is kept there (replacing an older backup) before the
// new file takes its place: the target is linked (or copied) to TemporaryPathOf(backup), which
// is renamed over the backup, then the new file is renamed over the target. The target is
// never missing, and no step loses the old file: a failure before the last rename leaves the
// target as it was (and perhaps the backup as a copy of it). A backup that cannot be made does
// not stop the save; the result says what happened. No backup is made of a missing target or
// when `backup` names the target itself.
AtomicWriteResult WriteFileAtomically(const std::filesystem::path& path,
                                      const std::function<void(const ByteSink&)>& produce,
                                      const std::filesystem::path& backup = {});

// The temporary file a save of `path` writes first: the same name with ".velmo-tmp" added,
// in the same folder.
std::filesystem::path TemporaryPathOf(const std::filesystem::path& path);

// The backup kept of a replaced file: the same name with the extension ".bak".
std::filesystem::path BackupPathOf(const std::filesystem::path& path);

}  // namespace velmo::dxf
