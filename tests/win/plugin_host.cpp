/*
 * Runs the plug-in DLL inside the test process the way a player would, and gathers what it leaves
 * in its window, its files and the registry. A PluginHost owns the host window and goes through
 * load, start, quit and unload in that order; the later steps rely on the pointers that load
 * obtained. Window work stays on the calling thread, while play() hands blocks to modifySamples on
 * a second thread and pumps messages only after that thread has finished. Alongside stand scratch
 * folders, registry values, repeatable sample blocks and the expected WAV bytes to compare with.
 */
#include "plugin_host.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace quelltap::wintest {
namespace {

constexpr wchar_t kHostClassW[] = L"QuelltapTestHost";
constexpr char kMachineKeyPath[] = "SOFTWARE\\Quelltap";
constexpr char kUserKeyPath[] = "Software\\Quelltap";
constexpr char kValueName[] = "DefaultPath";
// The limit for one whole play() call, however many blocks it gets.
constexpr DWORD kAudioWatchdogMs = 30000;

std::string thePluginPath;

void registerHostClass() {
    static bool registered = false;
    // A class name can be registered only once per process, and each PluginHost comes through
    // here. After a failure the flag stays false, so the next host tries again.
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

void setPluginPath(const char* path) {
    // A Unix path (as the build passes it) is reached through drive Z:.
    std::string p(path);
    // The leading slash must be looked for before the slashes are turned: "/b/x.dll" becomes
    // "Z:\b\x.dll".
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    std::replace(p.begin(), p.end(), '/', '\\');
    thePluginPath = p;
}

const std::string& pluginPath() { return thePluginPath; }

// "/tmp/a" becomes "Z:\tmp\a" and "x/y" becomes "x\y". A path that already has a drive keeps it,
// and an empty one stays empty.
std::string windowsPath(const std::string& path) {
    std::string p = path;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

int runPluginTests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has taken its own options out of argv by now, so the first argument left is
    // the DLL. The exit code 2 differs from the 1 of failed tests and the 3 of waitOrDie.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [test options] PATH-TO-dsp_Quelltap.dll\n", argv[0]);
        return 2;
    }
    setPluginPath(argv[1]);
    return RUN_ALL_TESTS();
}

namespace {

// Removes a folder with everything in it, whatever the script of the names.
void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Every folder lists itself and its parent. Following ".." would delete what lies
            // outside the folder.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        // The search must be closed before the folder is removed, since an open search handle
        // keeps the folder in use.
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

// A folder that did not exist before: process numbers come round again under Wine, and a
// folder left by an earlier run must not hand its files to a new test.
ScratchFolder::ScratchFolder() {
    // The counter keeps names apart within one process, and the process number keeps them apart
    // between processes running at once.
    static std::atomic<int> counter{0};
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    for (;;) {
        char name[MAX_PATH];
        std::snprintf(name, sizeof name, "%squelltap-test-%lu-%d", temp, GetCurrentProcessId(),
                      counter++);
        path_ = name;
        if (CreateDirectoryA(path_.c_str(), nullptr)) break;
        // Only a name already taken is worth another number. After any other error the loop could
        // go on for ever.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
}

ScratchFolder::~ScratchFolder() { removeTree(std::wstring(path_.begin(), path_.end())); }

std::vector<std::string> ScratchFolder::names() const { return namesIn(path_); }

// Subfolders are listed like files, and a missing folder gives an empty list. The result is sorted
// because the search promises no order, so tests can compare it with a fixed list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> result;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return result;
    do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0)
            result.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(result.begin(), result.end());
    return result;
}

void ScratchFolder::touch(const std::string& name) const {
    // The temporary stream creates the file and closes it at the end of the statement. A file that
    // already exists is emptied.
    std::ofstream(file(name), std::ios::binary);
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take every byte as it is, white space included. A file that cannot
    // be opened gives an empty vector and not a failure, so a test sees it as wrong contents.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

namespace registry {
namespace {

HKEY rootOf(Key key) { return key == Key::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
const char* pathOf(Key key) { return key == Key::User ? kUserKeyPath : kMachineKeyPath; }

// The key, created if needed, open for setting values; nullptr (and a failure) if it cannot be.
HKEY openForSetting(Key key) {
    HKEY handle = nullptr;
    const LONG result = RegCreateKeyExA(rootOf(key), pathOf(key), 0, nullptr, 0, KEY_ALL_ACCESS,
                                        nullptr, &handle, nullptr);
    EXPECT_EQ(result, ERROR_SUCCESS) << "cannot create " << pathOf(key);
    return result == ERROR_SUCCESS ? handle : nullptr;
}

}  // namespace

void removeKey() {
    removeKey(Key::Machine);
    removeKey(Key::User);
}

// The result is ignored because a key that does not exist is already the wanted state.
void removeKey(Key key) { RegDeleteKeyA(rootOf(key), pathOf(key)); }

void createKey(Key key) {
    HKEY handle;
    // An existing key is merely opened and keeps its values. For a key without values, remove it
    // first.
    if (RegCreateKeyExA(rootOf(key), pathOf(key), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &handle, nullptr) == ERROR_SUCCESS)
        RegCloseKey(handle);
}

// Type, bytes and size are stored as given, with no terminator added, so a test can also write a
// value that does not fit its type.
void setValue(DWORD type, const void* data, DWORD size, Key key) {
    HKEY handle = openForSetting(key);
    if (handle == nullptr) return;
    EXPECT_EQ(RegSetValueExA(handle, kValueName, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

// The size is in bytes, not characters. For strings the A function converts from the ANSI code
// page, while this one stores the UTF-16 units unchanged and so can hold any script.
void setValueW(DWORD type, const void* data, DWORD size, Key key) {
    HKEY handle = openForSetting(key);
    if (handle == nullptr) return;
    EXPECT_EQ(RegSetValueExW(handle, L"DefaultPath", 0, type, static_cast<const BYTE*>(data),
                             size),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

void setFolder(const std::string& folder) {
    // With the user's key gone, the value set below is the only one the plug-in can find under
    // these two keys.
    removeKey(Key::User);
    // The size includes the closing zero: "C:\x" takes 5 bytes here and 10 in setFolderW.
    setValue(REG_SZ, folder.c_str(), static_cast<DWORD>(folder.size() + 1));
}

void setFolderW(const std::wstring& folder, Key key) {
    setValueW(REG_SZ, folder.c_str(), static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)),
              key);
}

// Three outcomes can be told apart: no key, a key without the value, and a value with its type and
// raw bytes.
Value read() {
    Value v;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    v.keyPresent = true;
    DWORD size = 0;
    // With no buffer the query reports only type and size. The second query fills the buffer and
    // may report fewer bytes than announced, hence the second resize.
    if (RegQueryValueExA(key, kValueName, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
        v.valuePresent = true;
        v.data.resize(size);
        RegQueryValueExA(key, kValueName, nullptr, &v.type, v.data.data(), &size);
        v.data.resize(size);
    }
    RegCloseKey(key);
    return v;
}

// As read(), but for either key and with strings as UTF-16, so data holds two bytes for each unit.
Value readW(Key which) {
    Value v;
    HKEY key;
    if (RegOpenKeyExA(rootOf(which), pathOf(which), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
    v.keyPresent = true;
    DWORD size = 0;
    if (RegQueryValueExW(key, L"DefaultPath", nullptr, &v.type, nullptr, &size) ==
        ERROR_SUCCESS) {
        v.valuePresent = true;
        v.data.resize(size);
        RegQueryValueExW(key, L"DefaultPath", nullptr, &v.type, v.data.data(), &size);
        v.data.resize(size);
    }
    RegCloseKey(key);
    return v;
}

}  // namespace registry

Block makeBlock(int frames, int channels, int bitsPerSample, int sampleRate, unsigned seed) {
    // Block takes the bits before the channels, the reverse of this function's parameters.
    Block b{{}, frames, bitsPerSample, channels, sampleRate};
    // 576 frames of 2 channels at 16 bits make 576 x 2 x 2 = 2304 bytes.
    b.samples.resize(static_cast<std::size_t>(frames) * channels * (bitsPerSample / 8));
    // The same seed gives the same bytes in every run, and the unsigned arithmetic may wrap. The
    // bytes come from bits 16 to 23 because the lowest bits of such a generator repeat after very
    // few steps.
    unsigned x = seed * 2654435761u + 12345u;
    for (unsigned char& c : b.samples) {
        x = x * 1103515245u + 12345u;
        c = static_cast<unsigned char>(x >> 16);
    }
    return b;
}

std::vector<unsigned char> wavBytes(int channels, int sampleRate, int bitsPerSample,
                                    const std::vector<unsigned char>& data) {
    std::vector<unsigned char> out;
    auto text = [&](const char* s) { out.insert(out.end(), s, s + std::strlen(s)); };
    // Writes the lowest byte first: 44100 is 0xAC44 and becomes 44 AC 00 00 in four bytes.
    auto le = [&](unsigned long v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // Bytes per frame: 2 channels at 16 bits give 4, and at 44100 Hz that makes 176400 bytes per
    // second.
    const unsigned long blockAlign = static_cast<unsigned long>(channels) * bitsPerSample / 8;
    text("RIFF");
    // The header is 44 bytes long and this size leaves out the first 8, so 2304 data bytes give
    // 2340.
    le(36 + data.size(), 4);
    text("WAVEfmt ");
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(sampleRate, 4);
    le(blockAlign * sampleRate, 4);
    le(blockAlign, 2);
    le(bitsPerSample, 2);
    text("data");
    le(data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A stuck thread can be neither joined nor abandoned cleanly, so the whole process ends. With 0
// milliseconds it only asks whether the event is already set.
void waitOrDie(HANDLE event, DWORD milliseconds, const char* what) {
    if (WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "\nFATAL: %s did not finish within %lu ms: the thread is stuck\n", what,
                 milliseconds);
    // TerminateProcess does not flush the C library's buffers, so the message must be written out
    // first.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
}

PluginHost::PluginHost(RECT r) {
    registerHostClass();
    host_ = CreateWindowExW(0, kHostClassW, L"Quelltap test host", WS_OVERLAPPEDWINDOW, r.left,
                            r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    // Messages that arrive during CreateWindowExW find no pointer yet, and hostWindowProc passes
    // them to the default procedure.
    SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(host_, SW_SHOW);
    UpdateWindow(host_);
    pump();
}

PluginHost::~PluginHost() {
    // The plug-in must quit while the host window still exists: destroying an owner takes its
    // owned windows with it, the control window among them.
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
    // A failed ASSERT inside load() returns from load() alone. This wrapper ends start() too,
    // before module_ is used.
    ASSERT_NO_FATAL_FAILURE(load());
    // Both fields must be set before init, which gets nothing but the record.
    module_->parentWindow = parentWindow != nullptr ? parentWindow : host_;
    module_->moduleInstance = library_;
    initResult_ = module_->init(module_);
    // Set before the window is looked for, so that quit() still runs if the check below ends
    // start(). The result of init is kept for the tests and not judged here.
    started_ = true;
    control_ = findControlWindow();
    ASSERT_NE(control_, nullptr) << "init opened no control window";
    pump();
}

void PluginHost::quit() {
    // Tests may call quit() themselves, and unload() calls it again from the destructor; the flag
    // keeps the module's quit to one call for each start.
    if (!started_) return;
    module_->quit(module_);
    started_ = false;
    pump();
}

void PluginHost::unload() {
    quit();
    // header_ and module_ point into the DLL, so quit() has to come before this and the pointers
    // are cleared after it.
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

// Returning FALSE ends the enumeration at the first dialog that has a Record button; the class
// alone would also match a message box.
BOOL CALLBACK findControl(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<ControlSearch*>(p);
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") == 0 && GetDlgItem(w, kRecordButton) != nullptr) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK readMessageBoxChild(HWND child, LPARAM p) {
    auto* s = reinterpret_cast<MessageBoxSeen*>(p);
    char cls[64] = "", text[2048] = "";
    GetClassNameA(child, cls, sizeof cls);
    // This runs on the watcher's thread and sends WM_GETTEXT to the box. It gets an answer because
    // the message box keeps its own message loop running on the user-interface thread.
    GetWindowTextA(child, text, sizeof text);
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

HWND PluginHost::findControlWindow() const {
    ControlSearch search{nullptr};
    EnumThreadWindows(GetCurrentThreadId(), findControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Handles what is queued and returns without waiting. That suits loops that run while audio plays,
// where pump() could go on for up to its whole two seconds.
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
        if (GetTickCount() - start > 2000) return;
        // Thirty milliseconds without a message count as quiet. The limit above ends the wait when
        // messages never stop, and its unsigned difference stays right when the tick count wraps.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT) == WAIT_TIMEOUT) return;
    }
}

std::string PluginHost::text(int id) const {
    // The buffer starts empty, so a control that does not exist reads as "".
    char buffer[1024] = "";
    GetDlgItemTextA(control_, id, buffer, sizeof buffer);
    return buffer;
}

std::string PluginHost::caption() const {
    char buffer[1024] = "";
    GetWindowTextA(control_, buffer, sizeof buffer);
    return buffer;
}

bool PluginHost::enabled(int id) const { return IsWindowEnabled(GetDlgItem(control_, id)) != 0; }

bool PluginHost::checked(int id) const { return IsDlgButtonChecked(control_, id) == BST_CHECKED; }

void PluginHost::command(int id, int code) {
    // Sent and not posted, so the plug-in's handler has finished when this returns. The id goes in
    // the low word and the notification code in the high word, as from a real control.
    SendMessageA(control_, WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(GetDlgItem(control_, id)));
}

void PluginHost::setAutomaticMode(bool on) {
    // BM_SETCHECK changes the box without notifying the dialog, so the click is reported by hand,
    // and only once the new state is in place.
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
            // modifySamples gets a copy, so the original is there to compare with afterwards.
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
    // This thread waits without pumping. If modifySamples waited for a message to be handled here,
    // neither thread could go on and the watchdog would end the process. The event comes before
    // join() because join() has no time limit. After it, problem can be read without a lock.
    waitOrDie(done, kAudioWatchdogMs, "the audio thread");
    audio.join();
    CloseHandle(done);
    pump();
    if (!problem.empty()) return ::testing::AssertionFailure() << problem;
    return ::testing::AssertionSuccess();
}

LRESULT CALLBACK PluginHost::hostWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<PluginHost*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    // Commands and private messages from WM_USER up to 0xBFFF are recorded and answered with 0.
    // Registered messages start at 0xC000 and go to the default procedure.
    if (self != nullptr && (message == WM_COMMAND || (message >= WM_USER && message < 0xC000))) {
        const Received r{message, wParam, lParam};
        // Stored before the callback runs, since the callback may block for a long time, as in the
        // test of the host's stop.
        self->received_.push_back(r);
        if (self->onReceived) self->onReceived(r);
        return 0;
    }
    // The W version belongs to the Unicode class; the A version would misread the text of the
    // title.
    return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace quelltap::wintest

namespace quelltap::wintest {

MessageBoxSeen watchMessageBox(const char* caption, const std::function<void()>& show) {
    MessageBoxSeen seen;
    std::atomic<bool> returned{false};
    const DWORD uiThread = GetCurrentThreadId();
    std::thread watcher([&] {
        HWND box = nullptr;
        // Up to 1500 tries of 10 ms, about 15 seconds, or until show() returns without such a box.
        for (int i = 0; i < 1500 && box == nullptr && !returned; ++i) {
            box = FindWindowA("#32770", caption);
            if (box == nullptr || !IsWindowVisible(box)) {
                // A box that is not visible yet may lack its texts and buttons, so it counts as
                // not found and is tried again.
                box = nullptr;
                Sleep(10);
            }
        }
        if (box != nullptr) {
            seen.found = true;
            seen.owner = GetWindow(box, GW_OWNER);
            EnumChildWindows(box, readMessageBoxChild, reinterpret_cast<LPARAM>(&seen));
            // Posted last, when everything has been read, because OK destroys the box and lets
            // show() return.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return;
        }
        // No box of that caption: close whatever dialog keeps the user-interface thread.
        while (!returned) {
            // Repeated until show() returns, since another dialog may open after the first is
            // closed.
            EnumThreadWindows(uiThread, pressOkOnDialog, 0);
            Sleep(50);
        }
    });
    show();
    returned = true;
    // Only after the join is seen complete and free of the other thread.
    watcher.join();
    return seen;
}

}  // namespace quelltap::wintest
