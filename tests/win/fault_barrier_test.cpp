// Something thrown inside the real DLL never reaches the host. The test makes an allocation of
// the DLL's own fail: its import of the C runtime's malloc, on which its operator new rests, is
// pointed at one that fails the next allocation (of at least a given size) on demand, so that
// the DLL throws std::bad_alloc where it really allocates: the names of a new file, which a long
// title makes larger than anything else the block step allocates, or the listing of the folder
// at Record. The recording then ends as after a failed write, and the next one records as
// usual. (With every allocation failing, the runtime's unwinder cannot even start on its first
// exception; and a failed allocation that asks for no exception is not a fault.)
#include <atomic>
#include <cstring>

#include "tests/support/import_patch.h"
#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

using MallocFunction = void*(__cdecl*)(std::size_t);
MallocFunction realMalloc = nullptr;
std::atomic<int> failuresLeft{0};
std::atomic<std::size_t> failingSize{0};  // the smallest allocation that fails

void* __cdecl mallocThatFails(std::size_t size) {
    if (size >= failingSize && failuresLeft.load() > 0 && failuresLeft.fetch_sub(1) > 0)
        return nullptr;
    return realMalloc(size);
}

constexpr char kOutOfMemory[] = "Error: out of memory";

// Where the allocation fails.
enum class Where { FirstBlock, FormatChange, Record };

void PrintTo(Where w, std::ostream* os) {
    const char* names[] = {"FirstBlock", "FormatChange", "Record"};
    *os << names[static_cast<int>(w)];
}

class FaultBarrier : public PluginTest, public ::testing::WithParamInterface<Where> {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(host->load());
        void* previous =
            replaceImport(host->library(), "msvcrt.dll", "malloc",
                          reinterpret_cast<void*>(&mallocThatFails));
        ASSERT_NE(previous, nullptr) << "the DLL imports no malloc from msvcrt.dll";
        if (previous != reinterpret_cast<void*>(&mallocThatFails))
            realMalloc = reinterpret_cast<MallocFunction>(previous);
    }
    void TearDown() override {
        failuresLeft = 0;
        PluginTest::TearDown();
    }
};

TEST_P(FaultBarrier, FailedAllocationEndsTheRecordingAndNothingReachesTheHost) {
    host->start();
    const std::string song = "7. Artist - " + std::string(140, 'L');
    host->setTitle(song + " - Winamp");
    // Larger than the file object or anything else but the names of a file of this title.
    const std::size_t namesOnly = 250;
    const std::vector<Block> before = blocks(70, 2);
    const Block other = makeBlock(1000, 2, 24, 48000, 77);
    std::vector<std::string> left;  // the files the fault must leave as they were
    switch (GetParam()) {
        case Where::FirstBlock:
            host->record();
            failingSize = namesOnly;
            failuresLeft = 1;
            EXPECT_TRUE(host->play(block(71))) << "the block comes back with its count";
            break;
        case Where::FormatChange:
            host->record();
            ASSERT_TRUE(host->play(before));
            left.push_back(song + " .wav");
            failingSize = namesOnly;
            failuresLeft = 1;
            EXPECT_TRUE(host->play(other)) << "the block comes back with its count";
            break;
        case Where::Record:
            failingSize = 0;
            failuresLeft = 1;
            host->record();
            break;
    }
    EXPECT_EQ(failuresLeft.exchange(0), 0) << "an allocation failed";
    host->pump();
    EXPECT_EQ(host->text(kStatusField), kOutOfMemory);
    EXPECT_TRUE(host->enabled(kRecordButton)) << "the buttons are back to Record";
    EXPECT_FALSE(host->enabled(kStopButton));
    EXPECT_EQ(host->caption(), "Quelltap");
    EXPECT_EQ(folder.names(), left) << "no file is left half made";
    if (!left.empty()) {
        EXPECT_EQ(readFile(folder.file(left[0])), wavBytes(2, 44100, 16, dataOf(before)));
    }
    ASSERT_TRUE(host->play(block(72))) << "idle after the fault";
    EXPECT_EQ(folder.names(), left);

    // The next recording records as usual.
    host->setTitle("8. Artist - Again - Winamp");
    host->record();
    const std::vector<Block> after = blocks(80, 3);
    ASSERT_TRUE(host->play(after));
    host->stop();
    EXPECT_EQ(readFile(folder.file("8. Artist - Again .wav")),
              wavBytes(2, 44100, 16, dataOf(after)));
}

INSTANTIATE_TEST_SUITE_P(FaultBarrier, FaultBarrier,
                         ::testing::Values(Where::FirstBlock, Where::FormatChange, Where::Record),
                         [](const ::testing::TestParamInfo<Where>& info) {
                             return ::testing::PrintToString(info.param);
                         });

}  // namespace
}  // namespace quelltap::testing
