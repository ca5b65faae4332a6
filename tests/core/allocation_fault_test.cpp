// An allocation that fails where the window's side of the recorder really allocates (the file
// object at Record, the next file's at a split): behind the entry barrier the recording ends
// with "Error: out of memory", Idle, and the buttons back to Record; what was recorded stays
// whole, and the next Record records. The test's operator new fails the next allocation of at
// least a given size made on the thread that asked for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "feed.h"
#include "recorder_rig.h"
#include "recording/recorder.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/wav.h"
#include "ui/entry_barrier.h"
#include "ui/window_texts.h"

namespace {

thread_local std::size_t failingSize = 0;  // 0: nothing fails
thread_local bool failed = false;

}  // namespace

// The replacements pair malloc with free, as the compiler cannot see across them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    if (failingSize != 0 && size >= failingSize) {
        failingSize = 0;
        failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}
// Every other form goes to the same pair, so that nothing allocated by one runtime's operator new
// is freed by another's (the test library allocates with the nothrow form).
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quelltap::testing {
namespace {

TEST(AllocationFaults, AFailedAllocationOnTheWindowsSideEndsTheRecordingWithOutOfMemory) {
    struct Case {
        const char* what;
        bool recordFirst;  // a recording with one block runs when the allocation fails
        std::function<void(Recorder&)> entry;
    };
    const Case cases[] = {
        {"Record", false, [](Recorder& r) { r.arm(); }},
        {"Record again while recording", true, [](Recorder& r) { r.arm(); }},
        {"a split at a change of track", true, [](Recorder& r) { r.splitAtTrackChange(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecorderRig rig;
        Recorder& recorder = rig.recorder;
        std::vector<unsigned char> before;
        if (c.recordFirst) {
            recorder.arm();
            before = rig.feed(576);
            rig.take();
        }

        failed = false;
        failingSize = sizeof(CWave);
        ui::guarded(recorder, [&] { c.entry(recorder); });
        failingSize = 0;
        ASSERT_TRUE(failed) << "no allocation failed";

        EXPECT_EQ(recorder.state(), RecorderState::Idle);
        WindowUpdates u;
        ASSERT_TRUE(recorder.takeWindowUpdates(u));
        const ui::WindowChange change = ui::windowChange(u);
        EXPECT_EQ(change.status, "Error: out of memory");
        EXPECT_EQ(change.caption, "Quelltap");
        ASSERT_TRUE(change.setButtons) << "the buttons go back to Record";
        EXPECT_TRUE(change.buttons.record);
        EXPECT_FALSE(change.buttons.stop);

        rig.feed(576);  // Idle: recorded nowhere
        ASSERT_TRUE(rig.settle());
        if (c.recordFirst) {
            ASSERT_EQ(rig.folder.names(), std::vector<std::string>{"3. Artist - Song .wav"});
            const WavFile w = rig.wav("3. Artist - Song .wav");
            EXPECT_TRUE(w.consistent());
            EXPECT_EQ(w.data, before);
        } else {
            EXPECT_TRUE(rig.folder.names().empty());
        }

        // The next Record records as usual.
        recorder.arm();
        const auto after = rig.feed(576);
        recorder.stop();
        ASSERT_TRUE(rig.settle());
        const std::string next = c.recordFirst ? "01-3. Artist - Song .wav" : "3. Artist - Song .wav";
        EXPECT_EQ(rig.wav(next).data, after);
    }
}

}  // namespace
}  // namespace quelltap::testing
