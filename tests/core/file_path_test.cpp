// What the recorder does to the file system, under faults and under competition: every file it
// leaves is a valid WAV whose header claims exactly the whole blocks on disk, whatever operation
// fails; a start asks the file system once, however full the folder; no file is ever opened
// twice, by this recorder or by another one; names keep every script.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "fake_platform.h"
#include "ui/window_texts.h"
#include "feed.h"
#include "recorder_rig.h"
#include "recording/recorder.h"
#include "ui/window_texts.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"

namespace quelltap::testing {
namespace {

constexpr const char* kTitle = kRigTitle;
constexpr char kName[] = "3. Artist - Song .wav";

// A recorder on the fake platform, recording 16-bit stereo into a scratch folder of its own.
using Rig = RecorderRig;

// Block sizes of a short recording: different sizes, so that a cut in the wrong place shows.
const int kFrames[] = {576, 100, 576, 1, 2048, 576, 7, 576, 300, 576, 576, 33};

struct Outcome {
    std::vector<std::vector<unsigned char>> blocks;  // what was fed, in order
    // All updates, merged, after the last block: which fields changed, and the latest texts.
    struct {
        unsigned changed = 0;
        std::string status, caption;
    } updates;
    RecorderState state;
};

Outcome recordAll(Rig& rig) {
    Outcome out;
    rig.recorder.arm();
    for (int frames : kFrames) {
        out.blocks.push_back(rig.feed(frames));
        WindowUpdates u;
        if (rig.recorder.takeWindowUpdates(u)) {
            if (u.changed & WindowUpdates::Status) out.updates.status = ui::statusText(u);
            if (u.changed & WindowUpdates::Caption) out.updates.caption = ui::captionText(u.marker);
            out.updates.changed |= u.changed;
        }
    }
    out.state = rig.recorder.state();
    return out;
}

// The file, if any, holds a header that claims exactly its bytes, followed by whole blocks
// from the start of what was fed. Returns how many blocks it holds (-1 for no file).
int checkWholeBlockPrefix(const std::string& path, const Outcome& fed, const std::string& what) {
    std::ifstream probe(fromUtf8(path), std::ios::binary);
    if (!probe) return -1;
    const WavFile w = readWav(path);
    EXPECT_TRUE(w.consistent()) << what << ": header lengths equal the bytes present";
    std::vector<unsigned char> prefix;
    for (std::size_t i = 0; i <= fed.blocks.size(); ++i) {
        if (prefix == w.data) return static_cast<int>(i);
        if (i == fed.blocks.size() || prefix.size() > w.data.size()) break;
        prefix.insert(prefix.end(), fed.blocks[i].begin(), fed.blocks[i].end());
    }
    ADD_FAILURE() << what << ": the data is not a whole-block prefix of what was fed ("
                  << w.data.size() << " bytes)";
    return -2;
}

// After a failure the next Record records normally.
void checkRecordsAgain(Rig& rig, const std::string& what) {
    rig.platform.faults = FaultPlan{};
    rig.recorder.stop();
    rig.take();
    rig.platform.title = "4. After - Recovery - Winamp";
    rig.recorder.arm();
    auto a = rig.feed(576);
    auto b = rig.feed(576);
    rig.recorder.stop();
    a.insert(a.end(), b.begin(), b.end());
    const WavFile w = readWav(rig.folder.file("4. After - Recovery .wav"));
    EXPECT_TRUE(w.consistent()) << what;
    EXPECT_EQ(w.data, a) << what << ": the next recording is whole";
}

// How many file operations a recording of kFrames takes without a fault.
int operationsOfACleanRun() {
    Rig rig;
    recordAll(rig);
    rig.recorder.stop();
    return rig.platform.faults.operations;
}

// Fails each file operation of the recording in turn, as an error and as a short write.
TEST(FileFaults, EveryFailedOperationLeavesAValidFileAndIsReported) {
    const int operations = operationsOfACleanRun();
    ASSERT_EQ(operations, 2 + 2 * static_cast<int>(std::size(kFrames)))
        << "create and header, then an append and a header update per block";
    for (auto kind : {FaultPlan::Kind::Error, FaultPlan::Kind::ShortWrite}) {
        for (int at = 0; at < operations; ++at) {
            const std::string what = std::string(kind == FaultPlan::Kind::Error ? "error" : "short write") +
                                     " at operation " + std::to_string(at);
            Rig rig;
            rig.platform.faults.kind = kind;
            rig.platform.faults.at = at;
            const Outcome out = recordAll(rig);
            const bool creation = at <= 1;  // the file itself, or its header
            if (kind == FaultPlan::Kind::ShortWrite && at == 0) {
                // A creation has no short form: nothing failed.
                EXPECT_EQ(out.state, RecorderState::Recording) << what;
                continue;
            }
            const int blocks = checkWholeBlockPrefix(rig.folder.file(kName), out, what);
            if (creation) {
                EXPECT_EQ(blocks, -1) << what << ": no file that is not a WAV";
                EXPECT_EQ(out.updates.status, ui::kCannotCreateText) << what;
            } else {
                // Operation 2 + 2k is block k's append, 3 + 2k its header update.
                EXPECT_EQ(blocks, (at - 2) / 2) << what << ": every block before the failure";
                EXPECT_EQ(out.updates.status, ui::kCannotWriteText) << what;
                EXPECT_EQ(out.state, RecorderState::Idle) << what << ": the recording ended";
                EXPECT_TRUE(out.updates.changed & WindowUpdates::Stopped) << what;
            }
            EXPECT_EQ(out.updates.caption, ui::kCaption) << what << ": no marker";
            checkRecordsAgain(rig, what);
        }
    }
}

TEST(FileFaults, AFullDiskKeepsTheBlocksThatFit) {
    const std::uint64_t kHeader = 44;
    const struct {
        std::uint64_t diskBytes;
        int blocks;  // whole blocks that fit (-1: not even the header)
    } cases[] = {
        {0, -1},
        {43, -1},
        {kHeader, 0},
        {kHeader + 2303, 0},
        {kHeader + 2304, 1},
        {kHeader + 2304 + 400 + 2304 - 1, 2},  // blocks of 576, 100, 576 frames
        {kHeader + 2304 + 400 + 2304, 3},
    };
    for (const auto& c : cases) {
        const std::string what = "disk full at " + std::to_string(c.diskBytes);
        Rig rig;
        rig.platform.faults.kind = FaultPlan::Kind::DiskFull;
        rig.platform.faults.diskBytes = c.diskBytes;
        const Outcome out = recordAll(rig);
        EXPECT_EQ(checkWholeBlockPrefix(rig.folder.file(kName), out, what), c.blocks) << what;
        EXPECT_EQ(out.updates.status, c.blocks < 0 ? ui::kCannotCreateText : ui::kCannotWriteText)
            << what;
        checkRecordsAgain(rig, what);
    }
}

// Record lists the folder once; the block that starts the file then tries one name, however
// many are taken.
TEST(TakenNames, StartingAFileTriesOneNameInACrowdedFolder) {
    Rig rig;
    for (int i = 0; i < 300; ++i) {
        char name[64];
        if (i == 0)
            std::snprintf(name, sizeof name, "%s", kName);
        else
            std::snprintf(name, sizeof name, "%.02d-%s", i, kName);
        std::ofstream(rig.folder.file(name)) << "taken";
    }
    rig.recorder.arm();
    ASSERT_TRUE(rig.recorder.waitForFileWork(std::chrono::seconds(10)));
    EXPECT_EQ(rig.platform.listings, 1);
    rig.feed(576);
    EXPECT_EQ(u8(rig.take().fileName), std::string("300-") + kName);
    EXPECT_EQ(rig.platform.created.size(), 1u) << "one creation, no probe per taken name";

    // A format change begins the next file with the names already known.
    const auto other = pattern(6 * 100, 1);
    rig.recorder.blockStep(AudioBlock{other.data(), 100, 24, 2, 48000});
    EXPECT_EQ(u8(rig.take().fileName), std::string("301-") + kName);
    EXPECT_EQ(rig.platform.created.size(), 2u);
    EXPECT_EQ(rig.platform.listings, 1) << "the folder is not listed on the audio thread";
    rig.recorder.stop();
}

// A name taken after the listing (by another program) is found taken when the file is
// created: the next number is used and the other file is left as it was.
TEST(TakenNames, ANameTakenAfterTheListingIsPassedOver) {
    Rig rig;
    rig.platform.title = "";
    rig.recorder.arm();
    ASSERT_TRUE(rig.recorder.waitForFileWork(std::chrono::seconds(10))) << "listed";
    std::ofstream(rig.folder.file("00-Track.wav")) << "someone else's";
    std::ofstream(rig.folder.file("01-TRACK.WAV")) << "case differs";
    rig.feed(576);
    const std::string shown = u8(rig.take().fileName);
    rig.recorder.stop();
    const auto theirs = readFile(rig.folder.file("00-Track.wav"));
    EXPECT_EQ(std::string(theirs.begin(), theirs.end()), "someone else's");
#ifdef _WIN32
    EXPECT_EQ(shown, "02-Track.wav") << "names differing only in case are the same file";
#else
    EXPECT_EQ(shown, "01-Track.wav");
#endif
    EXPECT_TRUE(readWav(rig.folder.file(shown)).consistent());

    // The next Record knows both from its own listing.
    rig.platform.created.clear();
    rig.recorder.arm();
    rig.feed(576);
    rig.recorder.stop();
    EXPECT_EQ(rig.platform.created.size(), 1u);
}

TEST(TakenNames, AFolderTypedWhileArmedIsListedForTheNextFile) {
    Rig rig;
    ScratchFolder other;
    std::ofstream(other.file(kName)) << "taken";
    rig.recorder.arm();
    rig.recorder.setFolder(u16(other.path()).c_str());
    rig.feed(576);
    EXPECT_EQ(u8(rig.take().fileName), std::string("01-") + kName);
    rig.recorder.stop();
    // Closed before the other folder goes: a file whose folder went would be saved elsewhere.
    ASSERT_TRUE(rig.recorder.waitForFileWork(std::chrono::seconds(10)));
    EXPECT_EQ(rig.platform.created.size(), 1u);
}

// Two recorders (two players) start files of the same title in one folder at the same moments:
// each file is one recorder's, whole, and nothing is opened twice.
TEST(TakenNames, TwoRecordersNeverShareAFile) {
    ScratchFolder shared;
    constexpr int kRounds = 25;
    constexpr int kBlocks = 6;
    struct Player {
        FakePlatform platform;
        Recorder recorder{platform};
        std::vector<std::vector<unsigned char>> takes;  // per round, all bytes fed
    };
    Player players[2];
    std::atomic<int> arrived{0};
    auto meet = [&](int round) {
        ++arrived;
        while (arrived < 2 * (round + 1)) std::this_thread::yield();
    };
    auto play = [&](int who) {
        Player& p = players[who];
        p.platform.title = kTitle;
        p.recorder.start();
        p.recorder.setFolder(u16(shared.path()).c_str());
        for (int round = 0; round < kRounds; ++round) {
            p.recorder.arm();
            meet(round);  // both have listed the folder: neither knows the other's next file
            std::vector<unsigned char> all;
            for (int b = 0; b < kBlocks; ++b) {
                auto bytes = pattern(576 * 4, static_cast<unsigned>(1000 * who + 10 * round + b));
                p.recorder.blockStep(AudioBlock{bytes.data(), 576, 16, 2, 44100});
                all.insert(all.end(), bytes.begin(), bytes.end());
            }
            p.recorder.stop();
            p.takes.push_back(all);
        }
    };
    std::thread first(play, 0), second(play, 1);
    first.join();
    second.join();

    const auto names = shared.names();
    EXPECT_EQ(names.size(), static_cast<std::size_t>(2 * kRounds));
    std::vector<std::vector<unsigned char>> expected;
    for (const Player& p : players) expected.insert(expected.end(), p.takes.begin(), p.takes.end());
    for (const auto& name : names) {
        const WavFile w = readWav(shared.file(name));
        EXPECT_TRUE(w.consistent()) << name;
        const auto found = std::find(expected.begin(), expected.end(), w.data);
        EXPECT_NE(found, expected.end()) << name << " holds exactly one recording";
        if (found != expected.end()) expected.erase(found);
    }
    EXPECT_TRUE(expected.empty()) << "every recording has its own file";
}

// Titles the code page cannot hold (the fake's holds ASCII only) are named in UTF-16 by the same
// rule; the file gets that name and the name field shows it.
TEST(UnicodeNames, TitlesInAnyScriptKeepTheirNames) {
    const std::string emoji = "\xF0\x9F\x8E\xB5";  // U+1F3B5
    const struct {
        const char* what;
        std::string title;
        std::string name;
    } cases[] = {
        {"Cyrillic", "3. \xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 - Winamp",
         "3. \xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE - \xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 .wav"},
        {"Greek", "\xCE\x9C\xCE\xBF\xCF\x85\xCF\x83\xCE\xB9\xCE\xBA\xCE\xAE - Winamp",
         "\xCE\x9C\xCE\xBF\xCF\x85\xCF\x83\xCE\xB9\xCE\xBA\xCE\xAE .wav"},
        {"CJK", "\xE6\x9D\xB1\xE4\xBA\xAC - Winamp", "\xE6\x9D\xB1\xE4\xBA\xAC .wav"},
        {"emoji", "Song " + emoji + " - Winamp", "Song " + emoji + " .wav"},
        {"forbidden next to non-Latin", "\xD0\x90:\xD0\x91?" + emoji + "/x - Winamp",
         "\xD0\x90_\xD0\x91_" + emoji + "_x .wav"},
        {"a device-like name with a Cyrillic letter is no device", "CON\xD0\x96", "CON\xD0\x96.wav"},
        {"accent", "Caf\xC3\xA9", "Caf\xC3\xA9.wav"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.platform.title = c.title;
        rig.recorder.arm();
        auto a = rig.feed(576);
        EXPECT_EQ(u8(rig.take().fileName), c.name) << c.what;
        rig.recorder.stop();
        EXPECT_EQ(rig.folder.names(), std::vector<std::string>{c.name}) << c.what;
        EXPECT_EQ(readWav(rig.folder.file(c.name)).data, a) << c.what;

        // A second recording of the title gets the numbered name.
        rig.recorder.arm();
        rig.feed(576);
        EXPECT_EQ(u8(rig.take().fileName), "01-" + c.name) << c.what;
        rig.recorder.stop();
    }
}

// The rule on UTF-16 text, where the path limit counts UTF-16 units: the title is shortened at
// a character boundary, never between the two halves of a surrogate pair, and a lone half
// becomes "_".
TEST(UnicodeNames, ShorteningNeverSplitsASurrogatePair) {
    const std::u16string folder = u"C:\\" + std::u16string(100, u'f') + u"\\";  // 104 units
    const std::size_t budget = kMaxTextLength - folder.size() - 4;            // for the stem
    const std::u16string pair = u"\U0001F3B5";
    const struct {
        const char* what;
        std::u16string title;
        std::u16string stem;
    } cases[] = {
        {"pair fits exactly", std::u16string(budget - 2, u'x') + pair,
         std::u16string(budget - 2, u'x') + pair},
        {"cut would fall inside the pair", std::u16string(budget - 1, u'x') + pair,
         std::u16string(budget - 1, u'x')},
        {"pairs all the way", [&] {
             std::u16string t;
             while (t.size() < 300) t += pair;
             return t;
         }(),
         [&] {
             std::u16string t;
             // Each pair is four bytes of UTF-8, and a name holds 255 of them.
             while (t.size() + 2 <= budget && (t.size() / 2 + 1) * 4 + 4 <= kMaxNameBytes)
                 t += pair;
             return t;
         }()},
        {"lone high surrogate", u"ab\xD83C" u"cd", u"ab_cd"},
        {"lone low surrogate", u"ab\xDFB5", u"ab_"},
    };
    for (const auto& c : cases) {
        OutputNames names(folder.c_str(), c.title.c_str(), false, nullptr);
        std::u16string name, path;
        ASSERT_TRUE(names.next(name, path)) << c.what;
        EXPECT_EQ(name, c.stem + u".wav") << c.what;
        EXPECT_EQ(path, folder + name) << c.what;
        EXPECT_LE(path.size(), kMaxTextLength) << c.what;
        ASSERT_TRUE(names.next(name, path)) << c.what;
        EXPECT_EQ(name.substr(0, 3), u"01-") << c.what;
        EXPECT_LE(path.size(), kMaxTextLength) << c.what;
    }
}

// A name the file system will not take (not a valid name, too long, a device) costs the title
// name, not the recording: the file takes the lowest free numbered track name and the recording
// goes on. A folder that cannot take a file (missing, no access, full; or no name fits in it)
// ends the recording, as a failed write does: the buttons back to Record, the error, and no name
// of a file that does not exist.
TEST(NameFaults, ARefusedNameTakesATrackNameAndAFolderThatFailsEndsTheRecording) {
    auto cyrillic = [](int n) {
        std::string t;
        for (int i = 0; i < n; ++i) t += "\xD0\x96";  // Ж, two bytes of UTF-8
        return t;
    };
    auto lastPart = [](const std::string& path) { return path.substr(path.rfind('\\') + 1); };
    auto refuseName = [&](const std::string& name) {
        return [=](const std::string& path) {
            return lastPart(path) == name ? CreateResult::NameRefused : CreateResult::Created;
        };
    };
    // As NTFS: no name over 255 UTF-16 units.
    auto refuseOver255 = [&](const std::string& path) {
        return u16(lastPart(path)).size() > 255 ? CreateResult::NameRefused : CreateResult::Created;
    };
    auto refuseAll = [](CreateResult result) {
        return [=](const std::string&) { return result; };
    };
    struct Case {
        const char* what;
        std::string title;
        std::function<CreateResult(const std::string&)> refuse;
        std::vector<std::string> existing;  // names in the folder
        std::string folder;                 // "": a scratch folder on disk; else one in memory
        std::string name;                   // the file's; "": the recording ends
    };
    const Case cases[] = {
        {"a title over 255 bytes of UTF-8 is cut to a name the file system takes", cyrillic(130),
         nullptr, {}, "", cyrillic(125) + ".wav"},
        {"a device the system refuses", "CONIN$", refuseName("CONIN$.wav"), {}, "",
         "_CONIN$.wav"},
        {"a name the system finds invalid", kTitle, refuseName(kName), {}, "", "00-Track.wav"},
        {"the lowest free track number", kTitle, refuseName(kName),
         {"00-Track.wav", "01-Track.wav", "03-Track.wav"}, "", "02-Track.wav"},
        {"252 characters into C:\\, where a name holds 255", std::string(252, 't'), refuseOver255,
         {}, "C:\\", std::string(251, 't') + ".wav"},
        {"every name refused (a drive that does not exist)", kTitle,
         refuseAll(CreateResult::NameRefused), {}, "", ""},
        {"no access to the folder", kTitle, refuseAll(CreateResult::Failed), {}, "", ""},
        {"a folder that does not exist", kTitle, nullptr, {}, "missing", ""},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.platform.title = c.title;
        rig.platform.refuseCreate = c.refuse;
        std::string folder = rig.folder.path();
        if (c.folder == "missing") {
            folder += "/missing/deeper";
        } else if (!c.folder.empty()) {
            rig.platform.inMemory = true;
            folder = c.folder;
        }
        rig.recorder.setFolder(u16(folder).c_str());
        const std::string inFolder = c.folder.empty() ? rig.folder.file("") : folder;
        for (const std::string& e : c.existing) {
            if (rig.platform.inMemory)
                rig.platform.memory[inFolder + e];
            else
                std::ofstream(fromUtf8(inFolder + e)) << "taken";
        }
        rig.recorder.arm();
        auto a = rig.feed(576);
        const WindowUpdates first = rig.take();
        auto b = rig.feed(576);
        const WindowUpdates second = rig.take();
        EXPECT_EQ(u8(first.fileName), c.name) << c.what;
        if (c.name.empty()) {
            EXPECT_EQ(rig.recorder.state(), RecorderState::Idle) << c.what;
            EXPECT_EQ(ui::statusText(first), ui::kCannotCreateText) << c.what;
            EXPECT_TRUE(first.changed & WindowUpdates::FileName) << c.what;
            EXPECT_TRUE(first.changed & WindowUpdates::Stopped) << c.what;
            EXPECT_EQ(second.changed, 0u) << c.what << ": nothing more happens";
            if (!rig.platform.inMemory) {
                EXPECT_EQ(rig.folder.names().size(), c.existing.size()) << c.what;
            }
        } else {
            EXPECT_EQ(rig.recorder.state(), RecorderState::Recording) << c.what;
            EXPECT_EQ(ui::statusText(first), "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...")
                << c.what;
            EXPECT_FALSE(first.changed & WindowUpdates::Stopped) << c.what;
            EXPECT_TRUE(second.changed & WindowUpdates::Caption) << c.what << ": recording on";
            a.insert(a.end(), b.begin(), b.end());
            if (rig.platform.inMemory) {
                const MemoryFile& f = rig.platform.memory[inFolder + c.name];
                EXPECT_EQ(f.size, 44 + a.size()) << c.what;
                EXPECT_EQ(std::vector<unsigned char>(f.head.begin() + 44, f.head.end()), a)
                    << c.what;
            } else {
                EXPECT_EQ(readWav(inFolder + c.name).data, a) << c.what;
                EXPECT_EQ(rig.folder.names().size(), c.existing.size() + 1) << c.what;
            }
        }
        rig.recorder.stop();
    }
}

}  // namespace
}  // namespace quelltap::testing
