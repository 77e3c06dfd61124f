#include "dxf/AtomicFile.h"

#include "base/Cores.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmo::dxf {

namespace {

namespace fs = std::filesystem;

std::string Name(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

[[noreturn]] void ThrowErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// The temporary files of the save in progress, for the signal handler: a slot's path is
// written before its flag is set, and the flag is cleared before the slot is written again.
constexpr std::size_t kSlotLength = 4096;
constexpr int kSlots = 2;
fs::path::value_type g_slotPaths[kSlots][kSlotLength];
volatile std::sig_atomic_t g_slotUsed[kSlots];

void UnlinkNative(const fs::path::value_type* path) {
#ifdef _WIN32
    _wunlink(path);
#else
    ::unlink(path);
#endif
}

// Removes the temporary files, then lets the signal end the process as it would have.
void RemoveTemporariesAndEnd(int signal) {
    for (int i = 0; i < kSlots; ++i) {
        if (g_slotUsed[i] != 0) {
            UnlinkNative(g_slotPaths[i]);
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A temporary file that the signal handler removes while this object lives.
class PendingFile {
public:
    explicit PendingFile(const fs::path& path) {
        const fs::path::string_type& native = path.native();
        for (int i = 0; i < kSlots && native.size() < kSlotLength; ++i) {
            if (g_slotUsed[i] == 0) {
                std::copy(native.begin(), native.end(), g_slotPaths[i]);
                g_slotPaths[i][native.size()] = 0;
                std::atomic_signal_fence(std::memory_order_seq_cst);
                g_slotUsed[i] = 1;
                slot_ = i;
                break;
            }
        }
    }
    ~PendingFile() {
        if (slot_ >= 0) {
            g_slotUsed[slot_] = 0;
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

private:
    int slot_ = -1;
};

// Sends SIGINT, SIGTERM and SIGHUP to RemoveTemporariesAndEnd while this object lives, where
// the signal's default action stands.
class SignalCleanup {
public:
    SignalCleanup() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
#ifdef _WIN32
            const auto old = std::signal(kSignals[i], RemoveTemporariesAndEnd);
            installed_[i] = old == SIG_DFL;
            if (!installed_[i] && old != SIG_ERR) {
                std::signal(kSignals[i], old);
            }
#else
            struct sigaction old {};
            if (::sigaction(kSignals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
                (old.sa_flags & SA_SIGINFO) != 0) {
                continue;
            }
            struct sigaction action {};
            action.sa_handler = RemoveTemporariesAndEnd;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND;
            installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
#endif
        }
    }
    ~SignalCleanup() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            if (installed_[i]) {
                std::signal(kSignals[i], SIG_DFL);
            }
        }
    }
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
#ifdef _WIN32
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif
    bool installed_[std::size(kSignals)] = {};
};

// Holds SIGINT, SIGTERM and SIGHUP back while this object lives, so that no temporary file is
// made without being registered for removal.
class HeldSignals {
public:
#ifdef _WIN32
    // Windows has no signal masks; the user-provided constructor keeps the unused object quiet.
    HeldSignals() {}
#else
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        ::pthread_sigmask(SIG_BLOCK, &held, &old_);
    }
    ~HeldSignals() {
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_{};
#endif
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

#ifdef _WIN32

// An open file cannot be removed on Windows, so a temporary file that another save still
// writes refuses to go.
void RemoveStale(const fs::path& temporary) {
    if (_wunlink(temporary.c_str()) != 0 && errno != ENOENT) {
        ThrowErrno(errno == EACCES ? EBUSY : errno,
                   Name(temporary) + " is in use by another save, or cannot be removed");
    }
}

int CreateTemporary(const fs::path& temporary) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = _wopen(temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            ThrowErrno(errno, "cannot create " + Name(temporary));
        }
        RemoveStale(temporary);
    }
    ThrowErrno(EEXIST, "cannot create " + Name(temporary));
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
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

// MoveOver carries the old file's attributes and security over.
void KeepPermissions(int, const fs::path&) {}

// An existing target is replaced by ReplaceFileW, which keeps its attributes, access rights and
// creation time, as a save in place should. Where that fails (no target yet, a file system
// without its support) MoveFileExW renames, returning only once the rename is on disk. A
// ReplaceFileW that fails after removing the target leaves `from` under its name, so the rename
// still completes the save.
void MoveOver(const fs::path& from, const fs::path& to) {
    // A folder in the way stays: ReplaceFileW would take it for a file to replace.
    const DWORD existing = GetFileAttributesW(to.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw std::system_error(ERROR_ACCESS_DENIED, std::system_category(),
                                "cannot rename " + Name(from) + " to " + Name(to) + ", a folder");
    }
    if (::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                       nullptr)) {
        return;
    }
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot rename " + Name(from) + " to " + Name(to));
    }
}

void SyncFolder(const fs::path&) {}

#else

// False only when another process holds the lock; a file system without locks counts as free.
bool Lock(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

bool IsFileAt(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes the temporary file of an earlier save that was killed. A file whose lock another
// save holds stays, and so does anything that is not a regular file.
void RemoveStale(const fs::path& temporary) {
    struct stat status {};
    if (::lstat(temporary.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return;
        }
        ThrowErrno(errno, "cannot examine " + Name(temporary));
    }
    if (!S_ISREG(status.st_mode)) {
        ThrowErrno(EEXIST, Name(temporary) + " is in the way and is not a file a save left");
    }
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return;
        }
        ThrowErrno(errno, "cannot open " + Name(temporary));
    }
    if (!Lock(fd)) {
        ::close(fd);
        ThrowErrno(EBUSY, Name(temporary) + " is in use by another save of the same file");
    }
    if (IsFileAt(fd, temporary) && ::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        ::close(fd);
        ThrowErrno(error, "cannot remove " + Name(temporary) + " left by an earlier save");
    }
    ::close(fd);
}

// Creates the temporary file and takes its lock, removing a stale one first.
int CreateTemporary(const fs::path& temporary) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST) {
                ThrowErrno(errno, "cannot create " + Name(temporary));
            }
            RemoveStale(temporary);
            continue;
        }
        // Another run may have taken the new file for a stale one in the moment before the lock.
        if (Lock(fd) && IsFileAt(fd, temporary)) {
            return fd;
        }
        ::close(fd);
    }
    ThrowErrno(EEXIST, "cannot create " + Name(temporary));
}

void WriteAll(int fd, std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno, "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk starts on what was written while the next piece is made, so that the flush at
    // the end waits for the last pieces only (a 30 MB drawing waited some 30 ms for all of
    // them). Only a start: a failure shows in the flush.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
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
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0) {
        ThrowErrno(errno, "chmod");
    }
}

void MoveOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        ThrowErrno(errno, "cannot rename " + Name(from) + " to " + Name(to));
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

// Writes the contents of a file piece by piece, each piece on a thread of its own while the
// next one is filled (when the process may use more than one core and a thread is to be had;
// otherwise at once). A failed write comes out of the next Fill or of Finish; the thread is
// done with the file when the writer goes.
class PieceWriter {
public:
    explicit PieceWriter(int fd) : fd_(fd) {
        for (std::string& buffer : buffers_) {
            buffer.reserve(2 * kBufferSize);
        }
        if (base::UsableCores() > 1) {
            try {
                // The thread holds the signals back, so that they reach the calling one.
                const HeldSignals held;
                thread_ = std::thread([this] { WritePieces(); });
            } catch (const std::system_error&) {
                // Written at once, then.
            }
        }
    }

    ~PieceWriter() {
        if (thread_.joinable()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
    }

    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Adds `piece` to the file's contents (a copy: the caller may change it once this returns).
    void Fill(std::string_view piece) {
        if (!filling_->empty() && filling_->size() + piece.size() > kBufferSize) {
            Hand();
        }
        filling_->append(piece);
        if (filling_->size() >= kBufferSize) {
            Hand();
        }
    }

    // Writes what is left and waits until everything is written.
    void Finish() {
        Hand();
        Hand({});
    }

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    // Hands the buffer being filled on, and then fills the other one.
    void Hand() {
        Hand(*filling_);
        filling_ = filling_ == &buffers_[0] ? &buffers_[1] : &buffers_[0];
        filling_->clear();
    }

    // Waits until the piece handed on before is written, then hands `bytes` on (which stay
    // untouched until the next hand); nothing to hand waits only.
    void Hand(std::string_view bytes) {
        if (!thread_.joinable()) {
            WriteAll(fd_, bytes);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        if (failure_) {
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
        if (!bytes.empty()) {
            piece_ = bytes;
            pending_ = true;
            lock.unlock();
            changed_.notify_all();
        }
    }

    void WritePieces() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return pending_ || stop_; });
            if (!pending_) {
                return;
            }
            const std::string_view piece = piece_;
            lock.unlock();
            std::exception_ptr failure;
            try {
                WriteAll(fd_, piece);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = failure;
            pending_ = false;
            changed_.notify_all();
        }
    }

    const int fd_;
    std::string buffers_[2];
    std::string* filling_ = &buffers_[0];
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string_view piece_;  // handed on, being written while pending_
    bool pending_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
};

void RemoveQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Gives the file at `from` a second name `to` (a copy where links are not possible).
void LinkOrCopy(const fs::path& from, const fs::path& to) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::error_code ec;
        fs::create_hard_link(from, to, ec);
        if (!ec) {
            return;
        }
        if (ec != std::errc::file_exists) {
            break;
        }
        RemoveStale(to);
    }
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::none, ec);
    if (ec) {
        throw std::system_error(ec, "cannot copy it to " + Name(to));
    }
}

// Keeps the target at `backup`; gives what went wrong, or nothing.
std::string KeepBackup(const fs::path& target, const fs::path& backup, bool& kept) {
    const fs::path temporary = TemporaryPathOf(backup);
    const std::string failed =
        "the old " + Name(target) + " could not be kept as " + Name(backup) + ": ";
    std::optional<PendingFile> pending;
    try {
        const HeldSignals held;
        LinkOrCopy(target, temporary);
        pending.emplace(temporary);
    } catch (const std::system_error& e) {
        return failed + e.what() + "; " + Name(backup) + " is unchanged";
    }
    try {
        MoveOver(temporary, backup);
    } catch (const std::system_error& e) {
        RemoveQuietly(temporary);
        return failed + e.what() + "; " + Name(backup) + " is unchanged";
    }
    kept = true;
    return {};
}

bool IsSameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

fs::path TemporaryPathOf(const fs::path& path) {
    fs::path temporary = path;
    temporary += ".velmo-tmp";
    return temporary;
}

fs::path BackupPathOf(const fs::path& path) {
    fs::path backup = path;
    backup.replace_extension(".bak");
    return backup;
}

void WriteFileAtomically(const fs::path& path, std::string_view bytes) {
    WriteFileAtomically(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

AtomicWriteResult WriteFileAtomically(const fs::path& path,
                                      const std::function<void(const ByteSink&)>& produce,
                                      const fs::path& backup) {
    const fs::path target = fs::is_symlink(path) ? fs::canonical(path) : path;
    fs::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const fs::path temporary = TemporaryPathOf(target);

    const SignalCleanup cleanup;
    std::optional<PendingFile> pending;
    int fd = -1;
    {
        const HeldSignals held;
        fd = CreateTemporary(temporary);
        pending.emplace(temporary);
    }
    try {
        try {
            {
                PieceWriter writer(fd);
                produce([&writer](std::string_view piece) { writer.Fill(piece); });
                writer.Finish();
            }
            KeepPermissions(fd, target);
            Flush(fd);
        } catch (...) {
            CloseQuietly(fd);
            throw;
        }
        CloseFile(fd);
    } catch (...) {
        RemoveQuietly(temporary);
        throw;
    }

    AtomicWriteResult result;
    bool backupKept = false;
    std::error_code ec;
    if (!backup.empty() && fs::exists(target, ec) && !IsSameFile(backup, path) &&
        !IsSameFile(backup, target)) {
        result.backupProblem = KeepBackup(target, backup, backupKept);
    }
    try {
        MoveOver(temporary, target);
    } catch (const std::system_error& e) {
        RemoveQuietly(temporary);
        std::string what = Name(target) + " is unchanged";
        if (backupKept) {
            what += " (" + Name(backup) + " holds a copy of it)";
        }
        throw std::system_error(e.code(), what + "; cannot rename " + Name(temporary) + " over it");
    }
    SyncFolder(folder);
    return result;
}

}  // namespace velmo::dxf
