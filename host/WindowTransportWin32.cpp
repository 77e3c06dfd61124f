/*
 * Drives CAD windows from outside with Win32 messages. Each operation first searches the top-level
 * windows by title and class, then sends its text or keystrokes to the handle it found. Handles
 * are kept between calls, so a search that finds nothing falls back on the previous window, which
 * is tested with IsWindow before use. Reading the history combines typing a command with the
 * clipboard, so the order of saving, copying, reading and putting back matters.
 */
#include "host/TextSplit.h"
#include "host/WideText.h"
#include "host/WindowTransport.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

namespace {

constexpr std::size_t kCopyDataCapacity = 512;  // UTF-16 units, terminating zero included

// Titles are cut at 255 units, which is enough for the prefix tests. A failed call gives an empty
// string, which matches no prefix.
std::wstring WindowTitle(HWND window) {
    wchar_t buffer[256] = {};
    const int length = GetWindowTextW(window, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::wstring WindowClass(HWND window) {
    wchar_t buffer[256] = {};
    const int length = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

// MFC puts run-time handle values into these class names, so only the start and one part can be
// compared.
bool IsMfcFrameClass(const std::wstring& name, std::wstring_view marker) {
    return name.starts_with(L"Afx:") && name.find(marker) != std::wstring::npos;
}

// The title alone would also match other programs showing a document of that name, so the class
// has to fit too.
bool IsAcadMainWindow(HWND window) {
    const std::wstring title = WindowTitle(window);
    const std::wstring cls = WindowClass(window);
    const bool titled = title.starts_with(L"DWG TrueView ") || title.starts_with(L"AutoCAD ") ||
                        title.starts_with(L"Autodesk ");
    return titled && (IsMfcFrameClass(cls, L":8:") || cls.starts_with(L"AfxMDIFrame"));
}

bool IsIjcadMainWindow(HWND window) {
    return WindowTitle(window).starts_with(L"IJCAD ") &&
           IsMfcFrameClass(WindowClass(window), L":8:");
}

// The process id ties the text window to the IJCAD main window found before, in case several
// instances are open.
bool IsIjcadTextWindow(HWND window, DWORD process) {
    const std::wstring title = WindowTitle(window);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return title.starts_with(L"IJCAD ") &&
           title.find(L"テキスト ウィンドウ") != std::wstring::npos &&
           IsMfcFrameClass(WindowClass(window), L":b:") && owner == process;
}

// The first top-level window, in EnumWindows order, that passes `test`.
template <typename Test>
HWND FindTopLevel(Test test) {
    struct Search {
        Test* test;
        HWND found;
    } search{&test, nullptr};
    // The callback can capture nothing, so the search travels through the LPARAM. The local struct
    // stays alive because EnumWindows returns only when the enumeration is over; FALSE ends it at
    // the first hit.
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if ((*s->test)(window)) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Gives nothing both when the clipboard cannot be opened and when it holds no text. The text is
// copied before closing, because the handle belongs to the clipboard; for the same reason it is
// not freed here.
std::optional<std::wstring> ReadClipboardText() {
    if (!OpenClipboard(nullptr)) {
        return std::nullopt;
    }
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = std::wstring(chars);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void WriteClipboardText(const std::wstring& text) {
    if (!OpenClipboard(nullptr)) {
        return;
    }
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            std::memcpy(target, text.c_str(), bytes);
            GlobalUnlock(memory);
            // Once SetClipboardData succeeds the system owns the memory, so it is freed only on
            // failure.
            if (!SetClipboardData(CF_UNICODETEXT, memory)) {
                GlobalFree(memory);
            }
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

class Win32WindowTransport final : public WindowTransport {
public:
    bool SendCopyDataCommand(const std::string& text) override {
        const std::wstring wide = WideFromUtf8(text);
        // 511 units and the terminating zero just fit. A character outside the basic plane takes
        // two units.
        if (wide.size() + 1 > kCopyDataCapacity) {
            return false;
        }
        const HWND window = FindAcadWindow();
        if (window == nullptr) {
            return false;
        }
        wchar_t buffer[kCopyDataCapacity] = {};
        wide.copy(buffer, wide.size());
        COPYDATASTRUCT data{};
        data.dwData = 1;
        // The size is in bytes and includes the zero: "abc" gives 4 units, 8 bytes.
        data.cbData = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
        data.lpData = buffer;
        // SendMessageW returns after the receiver has handled the message, so the local buffer
        // stays valid for as long as it is needed. The reply is not looked at: true means the
        // message was sent.
        SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        PostMessageW(window, WM_NULL, 0, 0);
        return true;
    }

    bool TypeIntoCommandLine(const std::string& text) override {
        FindIjcadWindow();
        HWND input = nullptr;
        // With a null parent FindWindowExW searches the top-level windows, which also finds a
        // command line that is not inside the main window.
        const HWND parent = IsWindow(ijcad_) ? ijcad_ : nullptr;
        if (HWND commandLine = FindWindowExW(parent, nullptr, nullptr, L"コマンド ライン")) {
            if (HWND first = GetWindow(commandLine, GW_CHILD)) {
                // The input field is the first child of the command line's second child. A missing
                // link leaves `input` null and leads to the text window below.
                if (HWND sibling = GetWindow(first, GW_HWNDNEXT)) {
                    input = GetWindow(sibling, GW_CHILD);
                }
            }
        }
        if (input == nullptr || !IsWindow(input)) {
            FindIjcadTextWindow();
            input = ijcadInput_;
        }
        if (input == nullptr || !IsWindow(input)) {
            return false;
        }
        // Characters go out one UTF-16 unit at a time, each handled before the next is sent, which
        // keeps their order.
        for (wchar_t unit : WideFromUtf8(text)) {
            SendMessageW(input, WM_CHAR, static_cast<WPARAM>(unit), 0);
        }
        return true;
    }

    bool ActivateIjcadWindow() override {
        FindIjcadWindow();
        if (ijcad_ == nullptr || !IsWindow(ijcad_)) {
            return false;
        }
        // A minimized window is restored first and gets a moment to open before it is raised.
        if (IsIconic(ijcad_)) {
            OpenIcon(ijcad_);
            ::Sleep(100);
        }
        SetForegroundWindow(ijcad_);
        return true;
    }

    std::vector<std::string> CaptureCommandHistory() override {
        // The user's text has to be read before COPYHIST replaces it on the clipboard.
        const std::optional<std::wstring> userText = ReadClipboardText();
        TypeIntoCommandLine("COPYHIST\r");
        ::Sleep(50);
        const std::string history = Utf8FromWide(ReadClipboardText().value_or(L""));
        // The history went through the clipboard; the user's own text goes back there.
        WriteClipboardText(userText.value_or(L""));
        std::vector<std::string> lines;
        // An empty history still gives one empty line, as SplitText adds the piece after the last
        // separator.
        SplitText("\n", history, lines);
        return lines;
    }

private:
    HWND FindAcadWindow() {
        if (HWND found = FindTopLevel(IsAcadMainWindow)) {
            acad_ = found;
        }
        // A window found earlier still serves when its title no longer matches, as long as it
        // exists.
        return acad_ != nullptr && IsWindow(acad_) ? acad_ : nullptr;
    }

    // Handle and process id change together, and both stay as they were when no window matches.
    // Callers therefore test the handle themselves.
    void FindIjcadWindow() {
        if (HWND found = FindTopLevel(IsIjcadMainWindow)) {
            ijcad_ = found;
            GetWindowThreadProcessId(found, &ijcadProcess_);
        }
    }

    void FindIjcadTextWindow() {
        FindIjcadWindow();
        const DWORD process = ijcadProcess_;
        const HWND text =
            FindTopLevel([process](HWND window) { return IsIjcadTextWindow(window, process); });
        if (text != nullptr) {
            // The input field is the first child of the text window's first child. The result may
            // be null, which TypeIntoCommandLine checks.
            ijcadInput_ = GetWindow(GetWindow(text, GW_CHILD), GW_CHILD);
        }
    }

    HWND acad_ = nullptr;
    HWND ijcad_ = nullptr;
    DWORD ijcadProcess_ = 0;
    HWND ijcadInput_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowTransport> MakePlatformWindowTransport() {
    return std::make_unique<Win32WindowTransport>();
}

}  // namespace velmo
