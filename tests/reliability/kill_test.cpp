// A player killed in the middle of a recording: this program starts a copy of itself as the
// player, which records blocks through the plug-in and signals after a given number of them;
// the watcher then ends it with TerminateProcess, so no destructor, close or flush runs. The
// file left on disk must be a valid WAV whose header agrees with its size and whose data is
// every block handed over before the kill.
#include <windows.h>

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

class KillTest : public ::testing::TestWithParam<int> {};

TEST_P(KillTest, FileHoldsEveryBlockHandedOver) {
    const int blocks = GetParam();
    ScratchFolder folder;
    const std::string name = eventName(GetCurrentProcessId(), blocks);
    HANDLE reached = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(reached, nullptr);

    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string commandLine = "\"" + std::string(self) + "\" --victim " + std::to_string(blocks) +
                              " " + std::to_string(GetCurrentProcessId()) + " \"" +
                              folder.path() + "\" \"" + pluginPath() + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &child));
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

}  // namespace
}  // namespace quelltap::testing

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--victim") {
        quelltap::testing::setPluginPath(argv[5]);
        return quelltap::testing::runVictim(std::atoi(argv[2]),
                                            static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)),
                                            argv[4]);
    }
    return quelltap::testing::runPluginTests(argc, argv);
}
