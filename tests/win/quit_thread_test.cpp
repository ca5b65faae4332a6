// The host calls quit from another thread than the one that called init (and so made the
// control window). Only the window's own thread can destroy it, and that thread may be waiting
// for the quit without handling messages. Either way, once the host frees the library, no
// message to any window of the process may run code that is gone.
#include <windows.h>

#include <thread>
#include <vector>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

struct QuitCase {
    const char* what;
    bool windowThreadPumps;  // the thread of init handles messages while the quit runs
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.what; }

BOOL CALLBACK collectChild(HWND window, LPARAM found) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    return TRUE;
}

BOOL CALLBACK collectOfProcess(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
    EnumChildWindows(window, collectChild, found);
    return TRUE;
}

// Every window of this process, children too.
std::vector<HWND> windowsOfProcess() {
    std::vector<HWND> found;
    EnumWindows(collectOfProcess, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The messages a window gets on a desktop without anybody doing anything to it, and some it
// gets when somebody does (a refresh request of the plug-in's among them). None asks a window
// to go: that is left to what the plug-in did.
void sendEverything(HWND window) {
    const UINT messages[] = {WM_NULL,      WM_PAINT,     WM_MOUSEMOVE,   WM_NCHITTEST,
                             WM_SETCURSOR, WM_TIMER,     WM_APP + 1,     WM_RBUTTONUP,
                             WM_ACTIVATE,  WM_SHOWWINDOW, WM_ERASEBKGND, WM_GETTEXT};
    for (UINT message : messages) {
        DWORD_PTR answer = 0;
        wchar_t text[64];
        const WPARAM wParam = message == WM_TIMER ? 1 : message == WM_GETTEXT ? 64 : 0;
        const LPARAM lParam = message == WM_GETTEXT ? reinterpret_cast<LPARAM>(text) : 0;
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 2000, &answer);
    }
    PostMessageW(window, WM_PAINT, 0, 0);
    PostMessageW(window, WM_MOUSEMOVE, 0, 0);
}

using QuitFromAnotherThread = PluginTest;
class QuitFromAnotherThreadCases : public QuitFromAnotherThread,
                                   public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitFromAnotherThreadCases, NoMessageAfterTheLibraryIsFreedRunsCodeThatIsGone) {
    host->start();
    host->setTitle("4. Band - Tune - Winamp");
    host->record();
    const std::vector<Block> played = blocks(30, 3);
    ASSERT_TRUE(host->play(played));
    const HWND control = host->controlWindow();
    ASSERT_NE(control, nullptr);

    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread quitter([&] {
        host->quit();
        SetEvent(done);
    });
    if (GetParam().windowThreadPumps) {
        const DWORD until = GetTickCount() + 10000;
        while (MsgWaitForMultipleObjects(1, &done, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            ASSERT_LT(static_cast<LONG>(GetTickCount() - until), 0) << "quit never returned";
        }
    } else {
        waitOrDie(done, 10000, "quit from another thread");
    }
    quitter.join();
    CloseHandle(done);
    EXPECT_EQ(readFile(folder.file("4. Band - Tune .wav")),
              wavBytes(2, 44100, 16, dataOf(played)))
        << "the file is closed whole";

    const bool destroyed = !IsWindow(control);
    if (GetParam().windowThreadPumps) {
        EXPECT_TRUE(destroyed) << "the window's thread took the request";
    }
    host->unload();
    const bool loaded = GetModuleHandleA(pluginPath().c_str()) != nullptr;
    EXPECT_TRUE(destroyed || loaded) << "a window of the plug-in outlived its library";

    for (HWND window : windowsOfProcess()) sendEverything(window);
    host->pump();
    EXPECT_FALSE(IsWindow(control)) << "the window goes once its thread handles messages";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"4. Band - Tune .wav"})
        << "nothing but the recording was made";
}

INSTANTIATE_TEST_SUITE_P(, QuitFromAnotherThreadCases,
                         ::testing::Values(QuitCase{"WindowThreadPumps", true},
                                           QuitCase{"WindowThreadWaits", false}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
}  // namespace quelltap::testing
