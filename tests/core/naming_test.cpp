#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "recording/naming.h"
#include "recording/text.h"

namespace quelltap::testing {
namespace {

struct NameCase {
    const char* what;
    std::string folder;
    std::string title;
    bool automatic;
    std::vector<std::string> existing;  // full paths
    std::string name;
    std::string path;
};

std::string sjis(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// "表" in code page 932 is 0x95 0x5C: its trail byte is a backslash.
const std::string kHyou = sjis({0x95, 0x5C});

TEST(ChooseOutputName, Table) {
    const NameCase cases[] = {
        {"title with track number and host name", "D:\\Rec", "12. Artist - Song - Winamp", false,
         {}, "12. Artist - Song .wav", "D:\\Rec\\12. Artist - Song .wav"},
        {"existing title name and its 01- variant", "D:\\Rec", "12. Artist - Song - Winamp", false,
         {"D:\\Rec\\12. Artist - Song .wav", "D:\\Rec\\01-12. Artist - Song .wav"},
         "02-12. Artist - Song .wav", "D:\\Rec\\02-12. Artist - Song .wav"},
        {"empty title", "D:\\Rec", "", false, {}, "00-Track.wav", "D:\\Rec\\00-Track.wav"},
        {"one-character title, 00 taken", "D:\\Rec", "x", false, {"D:\\Rec\\00-Track.wav"},
         "01-Track.wav", "D:\\Rec\\01-Track.wav"},
        {"automatic mode ignores a usable title", "D:\\Rec", "1. A - B - Winamp", true, {},
         "00-Track.wav", "D:\\Rec\\00-Track.wav"},
        {"title of exactly the host name", "D:\\Rec", "- Winamp", false, {}, ".wav",
         "D:\\Rec\\.wav"},
        {"two characters are usable", "C:\\", "ab", false, {}, "ab.wav", "C:\\ab.wav"},
        {"title without host name", "C:\\", "Live stream", false, {}, "Live stream.wav",
         "C:\\Live stream.wav"},
        {"folder ending in a backslash keeps one", "C:\\Music\\", "ab", false, {}, "ab.wav",
         "C:\\Music\\ab.wav"},
        {"empty folder gains a backslash", "", "ab", false, {}, "ab.wav", "\\ab.wav"},
        {"only the first host name cuts", "C:\\", "A - Winamp - Winamp", false, {}, "A .wav",
         "C:\\A .wav"},
        {"forbidden characters replaced", "C:\\", "7. AC/DC - Back: In Black? - Winamp", false, {},
         "7. AC_DC - Back_ In Black_ .wav", "C:\\7. AC_DC - Back_ In Black_ .wav"},
        {"wildcards and path characters", "C:\\", "a*b?c\\d/e:f\"g<h>i|j", false, {},
         "a_b_c_d_e_f_g_h_i_j.wav", "C:\\a_b_c_d_e_f_g_h_i_j.wav"},
        {"control characters", "C:\\", "a\tb\x01" "c\x1f" "d", false, {}, "a_b_c_d.wav",
         "C:\\a_b_c_d.wav"},
        {"title that climbs out of the folder", "C:\\Rec", "..\\..\\Windows\\evil", false, {},
         ".._.._Windows_evil.wav", "C:\\Rec\\.._.._Windows_evil.wav"},
        {"reserved device name", "C:\\", "CON", false, {}, "_CON.wav", "C:\\_CON.wav"},
        {"reserved name, any case, trailing space", "C:\\", "nul - Winamp", false, {},
         "_nul .wav", "C:\\_nul .wav"},
        {"reserved port name", "C:\\", "com7", false, {}, "_com7.wav", "C:\\_com7.wav"},
        {"numbered variant of a reserved name is free", "C:\\", "lpt1", false, {"C:\\_lpt1.wav"},
         "01-lpt1.wav", "C:\\01-lpt1.wav"},
        {"names that only start like devices", "C:\\", "CONSOLE", false, {}, "CONSOLE.wav",
         "C:\\CONSOLE.wav"},
        {"COM0 is not reserved", "C:\\", "COM0", false, {}, "COM0.wav", "C:\\COM0.wav"},
        {"double-byte title, trail byte 0x5C kept", "C:\\", kHyou + " - Winamp", false, {},
         kHyou + " .wav", "C:\\" + kHyou + " .wav"},
        {"double-byte folder ending in trail byte 0x5C gains a backslash", "C:\\" + kHyou, "ab",
         false, {}, "ab.wav", "C:\\" + kHyou + "\\ab.wav"},
        {"double-byte character before the host name", "C:\\", kHyou + "- Winamp", false, {},
         kHyou + ".wav", "C:\\" + kHyou + ".wav"},
        {"host name hidden in a trail byte is not found", "C:\\",
         sjis({0x81}) + "- Winamp", false, {}, sjis({0x81}) + "- Winamp.wav",
         "C:\\" + sjis({0x81}) + "- Winamp.wav"},
        {"lone lead byte at the end", "C:\\", "ab" + sjis({0x95}), false, {}, "ab_.wav",
         "C:\\ab_.wav"},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        platform.planted.insert(c.existing.begin(), c.existing.end());
        char name[kTextSize];
        char path[kTextSize];
        ASSERT_TRUE(chooseOutputName(platform, c.folder.c_str(), c.title.c_str(), c.automatic,
                                     name, path))
            << c.what;
        EXPECT_EQ(name, c.name) << c.what;
        EXPECT_EQ(path, c.path) << c.what;
        EXPECT_EQ(platform.queried.back(), c.path) << c.what << ": the taken path was tested";
    }
}

TEST(ChooseOutputName, NumbersGrowPastTwoDigits) {
    FakePlatform platform;
    for (int i = 0; i < 100; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%.02d", i);
        platform.planted.insert(std::string("C:\\") + n + "-Track.wav");
    }
    platform.planted.insert("C:\\ab.wav");
    for (int i = 1; i < 100; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%.02d", i);
        platform.planted.insert(std::string("C:\\") + n + "-ab.wav");
    }
    char name[kTextSize], path[kTextSize];
    ASSERT_TRUE(chooseOutputName(platform, "C:\\", "", false, name, path));
    EXPECT_STREQ(name, "100-Track.wav");
    ASSERT_TRUE(chooseOutputName(platform, "C:\\", "ab", false, name, path));
    EXPECT_STREQ(name, "100-ab.wav");
}

// Long folders and titles: the path never passes 259 characters, the title is shortened at a
// character boundary, and when nothing fits there is no name at all.
TEST(ChooseOutputName, StaysWithinThePathLimit) {
    const std::string longTitle(300, 'x');
    std::string dbcsTitle;
    for (int i = 0; i < 150; ++i) dbcsTitle += kHyou;

    struct Case {
        const char* what;
        std::size_t folderLength;
        std::string title;
        std::vector<std::string> existingNames;
        bool found;
        std::size_t pathLength;
    };
    const Case cases[] = {
        {"long title shortened", 10, longTitle, {}, true, 259},
        {"numbered variant of a shortened title", 10, longTitle, {""}, true, 259},
        {"double-byte title cut between characters", 11, dbcsTitle, {}, true, 258},
        {"folder leaves room for one character of title", 253, "abc", {}, true, 259},
        {"folder leaves room for no title but for the extension", 254, "abc", {}, true, 259},
        {"folder leaves no room for the extension", 255, "abc", {}, false, 0},
        {"folder of 259 characters", 259, "abc", {}, false, 0},
        {"numbered track fits exactly", 246, "", {}, true, 259},
        {"numbered track does not fit", 247, "", {}, false, 0},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        const std::string folder = "C:\\" + std::string(c.folderLength - 3, 'f');
        ASSERT_EQ(folder.size(), c.folderLength);
        char name[kTextSize], path[kTextSize];
        if (!c.existingNames.empty()) {
            // Plant whatever the first try picks, so the second candidate must be used.
            ASSERT_TRUE(chooseOutputName(platform, folder.c_str(), c.title.c_str(), false, name,
                                         path));
            platform.planted.insert(path);
        }
        const bool found =
            chooseOutputName(platform, folder.c_str(), c.title.c_str(), false, name, path);
        EXPECT_EQ(found, c.found) << c.what;
        EXPECT_EQ(std::strlen(path), c.pathLength) << c.what;
        if (!found) {
            EXPECT_STREQ(name, "") << c.what;
            continue;
        }
        EXPECT_EQ(std::string(path), folder + "\\" + name) << c.what;
        const std::string n = name;
        EXPECT_EQ(n.substr(n.size() - 4), ".wav") << c.what;
        if (!c.existingNames.empty()) {
            EXPECT_EQ(n.substr(0, 3), "01-") << c.what;
        }
        // A shortened double-byte title ends on a whole character.
        if (c.title == dbcsTitle) {
            EXPECT_EQ((n.size() - 4) % 2, 0u) << c.what;
        }
    }
}

}  // namespace
}  // namespace quelltap::testing
