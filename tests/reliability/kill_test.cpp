// A player killed in the middle of a recording: this program starts a copy of itself as the
// player, which records blocks through the plug-in and signals after a given number of them;
// the watcher then ends it with TerminateProcess, so no destructor, close or flush runs. The
// file left on disk must be a valid WAV whose header agrees with its size and whose data is
// every block handed over before the kill.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "block_stream.h"
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr std::uint32_t kSeed = 7041;

std::string eventName(DWORD watcher, int blocks) {
    return "Local\\quelltap-kill-" + std::to_string(watcher) + "-" + std::to_string(blocks);
}

// The player's side: records `blocks` blocks, tells the watcher, and goes on living (its audio
// thread parked, its UI thread pumping) until it is killed.
int runVictim(int blocks, DWORD watcher, const std::string& folderPath) {
    HANDLE reached = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName(watcher, blocks).c_str());
    if (reached == nullptr) return 10;
    const std::vector<StreamBlock> stream = randomStream(kSeed, blocks, 4096);
    registry::setFolder(folderPath);
    PluginHost host;
    host.start();
    host.setTitle("4. Killed - Mid Recording - Winamp");
    host.record();
    dsp::DspModule* module = host.module();
    std::thread audio([&] {
        std::vector<unsigned char> buffer;
        for (int i = 0; i < blocks; ++i) {
            const StreamBlock& b = stream[static_cast<std::size_t>(i)];
            buffer.resize(b.bytes());
            fillBlock(static_cast<std::uint32_t>(i), b.bytes(), buffer.data());
            module->modifySamples(module, buffer.data(), b.frames, b.format.bitsPerSample,
                                  b.format.channels, b.format.sampleRate);
        }
        SetEvent(reached);
        Sleep(INFINITE);
    });
    audio.detach();
    for (;;) {
        host.pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Starts this program again as the player that is to be killed, in the role given (--victim
// or --streamer) with its number, this process's id, the folder and the plug-in. The handles
// are null when it could not be started.
PROCESS_INFORMATION startPlayer(const char* role, int number, const std::string& folder) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string commandLine = "\"" + std::string(self) + "\" " + role + " " +
                              std::to_string(number) + " " +
                              std::to_string(GetCurrentProcessId()) + " \"" + folder + "\" \"" +
                              pluginPath() + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child))
        child = PROCESS_INFORMATION{};
    return child;
}

class KillTest : public ::testing::TestWithParam<int> {};

TEST_P(KillTest, FileHoldsEveryBlockHandedOver) {
    const int blocks = GetParam();
    ScratchFolder folder;
    const std::string name = eventName(GetCurrentProcessId(), blocks);
    HANDLE reached = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(reached, nullptr);

    const PROCESS_INFORMATION child = startPlayer("--victim", blocks, folder.path());
    ASSERT_NE(child.hProcess, nullptr);
    HANDLE waits[2] = {reached, child.hProcess};
    const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 120000);
    if (woke != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 9);
        FAIL() << "the player never reached block " << blocks << " (wait result " << woke << ")";
    }
    ASSERT_TRUE(TerminateProcess(child.hProcess, 9));
    WaitForSingleObject(child.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 9u) << "the player ended by itself";
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(reached);
    registry::removeKey();

    const std::vector<StreamBlock> stream = randomStream(kSeed, blocks, 4096);
    std::vector<std::string> paths;
    for (const std::string& n : folder.names()) paths.push_back(folder.file(n));
    ASSERT_FALSE(paths.empty()) << "no file left behind";
    std::vector<FileRun> runs;
    ASSERT_EQ(checkFiles(paths, stream, &runs), "");
    // Together the files hold blocks 0 to blocks-1, each once.
    std::size_t held = 0;
    std::uint32_t first = UINT32_MAX, last = 0;
    for (const FileRun& r : runs) {
        if (r.empty) continue;
        held += r.last - r.first + 1;
        first = std::min(first, r.first);
        last = std::max(last, r.last);
    }
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, static_cast<std::uint32_t>(blocks - 1));
    EXPECT_EQ(held, static_cast<std::size_t>(blocks)) << "blocks lost before the kill";
}

std::vector<int> killPoints() {
    std::vector<int> points = {1, 2, 39, 577};
    std::mt19937 random(kSeed);
    for (int i = 0; i < 3; ++i) points.push_back(3 + static_cast<int>(random() % 3000));
    return points;
}

INSTANTIATE_TEST_SUITE_P(AtBlock, KillTest, ::testing::ValuesIn(killPoints()));

// A player killed while it streams: its audio thread hands blocks over back to back, without
// a pause, so the kill lands in the middle of the block step, of an append or of the header's
// update. Whenever it lands, the header accounts for whole blocks only, and the file holds what
// the header says and at most part of the next block after it (the samples go in before the
// header): the data is a prefix of what was fed.
constexpr StreamFormat kStreamFormat{2, 16, 44100};
constexpr int kStreamFrames = 576;
constexpr int kKills = 12;
constexpr DWORD kLatestKillMs = 200;

std::string streamEventName(DWORD watcher, int kill) {
    return "Local\\quelltap-stream-" + std::to_string(watcher) + "-" + std::to_string(kill);
}

// The player's side: streams blocks 0, 1, 2, ... for ever; tells the watcher once the first
// has been handed over.
int runStreamer(int kill, DWORD watcher, const std::string& folderPath) {
    HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, streamEventName(watcher, kill).c_str());
    if (started == nullptr) return 10;
    registry::setFolder(folderPath);
    PluginHost host;
    host.start();
    host.setTitle("5. Killed - Mid Stream - Winamp");
    host.record();
    dsp::DspModule* module = host.module();
    const std::size_t bytes = StreamBlock{kStreamFrames, kStreamFormat}.bytes();
    std::thread audio([=] {
        std::vector<unsigned char> buffer(bytes);
        for (std::uint32_t i = 0;; ++i) {
            fillBlock(i, bytes, buffer.data());
            module->modifySamples(module, buffer.data(), kStreamFrames,
                                  kStreamFormat.bitsPerSample, kStreamFormat.channels,
                                  kStreamFormat.sampleRate);
            if (i == 0) SetEvent(started);
        }
    });
    audio.detach();
    for (;;) {
        host.pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// What is wrong with the file a streaming player left, or an empty text.
std::string checkStreamFile(const std::vector<unsigned char>& file) {
    const std::size_t block = StreamBlock{kStreamFrames, kStreamFormat}.bytes();
    if (file.size() < 44) return "a file of " + std::to_string(file.size()) + " bytes";
    // Every byte of the header but the two lengths is that of an empty file of the format.
    const std::vector<unsigned char> empty = wavBytes(
        kStreamFormat.channels, kStreamFormat.sampleRate, kStreamFormat.bitsPerSample, {});
    for (std::size_t at = 0; at < 44; ++at)
        if ((at < 4 || at >= 8) && at < 40 && file[at] != empty[at])
            return "header byte " + std::to_string(at) + " is not that of the stream's format";
    const std::uint32_t data = le32(file, 40), riff = le32(file, 4);
    if (riff != data + 36)
        return "RIFF length " + std::to_string(riff) + " for data " + std::to_string(data);
    if (data % block != 0) return "data of " + std::to_string(data) + " bytes: not whole blocks";
    if (file.size() < 44u + data)
        return "the header says " + std::to_string(data) + " bytes, the file holds " +
               std::to_string(file.size() - 44);
    const std::size_t extra = file.size() - 44 - data;
    if (extra > block) return std::to_string(extra) + " bytes past the header's data";
    // The blocks the header accounts for, then the beginning of the next one.
    std::vector<unsigned char> expected(block);
    const std::uint32_t blocks = data / block;
    for (std::uint32_t i = 0; i <= blocks; ++i) {
        fillBlock(i, block, expected.data());
        const std::size_t at = 44 + static_cast<std::size_t>(i) * block;
        const std::size_t n = i < blocks ? block : extra;
        if (!std::equal(file.begin() + at, file.begin() + at + n, expected.begin()))
            return "block " + std::to_string(i) + " is not what was fed";
    }
    return "";
}

TEST(KillMidStream, FileHoldsWholeBlocksWheneverThePlayerIsKilled) {
    unsigned seed = std::random_device{}();
    if (const char* fixed = std::getenv("QUELLTAP_KILL_SEED"))
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    std::printf("kill moments from seed %u (QUELLTAP_KILL_SEED repeats them)\n", seed);
    std::fflush(stdout);
    std::mt19937 random(seed);
    for (int kill = 0; kill < kKills; ++kill) {
        const DWORD afterMs = random() % (kLatestKillMs + 1);
        SCOPED_TRACE("kill " + std::to_string(kill) + ", " + std::to_string(afterMs) +
                     " ms into the stream, seed " + std::to_string(seed));
        ScratchFolder folder;
        HANDLE started = CreateEventA(nullptr, TRUE, FALSE,
                                      streamEventName(GetCurrentProcessId(), kill).c_str());
        ASSERT_NE(started, nullptr);
        const PROCESS_INFORMATION child = startPlayer("--streamer", kill, folder.path());
        ASSERT_NE(child.hProcess, nullptr);
        HANDLE waits[2] = {started, child.hProcess};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, 120000);
        if (woke == WAIT_OBJECT_0) Sleep(afterMs);
        TerminateProcess(child.hProcess, 9);
        WaitForSingleObject(child.hProcess, 30000);
        DWORD code = 0;
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        CloseHandle(started);
        registry::removeKey();
        ASSERT_EQ(woke, WAIT_OBJECT_0) << "the player never streamed";
        EXPECT_EQ(code, 9u) << "the player ended by itself";

        const std::vector<std::string> names = folder.names();
        ASSERT_EQ(names, std::vector<std::string>{"5. Killed - Mid Stream .wav"});
        const std::vector<unsigned char> file = readFile(folder.file(names[0]));
        EXPECT_EQ(checkStreamFile(file), "");
        std::printf("kill %d after %lu ms: %zu bytes\n", kill, afterMs, file.size());
    }
}

}  // namespace
}  // namespace quelltap::testing

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--victim") {
        quelltap::testing::setPluginPath(argv[5]);
        return quelltap::testing::runVictim(std::atoi(argv[2]),
                                            static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)),
                                            argv[4]);
    }
    if (argc == 6 && std::string(argv[1]) == "--streamer") {
        quelltap::testing::setPluginPath(argv[5]);
        const DWORD watcher = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
        return quelltap::testing::runStreamer(std::atoi(argv[2]), watcher, argv[4]);
    }
    return quelltap::testing::runPluginTests(argc, argv);
}
