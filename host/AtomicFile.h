#pragma once

#include <filesystem>
#include <string_view>

namespace velmo {

// Replaces the file at `path` with `bytes` so that the file is either the old one or the new
// one, never a mix: the bytes go to a temporary file beside the target, are flushed to disk,
// and the temporary file is renamed over the target. A symbolic link is followed, so the link
// stays and its target is replaced; an existing target's permissions carry over. On failure the
// temporary file is removed, the target is left as it was, and std::system_error is thrown.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmo
