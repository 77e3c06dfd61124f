/*
 * Answers the program's desktop requests with Win32 calls, most of them acting on the window held
 * in toolWindow_. A message box turns the caller's enums into MB_ flags, blocks until it is
 * closed, and turns the button id back into an answer. Until SetToolWindow has run, toolWindow_ is
 * null: boxes then have no owner, the place reads as a default WindowPlace and moves do nothing.
 */
#include "ui/win32/Win32WindowSystem.h"

#include "app/TForm1.h"
#include "host/WideText.h"

namespace velmo::win32 {

namespace {

UINT ButtonsStyle(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
            return MB_OK;
        case MessageButtons::OkCancel:
            return MB_OKCANCEL;
        case MessageButtons::YesNo:
            return MB_YESNO;
        case MessageButtons::YesNoCancel:
            return MB_YESNOCANCEL;
    }
    return MB_OK;
}

UINT IconStyle(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::None:
            return 0;
        case MessageIcon::Information:
            return MB_ICONINFORMATION;
        case MessageIcon::Warning:
            return MB_ICONWARNING;
        case MessageIcon::Error:
            return MB_ICONERROR;
        case MessageIcon::Question:
            return MB_ICONQUESTION;
    }
    return 0;
}

}  // namespace

MessageAnswer Win32WindowSystem::ShowMessageBox(const std::string& caption, const std::string& text,
                                                MessageButtons buttons, MessageIcon icon) {
    const int answer =
        MessageBoxW(toolWindow_, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(),
                    ButtonsStyle(buttons) | IconStyle(icon) | MB_TOPMOST);
    switch (answer) {
        case IDOK:
            return MessageAnswer::Ok;
        case IDYES:
            return MessageAnswer::Yes;
        case IDNO:
            return MessageAnswer::No;
        case IDCANCEL:
            return MessageAnswer::Cancel;
        default:
            // Reached for any other result, including the 0 that MessageBoxW returns when it
            // fails, so the answer depends on which buttons were asked for.
            return ClosedBoxAnswer(buttons);
    }
}

void Win32WindowSystem::ShowErrorBox(const std::string& text) {
    MessageBoxW(toolWindow_, WideFromUtf8(text).c_str(), WideFromUtf8(kApplicationTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TOPMOST);
}

// Drains this thread's queue without waiting. Handlers run inside this call, so a caller can be
// re-entered before it returns.
void Win32WindowSystem::ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The message loop ends the program; it must still see the request.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Leaving at once matters: another peek would take the reposted WM_QUIT again and the
            // loop would not end.
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::filesystem::path Win32WindowSystem::ProgramPath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return std::filesystem::path(L"velmo-window.exe");
        }
        // A length equal to the buffer size means the path was cut. With 260 characters of room, a
        // 300-character path returns 260, the buffer doubles to 520, and the next call returns
        // 300, to which the name is trimmed.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
}

ScreenSize Win32WindowSystem::ReadScreenSize() {
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

WindowPlace Win32WindowSystem::ReadWindowPlace() {
    RECT r{};
    if (toolWindow_ == nullptr || !GetWindowRect(toolWindow_, &r)) {
        return {};
    }
    // RECT holds edges, so the size is a difference: left 100 and right 740 give width 640.
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void Win32WindowSystem::MoveWindow(int left, int top) {
    if (toolWindow_ != nullptr) {
        SetWindowPos(toolWindow_, nullptr, left, top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32WindowSystem::BringToFront(WindowHandle window) {
    const HWND handle = reinterpret_cast<HWND>(window);
    // IsWindow filters out handles whose window has since been destroyed.
    if (handle != nullptr && IsWindow(handle)) {
        SetForegroundWindow(handle);
    }
}

// Negative values become 0, since -1 cast to DWORD would be INFINITE.
void Win32WindowSystem::Sleep(int milliseconds) {
    ::Sleep(static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds));
}

}  // namespace velmo::win32
