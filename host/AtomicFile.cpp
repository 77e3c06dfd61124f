/*
 * Streams a file's new contents through a one-mebibyte buffer into a freshly named temporary file,
 * then swaps that file into place. The platform differences sit in two sets of small helpers with
 * the same signatures, so the writing function below is shared by Windows and POSIX. It relies on
 * their order: write, copy permissions, flush, close, rename, and last sync the folder. The
 * temporary file lies in the target's own folder because a rename replaces a file in one step only
 * within one file system.
 */
#include "host/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmo {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A short name, so that the temporary file fits wherever the target's name fits.
std::string TemporaryName() {
    static std::mt19937 generator{std::random_device{}()};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = ".velmo-";
    for (int i = 0; i < 12; ++i) {
        name += kHex[generator() % 16];
    }
    return name + ".tmp";
}

#ifdef _WIN32

int OpenNew(const fs::path& path) {
    // Exclusive creation fails with EEXIST when the name is taken, which the caller's retry loop
    // depends on; binary mode stops line feeds from being expanded.
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // _write takes an unsigned int count and returns an int, so a large buffer goes out in
        // pieces of at most 1 MiB.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int written = _write(fd, bytes.data(), chunk);
        if (written < 0) {
            ThrowErrno(errno, "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Flush(int fd) {
    if (_commit(fd) != 0) {
        ThrowErrno(errno, "flush");
    }
}

void CloseFile(int fd) {
    if (_close(fd) != 0) {
        ThrowErrno(errno, "close");
    }
}

void CloseQuietly(int fd) {
    _close(fd);
}

void KeepPermissions(int, const fs::path&) {}

void ReplaceFile(const fs::path& from, const fs::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "rename");
    }
}

void SyncFolder(const fs::path&) {}

#else

int OpenNew(const fs::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal arrived before anything was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void Flush(int fd) {
    if (::fsync(fd) != 0) {
        ThrowErrno(errno, "fsync");
    }
}

void CloseFile(int fd) {
    if (::close(fd) != 0) {
        ThrowErrno(errno, "close");
    }
}

void CloseQuietly(int fd) {
    ::close(fd);
}

void KeepPermissions(int fd, const fs::path& target) {
    struct stat old {};
    // When stat fails, as for a target that does not exist yet, the mode from creation (0666 less
    // the umask) stays; an existing 0640 target gives 0640.
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
        ThrowErrno(errno, "chmod");
    }
}

void ReplaceFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowErrno(errno, "rename");
    }
}

// Makes the rename itself durable; a folder that cannot be synced is no reason to fail.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

}  // namespace

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    WriteFileAtomically(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void WriteFileAtomically(const fs::path& path,
                         const std::function<void(const ByteSink&)>& produce) {
    // Renaming over a link would replace the link itself, so its final destination becomes the
    // target.
    const fs::path target = fs::is_symlink(path) ? fs::canonical(path) : path;
    fs::path folder = target.parent_path();
    // A bare file name such as "a.dxf" has no parent path.
    if (folder.empty()) {
        folder = ".";
    }

    fs::path temporary;
    int fd = -1;
    // Only a name collision leads to another attempt; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / TemporaryName();
        fd = OpenNew(temporary);
        if (fd < 0 && errno != EEXIST) {
            ThrowErrno(errno, "create a temporary file");
        }
    }
    if (fd < 0) {
        ThrowErrno(EEXIST, "create a temporary file");
    }

    try {
        try {
            constexpr std::size_t kBufferSize = std::size_t{1} << 20;
            std::string buffer;
            buffer.reserve(kBufferSize);
            produce([&](std::string_view piece) {
                // Buffered bytes go out first, which keeps the pieces in order: with 1,000,000
                // bytes held, a piece of 100,000 would exceed 1,048,576, so the buffer is written
                // and the piece starts a new one.
                if (buffer.size() + piece.size() > kBufferSize) {
                    WriteAll(fd, buffer);
                    buffer.clear();
                }
                // The buffer is empty here, so a piece this large can skip it without overtaking
                // earlier bytes.
                if (piece.size() >= kBufferSize) {
                    WriteAll(fd, piece);
                } else {
                    buffer.append(piece);
                }
            });
            WriteAll(fd, buffer);
            // Set before the flush, so that the flush comes after the last change to the file.
            KeepPermissions(fd, target);
            Flush(fd);
        } catch (...) {
            // Only failures before CloseFile come through here, so the descriptor is not closed a
            // second time when CloseFile itself fails.
            CloseQuietly(fd);
            throw;
        }
        CloseFile(fd);
        ReplaceFile(temporary, target);
    } catch (...) {
        std::error_code ignored;
        // The error_code overload does not throw on a failed removal, so the original exception is
        // the one that reaches the caller.
        fs::remove(temporary, ignored);
        throw;
    }
    SyncFolder(folder);
}

}  // namespace velmo
