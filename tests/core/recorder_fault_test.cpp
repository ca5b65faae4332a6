// Something thrown on the recorder's way (an allocation that fails, the platform): nothing
// escapes, the recording ends as after a failed write, the files hold whole blocks, and the
// next Record records as usual.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "feed.h"
#include "recorder_rig.h"
#include "recording/recorder.h"
#include "ui/window_texts.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"

namespace quelltap::testing {
namespace {

// One recording with a change of format in it (two files), step by step.
struct Script : RecorderRig {
    // Each step holds this Script's address, so the returned functions must not outlive it. The
    // steps run in order: three blocks in one format, then two in another, and that change is what
    // splits the recording into two files.
    std::vector<std::function<void()>> steps() {
        auto cd = [this] { feed(576); };
        auto dvd = [this] { feed(1000, 2, 24, 48000); };
        return {[this] { recorder.arm(); }, cd, cd, cd, dvd, dvd, [this] { recorder.stop(); }};
    }

    // Reads the folder afresh on every call, so a result is a snapshot that later recording does
    // not alter. Call it once waitForFileWork has returned, or after stop.
    std::map<std::string, std::vector<unsigned char>> files() const {
        std::map<std::string, std::vector<unsigned char>> result;
        for (const std::string& name : folder.names())
            result[name] = readWav(folder.file(name)).data;
        return result;
    }
};

struct FaultCase {
    const char* what;
    bool outOfMemory;
    std::string status;
};

TEST(RecorderFaults, AThrowAtAnyCallEndsTheRecordingAsAFailedWriteDoes) {
    // The run without a fault: how many calls it makes, and where each file's blocks end.
    Script clean;
    // Keeps the data sizes each file had after each step. A block of 1000 frames, 2 channels and
    // 24 bits is 6000 bytes, so a faulted file cut inside one has a size missing from the set.
    std::map<std::string, std::set<std::size_t>> blockEnds;
    for (const auto& step : clean.steps()) {
        step();
        ASSERT_TRUE(clean.recorder.waitForFileWork(std::chrono::seconds(10)));
        for (const auto& file : clean.files()) blockEnds[file.first].insert(file.second.size());
    }
    // Taken after the last step, so that the loop below reaches the calls made by stop as well.
    // With a count of zero that loop would test nothing, hence the check that it is positive.
    const int calls = clean.platform.faults.calls;
    const auto cleanFiles = clean.files();
    ASSERT_EQ(cleanFiles.size(), 2u);
    ASSERT_GT(calls, 0);

    const FaultCase cases[] = {
        {"out of memory", true, ui::kOutOfMemoryText},
        {"anything else", false, ui::kRecordingStoppedText},
    };
    for (const FaultCase& c : cases) {
        // Calls are counted from 0, so the last one tried is calls - 1. Every position gets a new
        // Script, which keeps one fault's files and state out of the next run.
        for (int at = 0; at < calls; ++at) {
            SCOPED_TRACE(std::string(c.what) + ", throw at call " + std::to_string(at));
            Script run;
            run.platform.faults.throwAt = at;
            run.platform.faults.throwOutOfMemory = c.outOfMemory;
            bool checked = false;
            for (const auto& step : run.steps()) {
                ASSERT_NO_THROW(step());
                // The listing runs on the recorder's file thread.
                ASSERT_TRUE(run.recorder.waitForFileWork(std::chrono::seconds(10)));
                // Until the fault has struck, the steps just go on. The checks follow the very
                // step it struck in, and the break below drops the rest of the script.
                if (!run.platform.faults.thrown) continue;

                EXPECT_EQ(run.recorder.state(), RecorderState::Idle);
                WindowUpdates u;
                ASSERT_TRUE(run.recorder.takeWindowUpdates(u));
                EXPECT_TRUE(u.changed & WindowUpdates::Stopped) << "the buttons go back to Record";
                ASSERT_TRUE(u.changed & WindowUpdates::Status);
                EXPECT_EQ(ui::statusText(u), c.status);
                EXPECT_EQ(ui::captionText(u.marker), ui::kCaption);
                // Also the list of old names by which the next recording's file is told apart
                // below.
                const auto left = run.files();
                if ((u.changed & WindowUpdates::FileName) && u.fileName[0] != 0) {
                    EXPECT_EQ(left.count(u8(u.fileName)), 1u) << "the name shown is a file";
                }
                for (const auto& file : left) {
                    SCOPED_TRACE(file.first);
                    EXPECT_TRUE(readWav(run.folder.file(file.first)).consistent());
                    // Must stop the test on failure, because at() throws for a name the clean run
                    // never made.
                    ASSERT_EQ(cleanFiles.count(file.first), 1u);
                    const auto& whole = cleanFiles.at(file.first);
                    // Has to hold before std::equal, which is given no end for the second range
                    // and would read past a shorter one.
                    ASSERT_LE(file.second.size(), whole.size());
                    EXPECT_TRUE(std::equal(file.second.begin(), file.second.end(), whole.begin()));
                    EXPECT_EQ(blockEnds[file.first].count(file.second.size()), 1u)
                        << "whole blocks only: " << file.second.size() << " bytes";
                }

                // The next Record records as usual.
                run.recorder.arm();
                const auto block = feedBlock(run.recorder, 576, 2, 16, 44100, 999);
                EXPECT_EQ(run.recorder.state(), RecorderState::Recording);
                run.recorder.stop();
                std::vector<std::string> added;
                for (const auto& file : run.files())
                    if (left.count(file.first) == 0) added.push_back(file.first);
                // A recording that reused an old name would add none and fail here.
                ASSERT_EQ(added.size(), 1u);
                EXPECT_TRUE(readWav(run.folder.file(added[0])).consistent());
                EXPECT_EQ(run.files().at(added[0]), block);
                checked = true;
                break;
            }
            // Without this, a run in which nothing was thrown would pass unchecked.
            EXPECT_TRUE(checked) << "the planned call never came";
        }
    }
}

}  // namespace
}  // namespace quelltap::testing
