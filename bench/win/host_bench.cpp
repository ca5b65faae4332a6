// Measures what recording costs a player, through the real plug-in DLL: this program plays the
// host's part (a main window, the plug-in's module, an audio thread feeding blocks as fast as it
// can) and reports, as one JSON object on standard output:
//   real_time_factor        seconds of audio recorded per second of wall time
//   floor_real_time_factor  the same blocks written with plain buffered writes
//   latency_ms              p50/p99/max of one modifySamples call while the UI thread is
//                           pumping, blocked for one second waiting for the audio thread (as a
//                           player's stop does), and busy for 200 ms at a time
//   ui_cpu_ms_per_audio_s   CPU time of the UI thread per second of audio, while it only
//                           pumps (so: the plug-in's window updates)
// Usage: host_bench PLUGIN.dll FOLDER RATE BITS CHANNELS FRAMES SECONDS_OF_AUDIO
//
// With --start instead, it measures the start of a file: the one modifySamples call after
// Record that creates the file (44.1 kHz 16-bit stereo, 576 frames), median of several starts,
// in a folder that holds 200 other files and either none or 1,000 files of the names the
// recording would take. FOLDER must be a folder for this alone: its files are removed. Prints
//   {"files_0": {"ms": X}, "files_1000": {"ms": Y}}
// Usage: host_bench PLUGIN.dll FOLDER --start
//
// With --stall, it measures how long the player's window waits while one write of a recording
// takes 3 s (blocks of 576 frames about every millisecond, the DLL's write made to wait): a
// thread sends WM_NULL to the host window every 10 ms and keeps the longest answer. With no
// button pressed, and with Stop clicked 1 s into the stall (and how long after the click Stop
// returned, counting any time the window's thread was held already); the longest of five
// stalls each. FOLDER must be a folder for this alone: its files are removed. Prints
//   {"write_3s": {"ui_max_wait_ms": X, "stop_at_1s": {"ui_max_wait_ms": Y, "stop_ms": Z}}}
// Usage: host_bench PLUGIN.dll FOLDER --stall
//
// With --ui-cost, it measures what Record and an automatic split (the host's next-track
// command in automatic mode) cost the user-interface thread in FOLDER as it is (the files it
// records there are removed again): the median time of the button's or the command's message.
//   {"record_ms": X, "split_ms": Y}
// Usage: host_bench PLUGIN.dll FOLDER --ui-cost
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_abi/dsp_abi.h"
#include "tests/support/file_call_hold.h"

namespace {

double now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double threadCpuSeconds(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(thread, &created, &exited, &kernel, &user);
    auto seconds = [](FILETIME f) {
        return (static_cast<unsigned long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "host_bench: %s\n", what);
    std::exit(1);
}

void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

struct Options {
    const char* plugin;
    const char* folder;
    int rate, bits, channels, frames;
    double seconds;
};

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> v) {
    Percentiles p;
    if (v.empty()) return p;
    std::sort(v.begin(), v.end());
    p.p50 = v[v.size() / 2];
    p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    p.max = v.back();
    return p;
}

struct WindowSearch {
    HWND host, found;
};

BOOL CALLBACK matchControlWindow(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<WindowSearch*>(p);
    if (GetWindow(w, GW_OWNER) == s->host && GetDlgItem(w, 1003) != nullptr) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

HWND findControlWindow(HWND host) {
    WindowSearch search{host, nullptr};
    EnumWindows(matchControlWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void press(HWND control, int id) {
    SendMessageA(control, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(control, id)));
}

enum class UiCondition { Pumping, Blocked, Busy };

struct Run {
    double wallSeconds = 0;
    double uiCpuSeconds = 0;
    std::vector<double> latencies;  // ms
};

// One recording of the given length with the UI thread in the given condition.
Run record(dsp::DspModule* module, HWND control, const Options& o, UiCondition condition) {
    const long long totalFrames = static_cast<long long>(o.seconds * o.rate);
    const long long blocks = (totalFrames + o.frames - 1) / o.frames;
    std::vector<unsigned char> block(static_cast<std::size_t>(o.frames) * o.channels * o.bits / 8);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);

    press(control, 1003);  // Record
    Run run;
    run.latencies.reserve(static_cast<std::size_t>(blocks));
    std::atomic<bool> done{false};
    HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const double start = now();
    std::thread audio([&] {
        for (long long i = 0; i < blocks; ++i) {
            const double t0 = now();
            module->modifySamples(module, block.data(), o.frames, o.bits, o.channels, o.rate);
            run.latencies.push_back((now() - t0) * 1000.0);
        }
        done = true;
        SetEvent(finished);
    });
    const double cpu0 = threadCpuSeconds(GetCurrentThread());
    while (!done) {
        switch (condition) {
            case UiCondition::Pumping:
                pump();
                MsgWaitForMultipleObjects(1, &finished, FALSE, 5, QS_ALLINPUT);
                break;
            case UiCondition::Blocked:
                // As a player's stop does: wait for the audio thread without pumping.
                WaitForSingleObject(finished, 1000);
                pump();
                break;
            case UiCondition::Busy: {
                const double until = now() + 0.2;
                while (now() < until && !done) {
                }
                pump();
                break;
            }
        }
    }
    audio.join();
    run.wallSeconds = now() - start;
    run.uiCpuSeconds = threadCpuSeconds(GetCurrentThread()) - cpu0;
    pump();
    press(control, 1004);  // Stop
    pump();
    CloseHandle(finished);
    return run;
}

double floorRealTimeFactor(const Options& o) {
    const long long totalFrames = static_cast<long long>(o.seconds * o.rate);
    const long long blocks = (totalFrames + o.frames - 1) / o.frames;
    std::vector<unsigned char> block(static_cast<std::size_t>(o.frames) * o.channels * o.bits / 8, 3);
    const std::string path = std::string(o.folder) + "\\floor.raw";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) die("cannot write the floor file");
    const double start = now();
    for (long long i = 0; i < blocks; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    const double wall = now() - start;
    DeleteFileA(path.c_str());
    return static_cast<double>(blocks) * o.frames / o.rate / wall;
}

void printLatency(const char* name, const Percentiles& p, bool last) {
    std::printf("\"%s\": {\"p50\": %.4f, \"p99\": %.4f, \"max\": %.4f}%s", name, p.p50, p.p99,
                p.max, last ? "" : ", ");
}

void deleteRecordings(const char* folder) {
    WIN32_FIND_DATAA data;
    const std::string pattern = std::string(folder) + "\\*.wav";
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        DeleteFileA((std::string(folder) + "\\" + data.cFileName).c_str());
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

constexpr char kHostTitle[] = "1. Bench - Block - Winamp";
constexpr char kTitleStem[] = "1. Bench - Block ";  // what the file names are made of
constexpr int kStarts = 9;
constexpr int kSameNamed = 1000;
constexpr int kOtherFiles = 200;

std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

void removeFiles(const std::string& folder, const std::set<std::string>& keep = {}) {
    for (const std::string& name : filesIn(folder))
        if (keep.count(name) == 0) DeleteFileA((folder + "\\" + name).c_str());
}

void makeFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) die("cannot make a file in the start folder");
    CloseHandle(file);
}

// The file name the plug-in gives the i-th recording of the host's title.
std::string sameNamed(int i) {
    if (i == 0) return std::string(kTitleStem) + ".wav";
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%.02d-", i);
    return prefix + std::string(kTitleStem) + ".wav";
}

// Median duration of the block that starts a file, each time with a fresh Record; the file it
// made is removed afterwards, so the folder stays as it was.
double fileStartMs(dsp::DspModule* module, HWND control, const std::string& folder) {
    const std::set<std::string> before = filesIn(folder);
    std::vector<unsigned char> block(576 * 2 * 2);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
    std::vector<double> durations;
    for (int i = 0; i < kStarts; ++i) {
        press(control, 1003);  // Record
        pump();
        Sleep(50);
        pump();
        double ms = 0;
        std::thread audio([&] {
            const double t0 = now();
            module->modifySamples(module, block.data(), 576, 16, 2, 44100);
            ms = (now() - t0) * 1000.0;
        });
        audio.join();
        durations.push_back(ms);
        pump();
        press(control, 1004);  // Stop
        pump();
        const std::set<std::string> after = filesIn(folder);
        if (after.size() != before.size() + 1) die("the block after Record made no file");
        removeFiles(folder, before);
    }
    return percentiles(durations).p50;
}

int benchFileStart(dsp::DspModule* module, HWND control, const std::string& folder) {
    SetDlgItemTextA(control, 1002, folder.c_str());
    pump();
    removeFiles(folder);
    for (int i = 0; i < kOtherFiles; ++i)
        makeFile(folder + "\\Other " + std::to_string(i) + ".wav");
    const double none = fileStartMs(module, control, folder);
    for (int i = 0; i < kSameNamed; ++i) makeFile(folder + "\\" + sameNamed(i));
    const double many = fileStartMs(module, control, folder);
    removeFiles(folder);
    std::printf("{\"files_0\": {\"ms\": %.4f}, \"files_1000\": {\"ms\": %.4f}}\n", none, many);
    return 0;
}

// The longest answer of the host window to WM_NULL, sent every 10 ms from a thread of its own.
class WindowProbe {
public:
    explicit WindowProbe(HWND window) : window_(window), thread_([this] { run(); }) {}
    ~WindowProbe() { finish(); }
    // Called on the window's thread, which answers the probe's last message meanwhile.
    double finish() {
        running_ = false;
        while (!ended_) {
            pump();
            Sleep(1);
        }
        if (thread_.joinable()) thread_.join();
        return longestMs_;
    }

private:
    void run() {
        while (running_) {
            const double t0 = now();
            DWORD_PTR result;
            SendMessageTimeoutA(window_, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &result);
            longestMs_ = std::max(longestMs_, (now() - t0) * 1000.0);
            Sleep(10);
        }
        ended_ = true;
    }
    HWND window_;
    std::atomic<bool> running_{true}, ended_{false};
    double longestMs_ = 0;
    std::thread thread_;
};

// Pumps the UI thread's messages for the given time.
void pumpFor(double seconds) {
    const double until = now() + seconds;
    for (double left = seconds; left > 0; left = until - now()) {
        pump();
        const DWORD ms = left < 0.005 ? static_cast<DWORD>(left * 1000.0) : 5;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
    }
}

constexpr DWORD kStallMs = 3000;
// A stall can hold the window's thread only when that thread needs the plug-in during it, as
// for a window update that falls due: most stalls, not every one, hence several.
constexpr int kStalls = 5;

// One recording with a block every millisecond or so (window updates keep coming, as when a
// player catches up), one write of which is held 3 s; Stop pressed at
// stopAt seconds into the stall (never if negative). Returns the window's longest wait, and
// how long Stop took.
std::pair<double, double> stalledWrite(dsp::DspModule* module, HWND host, HWND control,
                                       quelltap::testing::FileCallHold& calls, double stopAt) {
    using quelltap::testing::FileCall;
    std::vector<unsigned char> block(576 * 2 * 2);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
    press(control, 1003);  // Record
    pump();
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        while (playing) {
            module->modifySamples(module, block.data(), 576, 16, 2, 44100);
            Sleep(1);
        }
    });
    WindowProbe probe(host);
    pumpFor(0.3);
    calls.hold(FileCall::Write, 1, kStallMs);
    while (!calls.waitHeld(0)) pumpFor(0.005);
    const double heldAt = now();
    double stopMs = 0;
    if (stopAt >= 0) {
        // As a click at that moment: answered when the window's thread gets to it and Stop
        // has returned, however long the thread was held before.
        const double clicked = heldAt + stopAt;
        pumpFor(clicked - now());
        press(control, 1004);  // Stop
        stopMs = (now() - clicked) * 1000.0;
    }
    while (!calls.waitReturned(0)) pumpFor(0.005);
    pumpFor(0.5);
    const double longest = probe.finish();
    playing = false;
    audio.join();
    press(control, 1004);  // Stop
    pump();
    return {longest, stopMs};
}

int benchStall(dsp::DspModule* module, HWND host, HWND control, HMODULE library,
               const std::string& folder) {
    quelltap::testing::FileCallHold calls(library);
    if (!calls.imports(quelltap::testing::FileCall::Write)) die("the plug-in imports no WriteFile");
    SetDlgItemTextA(control, 1002, folder.c_str());
    pump();
    removeFiles(folder);
    double idle = 0;
    std::pair<double, double> stop{0, 0};
    for (int i = 0; i < kStalls; ++i) {
        idle = std::max(idle, stalledWrite(module, host, control, calls, -1).first);
        removeFiles(folder);
        const std::pair<double, double> s = stalledWrite(module, host, control, calls, 1.0);
        stop = {std::max(stop.first, s.first), std::max(stop.second, s.second)};
        removeFiles(folder);
    }
    std::printf("{\"write_3s\": {\"ui_max_wait_ms\": %.1f, \"stop_at_1s\": "
                "{\"ui_max_wait_ms\": %.1f, \"stop_ms\": %.1f}}}\n",
                idle, stop.first, stop.second);
    return 0;
}

double medianMs(std::vector<double> v) { return percentiles(std::move(v)).p50; }

constexpr int kUiCostRuns = 9;

// Record and an automatic split, timed on the UI thread, in the folder as it is.
int benchUiCost(dsp::DspModule* module, HWND host, HWND control, const std::string& folder) {
    SetDlgItemTextA(control, 1002, folder.c_str());
    pump();
    std::vector<unsigned char> block(576 * 2 * 2);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
    auto play = [&] {
        std::thread audio([&] { module->modifySamples(module, block.data(), 576, 16, 2, 44100); });
        audio.join();
    };

    std::vector<double> records;
    for (int i = 0; i < kUiCostRuns; ++i) {
        const double t0 = now();
        press(control, 1003);  // Record
        records.push_back((now() - t0) * 1000.0);
        pumpFor(0.05);
        press(control, 1004);  // Stop
        pumpFor(0.05);
    }

    // Automatic mode: each next-track command stops the recording and records the next track.
    SendDlgItemMessageA(control, 1007, BM_SETCHECK, BST_CHECKED, 0);
    press(control, 1007);
    pump();
    press(control, 1003);
    pumpFor(0.05);
    play();
    std::vector<double> splits;
    for (int i = 0; i < kUiCostRuns; ++i) {
        const double t0 = now();
        SendMessageA(host, WM_COMMAND, 40048, 0);  // the host's next-track command
        splits.push_back((now() - t0) * 1000.0);
        pumpFor(0.05);
        play();
    }
    press(control, 1004);
    pumpFor(0.05);
    SendDlgItemMessageA(control, 1007, BM_SETCHECK, BST_UNCHECKED, 0);
    press(control, 1007);
    pump();
    // The tracks recorded here, by name: listing a crowded folder again would take long.
    for (int i = 0; i <= kUiCostRuns; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\%02d-Track.wav", i);
        if (!DeleteFileA((folder + name).c_str())) die("a split made no file");
    }
    std::printf("{\"record_ms\": %.4f, \"split_ms\": %.4f}\n", medianMs(records),
                medianMs(splits));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[3] : "";
    const bool startOnly = mode == "--start";
    if (argc != 8 && mode != "--start" && mode != "--stall" && mode != "--ui-cost")
        die("usage: host_bench PLUGIN FOLDER RATE BITS CHANNELS FRAMES SECONDS\n"
            "       host_bench PLUGIN FOLDER --start | --stall | --ui-cost");
    Options o{argv[1], argv[2], 0, 0, 0, 0, 0};
    if (mode.empty()) {
        o.rate = std::atoi(argv[3]);
        o.bits = std::atoi(argv[4]);
        o.channels = std::atoi(argv[5]);
        o.frames = std::atoi(argv[6]);
        o.seconds = std::atof(argv[7]);
    }

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "QuelltapBenchHost";
    RegisterClassA(&wc);
    HWND host = CreateWindowA(wc.lpszClassName, kHostTitle,
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 275, 116, nullptr, nullptr,
                              wc.hInstance, nullptr);
    if (!host) die("cannot create the host window");

    HMODULE library = LoadLibraryA(o.plugin);
    if (!library) die("cannot load the plug-in");
    auto getHeader = reinterpret_cast<dsp::GetHeaderFn>(
        reinterpret_cast<void*>(GetProcAddress(library, dsp::kEntryName)));
    if (!getHeader) die("no entry point");
    dsp::DspModule* module = getHeader()->getModule(0);
    module->parentWindow = host;
    module->moduleInstance = library;
    module->init(module);
    pump();
    HWND control = findControlWindow(host);
    if (!control) die("no control window");
    if (!mode.empty()) {
        const int status = startOnly ? benchFileStart(module, control, o.folder)
                           : mode == "--stall"
                               ? benchStall(module, host, control, library, o.folder)
                               : benchUiCost(module, host, control, o.folder);
        module->quit(module);
        FreeLibrary(library);
        DestroyWindow(host);
        return status;
    }
    SetDlgItemTextA(control, 1002, o.folder);
    pump();

    const Run pumping = record(module, control, o, UiCondition::Pumping);
    deleteRecordings(o.folder);
    const Run blocked = record(module, control, o, UiCondition::Blocked);
    deleteRecordings(o.folder);
    const Run busy = record(module, control, o, UiCondition::Busy);
    deleteRecordings(o.folder);
    const double floor = floorRealTimeFactor(o);

    module->quit(module);
    FreeLibrary(library);
    DestroyWindow(host);

    std::printf("{\"real_time_factor\": %.1f, \"floor_real_time_factor\": %.1f, ",
                o.seconds / pumping.wallSeconds, floor);
    std::printf("\"latency_ms\": {");
    printLatency("pumping", percentiles(pumping.latencies), false);
    printLatency("blocked", percentiles(blocked.latencies), false);
    printLatency("busy", percentiles(busy.latencies), true);
    std::printf("}, \"ui_cpu_ms_per_audio_s\": %.4f}\n", pumping.uiCpuSeconds * 1000.0 / o.seconds);
    return 0;
}
