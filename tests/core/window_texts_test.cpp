// What the window makes of the recorder's view: the caption with its marker, the status line
// for each problem and for a format, and which fields and buttons a view changes.
#include <gtest/gtest.h>

#include <string>

#include "recording/recorder.h"
#include "ui/window_texts.h"

namespace quelltap::testing {
namespace {

TEST(WindowTexts, CaptionCarriesTheMarkerInTheProgressBar) {
    EXPECT_EQ(ui::captionText(kNoMarker), "Quelltap");
    EXPECT_EQ(ui::captionText(0), "Quelltap*- -----------------------------------");
    EXPECT_EQ(ui::captionText(kMarkerWrapPosition), "Quelltap - *----------------------------------");
    EXPECT_EQ(ui::captionText(kLastMarkerPosition),
              "Quelltap - ----------------------------------*");
    for (int p = 0; p <= kLastMarkerPosition; ++p) {
        const std::string caption = ui::captionText(p);
        ASSERT_EQ(caption.size(), 8u + 38u) << p;
        std::string unmarked = caption;
        unmarked[8 + static_cast<std::size_t>(p)] = ui::kProgressTemplate[p];
        EXPECT_EQ(unmarked, std::string("Quelltap") + ui::kProgressTemplate) << p;
        EXPECT_EQ(caption[8 + static_cast<std::size_t>(p)], '*') << p;
    }
    EXPECT_EQ(ui::captionText(kLastMarkerPosition + 1), "Quelltap") << "past the bar: no marker";
}

TEST(WindowTexts, StatusSaysWhatWentWrongOrWhatIsRecorded) {
    const struct {
        Problem problem;
        const char* text;
    } cases[] = {
        {Problem::CannotCreate, "Error: cannot create file"},
        {Problem::UnsupportedFormat, "Error: unsupported audio format"},
        {Problem::BlockTooLarge, "Error: block too large for a WAV file"},
        {Problem::CannotWrite, "Error: cannot write file"},
        {Problem::OutOfMemory, "Error: out of memory"},
        {Problem::RecordingStopped, "Error: recording stopped"},
    };
    for (const auto& c : cases) {
        WindowUpdates view;
        view.problem = c.problem;
        view.format = StreamFormat{2, 16, 44100};  // a problem wins over the format
        EXPECT_EQ(ui::statusText(view), c.text);
    }
    WindowUpdates recording;
    recording.format = StreamFormat{6, 24, 192000};
    EXPECT_EQ(ui::statusText(recording), "nCh : 6 | Freq : 192000 | nBits : 24 | Recording...");
}

TEST(WindowTexts, AViewChangesOnlyTheFieldsItMarks) {
    WindowUpdates view;
    view.changed = WindowUpdates::Caption;
    view.marker = 5;
    view.problem = Problem::CannotWrite;  // not marked: not shown
    std::u16string name = u"01-名前.wav";
    std::copy(name.begin(), name.end(), view.fileName);
    ui::WindowChange change = ui::windowChange(view);
    EXPECT_TRUE(change.setCaption);
    EXPECT_EQ(change.caption, ui::captionText(5));
    EXPECT_FALSE(change.setStatus);
    EXPECT_FALSE(change.setFileName);
    EXPECT_FALSE(change.setButtons) << "a recording that goes on keeps its buttons";

    view.changed = WindowUpdates::FileName | WindowUpdates::Status | WindowUpdates::Caption |
                   WindowUpdates::Stopped;
    view.marker = kNoMarker;
    change = ui::windowChange(view);
    EXPECT_EQ(change.fileName, name);
    EXPECT_EQ(change.status, "Error: cannot write file");
    EXPECT_EQ(change.caption, "Quelltap");
    ASSERT_TRUE(change.setButtons) << "a recording that ended by itself gives Record back";
    EXPECT_TRUE(change.buttons.record);
    EXPECT_FALSE(change.buttons.stop);
}

}  // namespace
}  // namespace quelltap::testing
