#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace velmo {

// Replaces the file at `path` with `bytes` so that the file is either the old one or the new
// one, never a mix: the bytes go to a temporary file beside the target, are flushed to disk,
// and the temporary file is renamed over the target. A symbolic link is followed, so the link
// stays and its target is replaced; an existing target's permissions carry over. On failure the
// temporary file is removed, the target is left as it was, and std::system_error is thrown.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Gives each piece of a file's contents, in order.
using ByteSink = std::function<void(std::string_view)>;

// As above, with the contents produced piece by piece into the sink (buffered), so that a large
// file need not be held in memory. An exception of `produce` leaves the target as it was.
void WriteFileAtomically(const std::filesystem::path& path,
                         const std::function<void(const ByteSink&)>& produce);

}  // namespace velmo
