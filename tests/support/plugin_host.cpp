/*
 * Plays the host's part for a DSP plug-in DLL on the test's own thread: it owns a main window,
 * loads the DLL, runs the module's init and quit, and works the control window through messages. A
 * test calls start, then plays blocks or sends commands, then quits; start loads the DLL if
 * needed, and unloading quits first. Sample blocks go through a separate thread while the window
 * thread blocks, and the messages that pile up are handled afterwards. Commands and private
 * messages reaching the main window are logged for the tests to inspect.
 */
#include "tests/support/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace quelltap::testing {
namespace {

constexpr wchar_t kHostClassW[] = L"QuelltapTestHost";
constexpr DWORD kAudioWatchdogMs = 30000;

std::string thePluginPath;

void registerHostClass() {
    static bool registered = false;
    // The class outlives each host, and registering it twice would fail; after a failed attempt
    // the flag stays false and the next host tries again.
    if (registered) return;
    // A Unicode window, as a player's main window is: its title holds any script.
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PluginHost::hostWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kHostClassW;
    registered = RegisterClassW(&wc) != 0;
}

}  // namespace

void setPluginPath(const char* path) { thePluginPath = windowsPath(path); }

const std::string& pluginPath() { return thePluginPath; }

std::string windowsPath(const std::string& path) {
    std::string p = path;
    // For example, /tmp/a.dll becomes Z:\tmp\a.dll, while a relative build/a.dll only has its
    // slashes turned.
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

int runPluginTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own options out of argv, so the DLL's path is at index
    // 1.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [test options] PATH-TO-dsp_Quelltap.dll\n", argv[0]);
        return 2;
    }
    setPluginPath(argv[1]);
    return RUN_ALL_TESTS();
}

Block makeBlock(int frames, int channels, int bitsPerSample, int sampleRate, unsigned seed) {
    Block b{{}, frames, bitsPerSample, channels, sampleRate};
    // 576 frames of 16-bit stereo make 576 * 2 * 2 = 2304 bytes.
    b.samples.resize(static_cast<std::size_t>(frames) * channels * (bitsPerSample / 8));
    unsigned x = seed * 2654435761u + 12345u;
    for (unsigned char& c : b.samples) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the byte is taken from
        // bit 16 up.
        c = static_cast<unsigned char>(x >> 16);
    }
    return b;
}

void waitOrDie(HANDLE event, DWORD milliseconds, const char* what) {
    // A wait that fails counts as stuck too, not just one that times out.
    if (WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "\nFATAL: %s did not finish within %lu ms: the thread is stuck\n", what,
                 milliseconds);
    std::fflush(stderr);
    // Ends the process without running destructors or DLL detach code, which could themselves wait
    // for the stuck thread.
    TerminateProcess(GetCurrentProcess(), 3);
}

PluginHost::PluginHost(RECT r) {
    registerHostClass();
    host_ = CreateWindowExW(0, kHostClassW, L"Quelltap test host", WS_OVERLAPPEDWINDOW, r.left,
                            r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    // Messages sent during creation arrive before this pointer is set; hostWindowProc finds null
    // and leaves them to the default procedure.
    SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(host_, SW_SHOW);
    UpdateWindow(host_);
    pump();
}

PluginHost::~PluginHost() {
    // Comes before the window is destroyed, so that the module's quit still finds its default
    // parent window alive.
    unload();
    if (host_ != nullptr) DestroyWindow(host_);
    pump();
}

void PluginHost::load() {
    if (library_ != nullptr) return;
    library_ = LoadLibraryA(pluginPath().c_str());
    ASSERT_NE(library_, nullptr) << "cannot load " << pluginPath() << " (" << GetLastError()
                                 << ")";
    auto entry = reinterpret_cast<dsp::GetHeaderFn>(
        reinterpret_cast<void*>(GetProcAddress(library_, dsp::kEntryName)));
    ASSERT_NE(entry, nullptr) << "no export " << dsp::kEntryName;
    header_ = entry();
    ASSERT_NE(header_, nullptr);
    ASSERT_NE(header_->getModule, nullptr);
    module_ = header_->getModule(0);
    ASSERT_NE(module_, nullptr);
}

void PluginHost::start(HWND parentWindow) {
    // A failed assertion in load returns from load only; this wrapper makes start return as well,
    // before module_ is used.
    ASSERT_NO_FATAL_FAILURE(load());
    module_->parentWindow = parentWindow != nullptr ? parentWindow : host_;
    module_->moduleInstance = library_;
    initResult_ = module_->init(module_);
    // Set whatever init returned, and before the assertion below, so a start that fails there is
    // still paired with a quit.
    started_ = true;
    control_ = findControlWindow();
    ASSERT_NE(control_, nullptr) << "init opened no control window";
    pump();
}

void PluginHost::quit() {
    if (!started_) return;
    module_->quit(module_);
    started_ = false;
    pump();
}

void PluginHost::unload() {
    // The module's quit is code in the DLL, so it must run before the library is freed; the
    // pointers cleared below would dangle afterwards.
    quit();
    if (library_ != nullptr) FreeLibrary(library_);
    library_ = nullptr;
    header_ = nullptr;
    module_ = nullptr;
    control_ = nullptr;
}

namespace {

struct ControlSearch {
    HWND found;
};

BOOL CALLBACK findControl(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<ControlSearch*>(p);
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    // Message boxes have the class #32770 too, so the Record button is what tells the control
    // window apart.
    if (std::strcmp(cls, "#32770") == 0 && GetDlgItem(w, kRecordButton) != nullptr) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND PluginHost::findControlWindow() const {
    ControlSearch search{nullptr};
    // Sees only this thread's top-level windows, so init has to run on the thread that searches.
    EnumThreadWindows(GetCurrentThreadId(), findControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void PluginHost::drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void PluginHost::pump() {
    // The plug-in may hold window updates back for a moment (it shows them no faster than a
    // screen does), so go on until nothing has arrived for a while, within a bound.
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // If messages kept coming every 20 ms, the 30 ms wait below would never time out, and this
        // bound would end the loop. It is checked only once the queue is empty.
        if (GetTickCount() - start > 2000) return;
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT) == WAIT_TIMEOUT) return;
    }
}

std::string PluginHost::text(int id) const {
    char buffer[1024] = "";
    GetDlgItemTextA(control_, id, buffer, sizeof buffer);
    return buffer;
}

std::string PluginHost::caption() const {
    char buffer[1024] = "";
    GetWindowTextA(control_, buffer, sizeof buffer);
    return buffer;
}

// A control that does not exist reads as disabled.
bool PluginHost::enabled(int id) const { return IsWindowEnabled(GetDlgItem(control_, id)) != 0; }

bool PluginHost::checked(int id) const { return IsDlgButtonChecked(control_, id) == BST_CHECKED; }

void PluginHost::command(int id, int code) {
    // Sent rather than posted, so the command has been handled on return. It arrives even if the
    // button is disabled, so a test that must act like a user checks enabled() first.
    SendMessageA(control_, WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(GetDlgItem(control_, id)));
}

void PluginHost::setAutomaticMode(bool on) {
    // BM_SETCHECK changes the mark without notifying the parent, hence the separate command.
    SendDlgItemMessageA(control_, kAutomaticCheckbox, BM_SETCHECK,
                        on ? BST_CHECKED : BST_UNCHECKED, 0);
    command(kAutomaticCheckbox);
}

void PluginHost::setFolderField(const std::string& text) {
    SetDlgItemTextA(control_, kFolderField, text.c_str());
    pump();
}

void PluginHost::setTitle(const std::string& title) { SetWindowTextA(host_, title.c_str()); }

void PluginHost::setTitleW(const std::wstring& title) { SetWindowTextW(host_, title.c_str()); }

::testing::AssertionResult PluginHost::play(const std::vector<Block>& blocks) {
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::string problem;
    dsp::DspModule* module = module_;
    std::thread audio([&] {
        for (std::size_t i = 0; i < blocks.size() && problem.empty(); ++i) {
            // The plug-in gets a writable copy, and the untouched original shows whether it
            // changed the samples.
            std::vector<unsigned char> buffer = blocks[i].samples;
            const int result =
                module->modifySamples(module, buffer.data(), blocks[i].frames,
                                      blocks[i].bitsPerSample, blocks[i].channels,
                                      blocks[i].sampleRate);
            if (result != blocks[i].frames)
                problem = "block " + std::to_string(i) + ": modifySamples returned " +
                          std::to_string(result) + " for " + std::to_string(blocks[i].frames);
            else if (buffer != blocks[i].samples)
                problem = "block " + std::to_string(i) + ": the samples were changed";
        }
        SetEvent(done);
    });
    // A join has no time limit, so the event is waited for first. After the join, problem can be
    // read without a lock.
    waitOrDie(done, kAudioWatchdogMs, "the audio thread");
    audio.join();
    CloseHandle(done);
    pump();
    if (!problem.empty()) return ::testing::AssertionFailure() << problem;
    return ::testing::AssertionSuccess();
}

LRESULT CALLBACK PluginHost::hostWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<PluginHost*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    // Takes in the WM_USER and WM_APP ranges, but not registered window messages, which start at
    // 0xC000.
    if (self != nullptr && (message == WM_COMMAND || (message >= WM_USER && message < 0xC000))) {
        const Received r{message, wParam, lParam};
        self->received_.push_back(r);
        // Runs after logging, so the callback finds this message in received(). It gets the local
        // copy, which stays valid if a nested message makes the log grow.
        if (self->onReceived) self->onReceived(r);
        return 0;
    }
    return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace quelltap::testing
