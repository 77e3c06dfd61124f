// The Win32 window transport against windows of the test that play the CAD's: an AutoCAD-family
// main window that takes copy-data messages, an IJCAD main window with a docked command line,
// and an IJCAD text window. Windows only (under Wine on Linux).

#ifdef _WIN32

#include "host/WindowTransport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

// What the windows of the test received.
struct Received {
    std::vector<std::wstring> copyData;
    std::vector<ULONG_PTR> copyDataKinds;
    std::vector<DWORD> copyDataBytes;
    std::wstring typed;
    std::wstring history;  // put on the clipboard when COPYHIST and Enter are typed
};
Received* received = nullptr;

std::wstring ClipboardText() {
    std::wstring text;
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            text = static_cast<const wchar_t*>(GlobalLock(data));
            GlobalUnlock(data);
        }
        CloseClipboard();
    }
    return text;
}

void SetClipboardText(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    std::memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

LRESULT CALLBACK CadWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && received != nullptr) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        received->copyData.emplace_back(static_cast<const wchar_t*>(data->lpData));
        received->copyDataKinds.push_back(data->dwData);
        received->copyDataBytes.push_back(data->cbData);
        return TRUE;
    }
    if (message == WM_CHAR && received != nullptr) {
        received->typed.push_back(static_cast<wchar_t>(wParam));
        if (received->typed.ends_with(L"COPYHIST\r")) {
            SetClipboardText(received->history);
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The class names follow the CAD programs' MFC frames.
constexpr const wchar_t* kAcadClass = L"AfxMDIFrame140u";
constexpr const wchar_t* kIjcadClass = L"Afx:00400000:8:00010003:00000000:00000000";
constexpr const wchar_t* kIjcadTextClass = L"Afx:00400000:b:00010003:00000006:00000000";
constexpr const wchar_t* kChildClass = L"VelmoTestChild";

void RegisterClasses() {
    static bool done = false;
    if (done) {
        return;
    }
    for (const wchar_t* name : {kAcadClass, kIjcadClass, kIjcadTextClass, kChildClass}) {
        WNDCLASSW type{};
        type.lpfnWndProc = CadWindowProc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = name;
        RegisterClassW(&type);
    }
    done = true;
}

HWND Make(const wchar_t* type, const wchar_t* title, HWND parent = nullptr) {
    return CreateWindowExW(0, type, title, parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW, 0, 0,
                           100, 100, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

class WindowTransportWin32 : public ::testing::Test {
protected:
    WindowTransportWin32() {
        RegisterClasses();
        received = &got;
    }
    ~WindowTransportWin32() override {
        for (HWND window : windows) {
            DestroyWindow(window);
        }
        received = nullptr;
    }
    HWND Keep(HWND window) {
        windows.push_back(window);
        return window;
    }
    // An IJCAD main window whose docked command line has its input window where IJCAD has it:
    // the first child of the second child of the window titled "コマンド ライン".
    void MakeIjcadWithCommandLine() {
        const HWND main = Keep(Make(kIjcadClass, L"IJCAD 2024 - [Drawing1.dwg]"));
        const HWND commandLine = Make(kChildClass, L"コマンド ライン", main);
        Make(kChildClass, L"history", commandLine);
        const HWND edit = Make(kChildClass, L"edit", commandLine);
        Make(kChildClass, L"input", edit);
    }

    Received got;
    std::vector<HWND> windows;
    std::unique_ptr<WindowTransport> transport = MakePlatformWindowTransport();
};

TEST_F(WindowTransportWin32, WithoutCadWindowsNothingIsSent) {
    EXPECT_FALSE(transport->SendCopyDataCommand("\x03"));
    EXPECT_FALSE(transport->TypeIntoCommandLine("_UNDO M "));
    EXPECT_FALSE(transport->ActivateIjcadWindow());
    EXPECT_TRUE(got.copyData.empty());
}

TEST_F(WindowTransportWin32, CopyDataReachesTheAutocadWindowWithItsTerminatingZero) {
    // A window of the right title and the wrong class is passed over.
    Keep(Make(kChildClass, L"AutoCAD 2024 - not a frame"));
    Keep(Make(kAcadClass, L"AutoCAD 2024 - [Drawing1.dwg]"));
    for (const char* text : {"\x03", "_-BOUNDARY 10,20\n\n", "求積 ①"}) {
        ASSERT_TRUE(transport->SendCopyDataCommand(text));
    }
    ASSERT_EQ(got.copyData.size(), 3u);
    EXPECT_EQ(got.copyData[0], L"\x03");
    EXPECT_EQ(got.copyData[1], L"_-BOUNDARY 10,20\n\n");
    EXPECT_EQ(got.copyData[2], L"求積 ①");
    EXPECT_EQ(got.copyDataKinds[2], 1u);
    EXPECT_EQ(got.copyDataBytes[2], (4u + 1u) * sizeof(wchar_t));
}

TEST_F(WindowTransportWin32, ATextLongerThanTheBufferIsRefusedWhole) {
    Keep(Make(kAcadClass, L"AutoCAD 2024"));
    EXPECT_TRUE(transport->SendCopyDataCommand(std::string(511, 'x')));
    EXPECT_FALSE(transport->SendCopyDataCommand(std::string(512, 'x')));
    // Counted in UTF-16 units: 256 two-unit characters do not fit either.
    std::string wide;
    for (int i = 0; i < 256; ++i) {
        wide += "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair
    }
    EXPECT_FALSE(transport->SendCopyDataCommand(wide));
    ASSERT_EQ(got.copyData.size(), 1u);
    EXPECT_EQ(got.copyData[0], std::wstring(511, L'x'));
}

TEST_F(WindowTransportWin32, KeystrokesReachTheDockedCommandLine) {
    MakeIjcadWithCommandLine();
    ASSERT_TRUE(transport->TypeIntoCommandLine("\x1b_CLAYER 画層\r"));
    EXPECT_EQ(got.typed, L"\x1b_CLAYER 画層\r");
    EXPECT_TRUE(transport->TypeIntoCommandLine(""));
    EXPECT_TRUE(transport->ActivateIjcadWindow());
}

TEST_F(WindowTransportWin32, KeystrokesReachTheTextWindowWhenNoCommandLineIsDocked) {
    Keep(Make(kIjcadClass, L"IJCAD 2024"));
    const HWND text = Keep(Make(kIjcadTextClass, L"IJCAD テキスト ウィンドウ - Drawing1.dwg"));
    Make(kChildClass, L"input", Make(kChildClass, L"frame", text));
    ASSERT_TRUE(transport->TypeIntoCommandLine("_UNDO B "));
    EXPECT_EQ(got.typed, L"_UNDO B ");
}

TEST_F(WindowTransportWin32, TheSelectionCountComesFromTheHistoryAndTheClipboardIsPutBack) {
    MakeIjcadWithCommandLine();
    got.history =
        L"コマンド: SELECT\r\nオブジェクトを選択: ALL 15 個見つかりました\r\nコマンド: "
        L"COPYHIST\r\n";
    SetClipboardText(L"the user's own text");
    EXPECT_EQ(transport->CountLastSelection(), 15);
    EXPECT_EQ(got.typed, L"COPYHIST\r");
    EXPECT_EQ(ClipboardText(), L"the user's own text");
}

}  // namespace
}  // namespace velmo

#endif  // _WIN32
