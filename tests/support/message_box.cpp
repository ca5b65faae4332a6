/*
 * Lets a test sit through a modal message box: the calling thread runs the code that shows it,
 * while a watcher thread polls for the box, copies what it shows and posts OK. The watcher alone
 * fills the result, which is read after the join and so needs no lock. An atomic flag tells the
 * watcher that the modal call has returned.
 */
#include "tests/support/message_box.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace quelltap::testing {
namespace {

BOOL CALLBACK readMessageBoxChild(HWND child, LPARAM p) {
    auto* s = reinterpret_cast<MessageBoxSeen*>(p);
    char cls[64] = "", text[2048] = "";
    GetClassNameA(child, cls, sizeof cls);
    GetWindowTextA(child, text, sizeof text);
    // A Static without text, such as one that holds an icon, must not overwrite the message.
    if (_stricmp(cls, "Static") == 0 && text[0] != '\0') s->text = text;
    if (_stricmp(cls, "Button") == 0 && IsWindowVisible(child)) s->buttons.push_back(text);
    return TRUE;
}

BOOL CALLBACK pressOkOnDialog(HWND w, LPARAM) {
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0) PostMessageA(w, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}  // namespace

MessageBoxSeen watchMessageBox(const char* caption, const std::function<void()>& show) {
    MessageBoxSeen seen;
    std::atomic<bool> returned{false};
    const DWORD uiThread = GetCurrentThreadId();
    std::thread watcher([&] {
        HWND box = nullptr;
        // At 10 ms a try, the search gives up after about 15 seconds.
        for (int i = 0; i < 1500 && box == nullptr && !returned; ++i) {
            box = FindWindowA("#32770", caption);
            if (box == nullptr || !IsWindowVisible(box)) {
                box = nullptr;
                Sleep(10);
            }
        }
        if (box != nullptr) {
            seen.found = true;
            seen.owner = GetWindow(box, GW_OWNER);
            EnumChildWindows(box, readMessageBoxChild, reinterpret_cast<LPARAM>(&seen));
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        // No box of that caption: close whatever dialog keeps the user-interface thread.
        while (!returned) {
            // Repeated until show returns, since closing one dialog may lead to another.
            EnumThreadWindows(uiThread, pressOkOnDialog, 0);
            Sleep(50);
        }
    });
    show();
    returned = true;
    watcher.join();
    return seen;
}

}  // namespace quelltap::testing
