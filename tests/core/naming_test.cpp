#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "feed.h"
#include "recorder_rig.h"
#include "recording/full_path.h"
#include "recording/naming.h"
#include "recording/recorder.h"
#include "recording/text.h"

namespace quelltap::testing {
namespace {

// One row of the table below. Its texts are code page bytes, not UTF-8, so a superscript one is
// the single byte 0xB9; name and path are the expected results.
struct NameCase {
    const char* what;
    std::string folder;
    std::string title;
    bool automatic;
    std::vector<std::string> existing;  // full paths
    std::string name;
    std::string path;
};

// Takes int values because a constant such as 0x95 does not fit a signed char, and a braced list
// of char would reject it as a narrowing conversion.
std::string sjis(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// "表" in code page 932 is 0x95 0x5C: its trail byte is a backslash.
const std::string kHyou = sjis({0x95, 0x5C});
// The same character, U+8868, as three UTF-8 bytes. It must stay in step with kHyou and with the
// key used in giveCodePage, or the code page and UTF-16 results could no longer be compared.
const std::string kHyouUtf8 = "\xE8\xA1\xA8";

// The fake's code page: ASCII, "表" as two bytes, and the superscript digits one, two and three
// (0xB9, 0xB2, 0xB3), as much of code page 932 and of the Western code page as the cases need.
void giveCodePage(FakePlatform& platform) {
    platform.codePageExtras[u'\u8868'] = kHyou;
    // These three code points equal their code page bytes, so a plain cast gives the byte: U+00B9
    // becomes 0xB9.
    for (const char16_t digit : {u'\u00B9', u'\u00B2', u'\u00B3'})
        platform.codePageExtras[digit] = std::string(1, static_cast<char>(digit));
}

// A code page text of the cases in UTF-8, when the fake's code page converts it.
std::optional<std::string> utf8Of(const std::string& codePage) {
    // Walks the bytes from the left, since only the position of a lead byte tells whether a
    // following 0x5C is a backslash or half of a character.
    std::string out;
    for (std::size_t i = 0; i < codePage.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(codePage[i]);
        if (c < 0x80) {
            out += codePage[i];
        } else if (codePage.compare(i, 2, kHyou) == 0) {
            out += kHyouUtf8;
            // Steps over the trail byte; otherwise the next turn would copy 0x5C as a backslash of
            // its own.
            ++i;
        } else if (c == 0xB9 || c == 0xB2 || c == 0xB3) {
            // UTF-8 writes U+0080 to U+00BF as 0xC2 followed by the byte of the same value, so
            // 0xB9 becomes 0xC2 0xB9.
            out += '\xC2';
            out += codePage[i];
        } else {
            // Reached by a lone 0x95 at the end, where the two-byte comparison finds just one byte
            // and fails, and by 0x81, which the fake's code page does not hold.
            return std::nullopt;
        }
    }
    return out;
}

// The name the rule gives to a file in a folder holding existing: its candidates in turn, passed
// over while a file of that path exists, as the recorder tries them. With a code page, the path
// limit counts its bytes where it holds folder and title.
bool firstFreeName(CodePage* codePage, const std::u16string& folder, const std::u16string& title,
                   bool automatic, const std::set<std::u16string>& existing, std::u16string& name,
                   std::u16string& path) {
    OutputNames names(folder.c_str(), title.c_str(), automatic, codePage);
    while (names.next(name, path))
        if (existing.count(path) == 0) return true;
    name.clear();
    path.clear();
    return false;
}

// What the recorder does with the first block of a recording over the fake platform (files in
// memory, so that any folder will do): the name the window shows, the path it created, whether
// the recording goes on. With utf16Form the code page holds nothing, so the path limit counts
// UTF-16 units; otherwise it counts bytes of the code page, where that holds folder and title.
struct Recorded {
    // The name is what the window was told and the path is what the platform was asked to create,
    // both in UTF-8. The path stays empty when the recording ended.
    std::string name, path;
    RecorderState state;
};

Recorded recordFirstBlock(const std::string& folder, const std::string& title, bool automatic,
                          const std::vector<std::string>& existing, bool utf16Form) {
    RecorderRig rig(RecorderRig::Files::Memory, title.c_str());
    FakePlatform& platform = rig.platform;
    Recorder& recorder = rig.recorder;
    giveCodePage(platform);
    platform.noCodePage = utf16Form;
    for (const std::string& e : existing) platform.memory[e];
    recorder.setFolder(u16(folder).c_str());
    recorder.setAutomaticMode(automatic);
    recorder.arm();
    rig.feed(16);
    Recorded r;
    const WindowUpdates u = rig.take();
    r.name = u8(u.fileName);
    r.state = recorder.state();
    if (r.state == RecorderState::Recording && !platform.created.empty())
        r.path = platform.created.back();
    recorder.stop();
    return r;
}

TEST(OutputNames, Table) {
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
        {"title of exactly the host name: a numbered name, not \".wav\"", "D:\\Rec", "- Winamp",
         false, {}, "00-Track.wav", "D:\\Rec\\00-Track.wav"},
        {"name part of spaces and dots", "D:\\Rec", " . .. - Winamp", false, {}, "00-Track.wav",
         "D:\\Rec\\00-Track.wav"},
        {"title of dots, 00 taken", "D:\\Rec", "...", false, {"D:\\Rec\\00-Track.wav"},
         "01-Track.wav", "D:\\Rec\\01-Track.wav"},
        {"dots and spaces around a character are a name", "D:\\Rec", ". x . - Winamp", false, {},
         ". x . .wav", "D:\\Rec\\. x . .wav"},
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
        {"console input", "C:\\", "CONIN$", false, {}, "_CONIN$.wav", "C:\\_CONIN$.wav"},
        {"console output, any case, trailing space", "C:\\", "conout$ - Winamp", false, {},
         "_conout$ .wav", "C:\\_conout$ .wav"},
        {"CONIN alone is no device", "C:\\", "CONIN", false, {}, "CONIN.wav", "C:\\CONIN.wav"},
        {"port with a superscript one", "C:\\", "COM\xB9", false, {}, "_COM\xB9.wav",
         "C:\\_COM\xB9.wav"},
        {"port with a superscript two", "C:\\", "com\xB2 - Winamp", false, {}, "_com\xB2 .wav",
         "C:\\_com\xB2 .wav"},
        {"printer with a superscript three and an extension", "C:\\", "LPT\xB3.mp3", false, {},
         "_LPT\xB3.mp3.wav", "C:\\_LPT\xB3.mp3.wav"},
        {"252 characters into C:\\ keep the name within 255", "C:\\", std::string(252, 't'),
         false, {}, std::string(251, 't') + ".wav", "C:\\" + std::string(251, 't') + ".wav"},
        {"its numbered variant too", "C:\\", std::string(252, 't'), false,
         {"C:\\" + std::string(251, 't') + ".wav"}, "01-" + std::string(248, 't') + ".wav",
         "C:\\01-" + std::string(248, 't') + ".wav"},
        {"a device name's guard within 255", "C:\\", "CON." + std::string(300, 'x'), false, {},
         "_CON." + std::string(246, 'x') + ".wav",
         "C:\\_CON." + std::string(246, 'x') + ".wav"},
        // A system that keeps names in UTF-8 takes at most 255 bytes of them: "表" takes three,
        // a superscript digit two.
        {"90 double-byte characters cut to 255 bytes of UTF-8", "C:\\", times(kHyou, 90), false,
         {}, times(kHyou, 83) + ".wav", "C:\\" + times(kHyou, 83) + ".wav"},
        {"exactly 255 bytes of UTF-8 kept whole", "C:\\", times(kHyou, 83) + "ab", false, {},
         times(kHyou, 83) + "ab.wav", "C:\\" + times(kHyou, 83) + "ab.wav"},
        {"its numbered variant cut for the prefix", "C:\\", times(kHyou, 83) + "ab", false,
         {"C:\\" + times(kHyou, 83) + "ab.wav"}, "01-" + times(kHyou, 82) + ".wav",
         "C:\\01-" + times(kHyou, 82) + ".wav"},
        {"two-byte characters of UTF-8 count two", "C:\\", std::string(130, '\xB9'), false, {},
         std::string(125, '\xB9') + ".wav", "C:\\" + std::string(125, '\xB9') + ".wav"},
        {"a device name's guard within 255 bytes", "C:\\", "CON." + times(kHyou, 100), false, {},
         "_CON." + times(kHyou, 82) + ".wav", "C:\\_CON." + times(kHyou, 82) + ".wav"},
        {"double-byte title, trail byte 0x5C kept", "C:\\", kHyou + " - Winamp", false, {},
         kHyou + " .wav", "C:\\" + kHyou + " .wav"},
        {"double-byte folder ending in trail byte 0x5C gains a backslash", "C:\\" + kHyou, "ab",
         false, {}, "ab.wav", "C:\\" + kHyou + "\\ab.wav"},
        {"double-byte character before the host name", "C:\\", kHyou + "- Winamp", false, {},
         kHyou + ".wav", "C:\\" + kHyou + ".wav"},
    };
    for (const auto& c : cases) {
        // The texts in UTF-16, measured by the code page (which holds them) and in UTF-16
        // units: the same names.
        const auto folder = utf8Of(c.folder), title = utf8Of(c.title);
        ASSERT_TRUE(folder && title) << c.what;
        std::vector<std::string> existing;
        std::set<std::u16string> existing16;
        for (const std::string& e : c.existing) {
            existing.push_back(*utf8Of(e));
            existing16.insert(u16(existing.back()));
        }
        for (bool byCodePage : {true, false}) {
            const std::string form = byCodePage ? " (code page)" : " (UTF-16)";
            FakePlatform platform;
            giveCodePage(platform);
            std::u16string name16, path16;
            ASSERT_TRUE(firstFreeName(byCodePage ? &platform : nullptr, u16(*folder), u16(*title),
                                      c.automatic, existing16, name16, path16))
                << c.what << form;
            EXPECT_EQ(u8(name16), *utf8Of(c.name)) << c.what << form;
            EXPECT_EQ(u8(path16), *utf8Of(c.path)) << c.what << form;
        }

        // And the recorder, with and without a code page that holds the texts, in a folder it
        // takes (it refuses one that is no full path, as RecorderFolders shows).
        if (!isFullPath(u16(*folder).c_str())) continue;
        for (bool utf16Form : {false, true}) {
            const std::string form = utf16Form ? " (recorder, UTF-16)" : " (recorder, code page)";
            const Recorded r = recordFirstBlock(*folder, *title, c.automatic, existing, utf16Form);
            EXPECT_EQ(r.state, RecorderState::Recording) << c.what << form;
            EXPECT_EQ(r.name, *utf8Of(c.name)) << c.what << form;
            EXPECT_EQ(r.path, *utf8Of(c.path)) << c.what << form;
        }
    }
}

TEST(OutputNames, NumbersGrowPastTwoDigits) {
    std::vector<std::string> existing;
    for (int i = 0; i < 100; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%.02d", i);
        existing.push_back(std::string("C:\\") + n + "-Track.wav");
    }
    existing.push_back("C:\\ab.wav");
    for (int i = 1; i < 100; ++i) {
        char n[16];
        std::snprintf(n, sizeof n, "%.02d", i);
        existing.push_back(std::string("C:\\") + n + "-ab.wav");
    }
    for (bool utf16Form : {false, true}) {
        EXPECT_EQ(recordFirstBlock("C:\\", "", false, existing, utf16Form).name, "100-Track.wav");
        EXPECT_EQ(recordFirstBlock("C:\\", "ab", false, existing, utf16Form).name, "100-ab.wav");
    }
    FakePlatform platform;
    std::u16string name16, path16;
    std::set<std::u16string> existing16;
    for (const std::string& e : existing) existing16.insert(u16(e));
    ASSERT_TRUE(firstFreeName(&platform, u"C:\\", u"ab", false, existing16, name16, path16));
    EXPECT_EQ(name16, u"100-ab.wav");
    ASSERT_TRUE(firstFreeName(nullptr, u"C:\\", u"", false, existing16, name16, path16));
    EXPECT_EQ(name16, u"100-Track.wav");
}

// Windows takes COM and LPT with a superscript digit as ports whatever the code page: a code page
// that holds the digit in two bytes (as the Korean one does) gets the guard too.
TEST(OutputNames, GuardsAPortWithASuperscriptDigitOfTwoBytes) {
    FakePlatform platform;
    platform.inMemory = true;
    platform.codePageExtras[u'\u00B9'] = "\x95\xB9";
    platform.codePageExtras[u'\u00B2'] = "\x95\xB2";
    char bytes[kTextSize];
    ASSERT_TRUE(platform.toCodePage(u"COM\u00B9 - Winamp", bytes, sizeof bytes));
    for (const char16_t* title : {u"COM\u00B9 - Winamp", u"lpt\u00B2.mp3"}) {
        OutputNames names(u"C:\\", title, false, &platform);
        std::u16string name, path;
        ASSERT_TRUE(names.next(name, path));
        EXPECT_EQ(name.substr(0, 4), u"_" + std::u16string(title, 3)) << u8(title);
    }
    platform.title = u8(u"COM\u00B9 - Winamp");
    Recorder recorder(platform);
    recorder.start();
    recorder.setFolder(u"C:\\");
    recorder.arm();
    feedBlock(recorder, 16, 2, 16, 44100, 1);
    WindowUpdates u;
    recorder.takeWindowUpdates(u);
    EXPECT_EQ(u8(u.fileName), u8(u"_COM\u00B9 .wav"));
    EXPECT_EQ(platform.created, std::vector<std::string>{u8(u"C:\\_COM\u00B9 .wav")});
    recorder.stop();
}

// Long folders and titles: the path never passes 259 characters, nor the name 255, the title
// being shortened at a character boundary; when nothing fits there is no name at all, and the
// recorder says it cannot create the file.
TEST(OutputNames, StaysWithinThePathLimit) {
    const std::string longTitle(300, 'x');
    // 258 bytes: the code page holds it within a text's 259.
    const std::string dbcsTitle = times(kHyou, 129);

    struct Case {
        const char* what;
        std::size_t folderLength;
        std::string title;
        std::vector<std::string> existingNames;
        bool found;
        std::size_t pathLength;  // in bytes of the code page
    };
    const Case cases[] = {
        {"long title shortened", 10, longTitle, {}, true, 259},
        {"numbered variant of a shortened title", 10, longTitle, {""}, true, 259},
        {"double-byte title cut between characters", 101, dbcsTitle, {}, true, 258},
        {"folder leaves room for one character of title", 253, "abc", {}, true, 259},
        {"folder leaves room for no title: no file named \".wav\"", 254, "abc", {}, false, 0},
        {"folder leaves no room for the extension", 255, "abc", {}, false, 0},
        {"folder of 259 characters", 259, "abc", {}, false, 0},
        {"numbered track fits exactly", 246, "", {}, true, 259},
        {"numbered track does not fit", 247, "", {}, false, 0},
        {"short folder: the name's own limit of 255 cuts first", 3, longTitle, {}, true, 258},
        {"short folder, numbered variant within 255", 3, longTitle, {""}, true, 258},
        {"folder of one character", 1, longTitle, {}, true, 257},
    };
    for (const auto& c : cases) {
        FakePlatform platform;
        giveCodePage(platform);
        const std::string folder =
            c.folderLength >= 3 ? "C:\\" + std::string(c.folderLength - 3, 'f')
                                : std::string(c.folderLength, 'f');
        ASSERT_EQ(folder.size(), c.folderLength);
        const std::u16string folder16 = u16(folder), title16 = u16(*utf8Of(c.title));
        std::set<std::u16string> existing;
        std::u16string name, path;
        if (!c.existingNames.empty()) {
            // Plant whatever the first try picks, so the second candidate must be used.
            ASSERT_TRUE(firstFreeName(&platform, folder16, title16, false, existing, name, path));
            existing.insert(path);
        }
        const bool found = firstFreeName(&platform, folder16, title16, false, existing, name, path);
        EXPECT_EQ(found, c.found) << c.what;
        char codePagePath[2 * kTextSize] = "";
        ASSERT_TRUE(platform.toCodePage(path.c_str(), codePagePath, sizeof codePagePath));
        EXPECT_EQ(std::strlen(codePagePath), c.pathLength) << c.what;
        if (!found) {
            EXPECT_EQ(name, u"") << c.what;
        } else {
            const std::u16string inFolder = folder.back() == '\\' ? folder16 : folder16 + u"\\";
            EXPECT_EQ(path, inFolder + name) << c.what;
            EXPECT_LE(name.size(), kMaxNameLength) << c.what;
            EXPECT_EQ(name.substr(name.size() - 4), u".wav") << c.what;
            if (!c.existingNames.empty()) {
                EXPECT_EQ(name.substr(0, 3), u"01-") << c.what;
            }
        }
        const std::vector<std::string> existing8(
            [&] {
                std::vector<std::string> v;
                for (const auto& e : existing) v.push_back(u8(e));
                return v;
            }());
        if (folder.size() >= 3) {  // else no full path: the recorder refuses it
            const Recorded r = recordFirstBlock(folder, *utf8Of(c.title), false, existing8, false);
            EXPECT_EQ(r.name, u8(name)) << c.what << " (recorder)";
            EXPECT_EQ(r.state, c.found ? RecorderState::Recording : RecorderState::Idle)
                << c.what << " (recorder): without a name the recording ends";
        }
        if (c.title == dbcsTitle) continue;  // in UTF-16 units it is shorter and not cut

        // Measured in UTF-16 units, these ASCII texts have the same names.
        std::u16string name16, path16;
        EXPECT_EQ(firstFreeName(nullptr, folder16, title16, false, existing, name16, path16),
                  c.found)
            << c.what;
        EXPECT_EQ(name16, name) << c.what << " (UTF-16)";
        if (folder.size() < 3) continue;
        const Recorded r = recordFirstBlock(folder, c.title, false, existing8, true);
        EXPECT_EQ(r.name, u8(name)) << c.what << " (recorder, UTF-16)";
        EXPECT_EQ(r.state, c.found ? RecorderState::Recording : RecorderState::Idle)
            << c.what << " (recorder, UTF-16): without a name the recording ends";
    }
}

}  // namespace
}  // namespace quelltap::testing
