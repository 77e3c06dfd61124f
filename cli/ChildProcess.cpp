/*
 * Starts a program with its standard streams redirected to files and hands back an object that
 * tracks its end. The arguments become one quoted command line on Windows and a null-terminated
 * pointer array elsewhere. Start either throws or returns a WindowsChild or PosixChild that owns
 * what identifies the process, a handle or a pid. Poll and Wait then read the exit status through
 * that object, in any order and as often as wanted.
 */
#include "cli/ChildProcess.h"

#ifdef _WIN32
#include "host/WideText.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace velmo {

namespace {

#ifdef _WIN32

// One argument quoted as CommandLineToArgvW reads it back: backslashes are doubled only before
// a double quote, which is escaped.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument must go on to be quoted, since without quotes it would vanish from the
    // command line. Backslashes alone need no quoting, so C:\a\b.dxf passes unchanged.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // The run of backslashes before a quote is doubled and one more escapes the quote itself:
        // one backslash and a quote become three backslashes and a quote. Before other characters
        // the run is written as it was.
        if (c == L'"') {
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows directly, so a trailing run is doubled as well. Otherwise the
    // argument "a b\" would escape its own closing quote and swallow the next argument.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

// Opens a file as an inheritable handle, which the child needs to use it as a standard stream.
// Writing replaces an existing file; reading requires one. Gives INVALID_HANDLE_VALUE on failure,
// which the caller checks.
HANDLE OpenForChild(const std::filesystem::path& file, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(file.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Owns the process handle. Destroying it closes the handle but neither ends the child nor waits
// for it, unlike PosixChild.
class WindowsChild final : public ChildProcess {
public:
    explicit WindowsChild(HANDLE process) : process_(process) {}
    ~WindowsChild() override {
        if (process_ != nullptr) {
            CloseHandle(process_);
        }
    }
    std::optional<int> Poll() override {
        // A zero timeout only asks whether the process has ended. The exit code alone could not
        // tell, because a running process reports STILL_ACTIVE (259), which is also a possible
        // exit code.
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        return Status();
    }
    int Wait() override {
        WaitForSingleObject(process_, INFINITE);
        return Status();
    }

private:
    int Status() {
        // Stays 1, a failure, if the exit code cannot be read.
        DWORD code = 1;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    HANDLE process_;
};

#else

// Tracks a child by pid and keeps its status once it is known, because waitpid gives the status of
// an ended child only once. The destructor blocks until the child has ended.
class PosixChild final : public ChildProcess {
public:
    explicit PosixChild(pid_t pid) : pid_(pid) {}
    ~PosixChild() override {
        if (!status_) {
            Wait();  // no child is left behind unreaped
        }
    }
    std::optional<int> Poll() override {
        if (!status_) {
            Reap(WNOHANG);
        }
        return status_;
    }
    int Wait() override {
        // Loops because a signal can interrupt waitpid and leave the status unset.
        while (!status_) {
            Reap(0);
        }
        return *status_;
    }

private:
    void Reap(int options) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, options);
        if (done == pid_) {
            // An exit with 3 gives 3; an end by signal 9 gives 137. With WNOHANG and a child still
            // running, waitpid returns 0, so neither branch applies and the status stays empty.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else if (done < 0 && errno != EINTR) {
            status_ = 1;  // lost: reaped elsewhere
        }
    }
    pid_t pid_;
    // Empty until the child has been reaped or lost; once set, waitpid is not called for this pid
    // again.
    std::optional<int> status_;
};

#endif

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& outFile,
                                                  const std::filesystem::path& errFile) {
#ifdef _WIN32
    // The program's name comes first, as the child expects its own name as argument zero.
    std::wstring commandLine = Quoted(program.wstring());
    for (const std::string& arg : args) {
        commandLine += L" " + Quoted(WideFromUtf8(arg));
    }
    HANDLE in = OpenForChild("NUL", false);
    HANDLE out = OpenForChild(outFile, true);
    HANDLE err = OpenForChild(errFile, true);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const BOOL started =
        out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
        CreateProcessW(program.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // The child holds its own inherited copies, so these are closed whether or not the start
    // succeeded.
    for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
    if (!started) {
        throw std::runtime_error("cannot start " + program.string());
    }
    // The thread handle is not needed; the process handle passes to the WindowsChild, which closes
    // it.
    CloseHandle(info.hThread);
    return std::make_unique<WindowsChild>(info.hProcess);
#else
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // Pointers are taken only once argv is complete, since adding strings later could move them
    // and leave the pointers dangling.
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens take place in the child, so the parent's own descriptors 0, 1 and 2 stay
    // untouched.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message is made from that and not from
    // errno.
    if (failed != 0) {
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failed));
    }
    return std::make_unique<PosixChild>(pid);
#endif
}

}  // namespace velmo
