// Several players recording the same title into the same folder at the same moment. Each player
// is a process of its own (a copy of this program) with its own copy of the plug-in loaded; all
// of them press Record, then wait for one start signal and hand over their blocks, so that every
// one of them begins its file at once. The folder already holds many files of the names they
// would choose. Afterwards no file that was there may have changed, and every recording must be
// in a file of its own: a valid WAV whose header agrees with its size, holding exactly that
// player's blocks, all of them, in order.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "block_stream.h"
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

constexpr int kPlayers = 8;
constexpr int kRounds = 20;
constexpr int kBlocksEach = 16;  // per recording
constexpr int kFrames = 576;
constexpr int kPreexisting = 300;
constexpr char kTitle[] = "Title - Winamp";
constexpr DWORD kReadyMs = 60000;
constexpr DWORD kFinishMs = 120000;

// Recording r (round * kPlayers + player) is made of blocks r * kBlocksEach onwards: the marks
// tell whose blocks are in a file.
std::vector<StreamBlock> theStream() {
    return uniformStream(kRounds * kPlayers * kBlocksEach, kFrames, StreamFormat{2, 16, 44100});
}

// The name the plug-in gives the i-th recording of the title in a folder.
std::string titleFileName(int i) {
    if (i == 0) return "Title .wav";
    char name[32];
    std::snprintf(name, sizeof name, "%.02d-Title .wav", i);
    return name;
}

// The player's side: Record, tell the test it is ready, wait for the start signal, hand over
// its recording's blocks, Stop.
int runPlayer(int recording, const char* goName, const char* readyName) {
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, goName);
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, readyName);
    if (go == nullptr || ready == nullptr) return 10;
    const std::vector<Block> blocks =
        streamBlocks(theStream(), static_cast<std::uint32_t>(recording * kBlocksEach), kBlocksEach);
    PluginHost host;
    host.start();
    if (host.module() == nullptr || host.controlWindow() == nullptr) return 11;
    host.setTitle(kTitle);
    host.record();
    ReleaseSemaphore(ready, 1, nullptr);
    waitOrDie(go, kFinishMs, "the start signal");
    const ::testing::AssertionResult played = host.play(blocks);
    host.stop();
    if (!played) {
        std::fprintf(stderr, "player of recording %d: %s\n", recording, played.message());
        return 12;
    }
    return 0;
}

class ConcurrentRecorders : public PluginTest {
protected:
    // Starts one player per recording of the round, lets them all start at once, and waits
    // until every one of them has ended.
    void playRound(int round) {
        const std::string tag =
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(round);
        const std::string goName = "Local\\quelltap-concurrent-go-" + tag;
        const std::string readyName = "Local\\quelltap-concurrent-ready-" + tag;
        HANDLE go = CreateEventA(nullptr, TRUE, FALSE, goName.c_str());
        HANDLE ready = CreateSemaphoreA(nullptr, 0, kPlayers, readyName.c_str());
        ASSERT_NE(go, nullptr);
        ASSERT_NE(ready, nullptr);

        char self[MAX_PATH];
        GetModuleFileNameA(nullptr, self, sizeof self);
        std::vector<HANDLE> players;
        for (int p = 0; p < kPlayers; ++p) {
            std::string commandLine = "\"" + std::string(self) + "\" --player " +
                                      std::to_string(round * kPlayers + p) + " " + goName + " " +
                                      readyName + " \"" + pluginPath() + "\"";
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION child{};
            ASSERT_TRUE(CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0,
                                       nullptr, nullptr, &startup, &child));
            CloseHandle(child.hThread);
            players.push_back(child.hProcess);
        }
        auto endAll = [&] {
            for (HANDLE h : players) {
                TerminateProcess(h, 9);
                WaitForSingleObject(h, 10000);
                CloseHandle(h);
            }
        };
        for (int p = 0; p < kPlayers; ++p) {
            if (WaitForSingleObject(ready, kReadyMs) != WAIT_OBJECT_0) {
                endAll();
                FAIL() << "round " << round << ": only " << p << " players got ready";
            }
        }
        SetEvent(go);
        const DWORD finished = WaitForMultipleObjects(static_cast<DWORD>(players.size()),
                                                      players.data(), TRUE, kFinishMs);
        if (finished == WAIT_TIMEOUT) {
            endAll();
            FAIL() << "round " << round << ": the players did not finish";
        }
        for (int p = 0; p < kPlayers; ++p) {
            DWORD code = 1;
            GetExitCodeProcess(players[static_cast<std::size_t>(p)], &code);
            EXPECT_EQ(code, 0u) << "round " << round << ": player " << p << " failed";
            CloseHandle(players[static_cast<std::size_t>(p)]);
        }
        CloseHandle(go);
        CloseHandle(ready);
    }

    // The folder's files and their bytes, as last seen.
    std::map<std::string, std::vector<unsigned char>> known;
};

TEST_F(ConcurrentRecorders, EachRecordingInAFileOfItsOwnAndNoFileOverwritten) {
    for (int i = 0; i < kPreexisting; ++i) {
        const std::string text = "there before the players: " + std::to_string(i);
        const std::vector<unsigned char> bytes =
            wavBytes(1, 8000, 8, std::vector<unsigned char>(text.begin(), text.end()));
        std::FILE* f = std::fopen(folder.file(titleFileName(i)).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        known[titleFileName(i)] = bytes;
    }
    const std::vector<StreamBlock> stream = theStream();
    int badFiles = 0, newFiles = 0;

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(playRound(round));

        // Nothing that was there changed.
        const std::vector<std::string> names = folder.names();
        const std::set<std::string> present(names.begin(), names.end());
        for (const auto& [name, bytes] : known) {
            if (present.count(name) == 0)
                ADD_FAILURE() << name << " is gone";
            else if (readFile(folder.file(name)) != bytes)
                ADD_FAILURE() << name << ", there before the round, was overwritten ("
                              << bytes.size() << " bytes, now "
                              << readFile(folder.file(name)).size() << ")";
        }

        // One new file per player, each holding one whole recording of this round.
        std::vector<std::string> fresh;
        for (const std::string& n : names)
            if (known.count(n) == 0) fresh.push_back(n);
        EXPECT_EQ(fresh.size(), static_cast<std::size_t>(kPlayers))
            << "recordings lost: they went into another's file";
        std::set<int> recordings;
        std::vector<std::string> goodPaths;
        for (const std::string& n : fresh) {
            ++newFiles;
            std::vector<FileRun> runs;
            const std::string problem = checkFiles({folder.file(n)}, stream, &runs);
            std::string whose;
            if (problem.empty()) {
                const FileRun& r = runs[0];
                const int recording = r.empty ? -1 : static_cast<int>(r.first) / kBlocksEach;
                if (r.empty || r.first % kBlocksEach != 0 ||
                    r.last != r.first + kBlocksEach - 1)
                    whose = "holds blocks " + std::to_string(r.first) + " to " +
                            std::to_string(r.last) + ", not one whole recording";
                else if (recording / kPlayers != round)
                    whose = "holds a recording of another round";
                else if (!recordings.insert(recording).second)
                    whose = "holds a recording that is in another file too";
            }
            if (!problem.empty() || !whose.empty()) {
                ++badFiles;
                ADD_FAILURE() << n << ": " << (problem.empty() ? whose : problem);
            } else {
                goodPaths.push_back(folder.file(n));
            }
        }
        EXPECT_EQ(checkFiles(goodPaths, stream, nullptr), "");
        EXPECT_EQ(recordings.size(), static_cast<std::size_t>(kPlayers))
            << "not every player's recording is in a file of its own";
        for (const std::string& n : fresh) known[n] = readFile(folder.file(n));
    }
    std::printf("%d of %d new files did not hold exactly one recording\n", badFiles, newFiles);
}

}  // namespace
}  // namespace quelltap::testing

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--player") {
        quelltap::testing::setPluginPath(argv[5]);
        return quelltap::testing::runPlayer(std::atoi(argv[2]), argv[3], argv[4]);
    }
    return quelltap::testing::runPluginTests(argc, argv);
}
