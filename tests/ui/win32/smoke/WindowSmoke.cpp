// Runs velmo-window.exe as the user would: from a fresh folder, it opens its window with the
// four tabs, closes on WM_CLOSE, and leaves its settings file beside the program.
// Usage: test_window_smoke PATH-TO-velmo-window.exe

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "window smoke test: %s\n", what);
    return 1;
}

// EnumWindows passes a single LPARAM to its callback, so the process id to look for and the window
// found travel together in this struct.
struct Search {
    DWORD process;
    HWND found;
};

// The tool window of the process, once it is there.
HWND FindToolWindow(DWORD process) {
    Search search{process, nullptr};
    // Returning FALSE from the callback stops the enumeration and makes EnumWindows itself return
    // FALSE. Its result therefore cannot tell a find from an error, and search.found is the
    // answer, null when no window matched.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == s.process && std::wstring(name) == L"VelmoToolWindow") {
                s.found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return Fail("usage: test_window_smoke PATH-TO-velmo-window.exe");
    }
    // The process id keeps runs that overlap apart. A folder left over by an earlier run with the
    // same id is removed first, because copy_file throws when its target exists.
    const fs::path folder = fs::temp_directory_path() /
                            (L"velmo-window-smoke-" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path program = folder / L"velmo-window.exe";
    fs::copy_file(argv[1], program);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a mutable string. The quotes keep
    // a path with spaces one argument.
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        return Fail("cannot start velmo-window.exe");
    }
    HWND window = nullptr;
    // 600 waits of 100 ms make the minute named in the failure message.
    for (int i = 0; i < 600 && window == nullptr; ++i) {
        Sleep(100);
        window = FindToolWindow(process.dwProcessId);
    }
    int status = 0;
    if (window == nullptr) {
        status = Fail("no tool window within a minute");
        TerminateProcess(process.hProcess, 1);
    } else {
        // The window is created hidden and shown once the settings are read.
        for (int i = 0; i < 300 && !IsWindowVisible(window); ++i) {
            Sleep(100);
        }
        const HWND tabs = FindWindowExW(window, nullptr, WC_TABCONTROLW, nullptr);
        if (!IsWindowVisible(window)) {
            status = Fail("the tool window is not visible");
        } else if (tabs == nullptr || SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0) != 4) {
            status = Fail("the tool window does not show four tabs");
        }
        // Posted even when a check above failed, so that the program still gets to end by itself.
        // PostMessageW returns at once, and the wait below bounds the closing.
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    // This also waits after the TerminateProcess of the branch without a window, since termination
    // completes asynchronously and the exit code is read next.
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        status = Fail("velmo-window.exe did not end after WM_CLOSE");
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (status == 0 && exitCode != 0) {
        status = Fail("velmo-window.exe ended with a failure status");
    }

    const fs::path settings = folder / L"velmo-window.ini";
    std::ifstream in(settings, std::ios::binary);
    // A missing file reads as an empty text, so it is reported by the same check as missing
    // sections.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (status == 0 && (text.find("[Form]") == std::string::npos ||
                        text.find("[LT_Velmo]") == std::string::npos)) {
        status = Fail("no settings file with [Form] and [LT_Velmo] beside the program");
    }
    // Windows does not delete a file this stream holds open, so it is closed before the folder
    // goes. The error_code overload keeps a failed removal from throwing.
    in.close();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (status == 0) {
        std::puts("window smoke test: the window opened with four tabs and saved its settings");
    }
    return status;
}
