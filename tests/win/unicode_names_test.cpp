// Titles and folders in any script, through the plug-in: the file gets the title's real name
// and the file-name field shows it, whatever the system's code page, while titles the code page
// holds keep the names they always had. Run under code page 1252 (UnicodeNames) and 932
// (UnicodeNamesJapanese); each group skips itself under any other.
#include <cstdlib>

#include "tests/support/plugin_host.h"

namespace quelltap::testing {
namespace {

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The file-name field, in UTF-16.
std::wstring fileNameField(const PluginHost& host) {
    wchar_t name[300] = L"";
    GetDlgItemTextW(host.controlWindow(), kFileNameField, name, 300);
    return name;
}

DWORD fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return 0;
    return attributes.nFileSizeLow;
}

struct TitleCase {
    const char* what;
    std::wstring title;
    std::wstring name;
};

class UnicodeTitles : public PluginTest {
protected:
    // Records one block under the title into dest (a Unicode folder typed into the field) and
    // checks the name shown, the file and its data. Leaves the file where it is.
    void recordAs(const std::wstring& dest, const TitleCase& c) {
        SCOPED_TRACE(c.what);
        host = std::make_unique<PluginHost>();
        ASSERT_NO_FATAL_FAILURE(host->start());
        SetDlgItemTextW(host->controlWindow(), kFolderField, dest.c_str());
        host->pump();
        host->setTitleW(c.title);
        host->record();
        const Block b = block(11);
        ASSERT_TRUE(host->play(b));
        EXPECT_EQ(fileNameField(*host), c.name);
        host->stop();
        host->quit();
        const std::wstring path = dest + L"\\" + c.name;
        EXPECT_EQ(fileSize(path), 44u + 2304) << "no file of that name with the block";
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::vector<unsigned char> bytes(44 + 2304 + 1);
        DWORD got = 0;
        ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(h);
        bytes.resize(got);
        EXPECT_EQ(bytes, wavBytes(2, 44100, 16, b.samples));
    }
};

// Where the files of the code page 1252 table are left for the check from the system's side
// (Wine keeps names in UTF-8 there); empty when no such check follows.
std::wstring keptFolder() {
    const char* kept = std::getenv("QUELLTAP_KEPT_NAMES_DIR");
    return kept != nullptr ? widen(kept) : std::wstring();
}

TEST_F(UnicodeTitles, UnicodeNamesOnAWesternSystem) {
    if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252, this is " << GetACP();
    // The destination, as a user would type it, in Cyrillic.
    const std::wstring base = keptFolder().empty() ? widen(folder.path()) : keptFolder();
    const std::wstring dest = base + L"\\\u041c\u0443\u0437\u044b\u043a\u0430";
    CreateDirectoryW(base.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryW(dest.c_str(), nullptr));

    const std::wstring emoji = L"\U0001F3B5";
    // A title long enough to be shortened, with the cut falling between the two halves of the
    // emoji: folder, backslash, stem, ".wav" within 259 characters. (ASCII before the emoji: the
    // system under Wine holds names of at most 255 bytes of UTF-8.)
    const std::size_t stemRoom = 259 - dest.size() - 1 - 4;
    const std::wstring longTitle = std::wstring(stemRoom - 1, L'x') + emoji;
    const TitleCase cases[] = {
        {"Cyrillic", L"3. \u041a\u0438\u043d\u043e - \u0413\u0440\u0443\u043f\u043f\u0430 \u043a\u0440\u043e\u0432\u0438 - Winamp",
         L"3. \u041a\u0438\u043d\u043e - \u0413\u0440\u0443\u043f\u043f\u0430 \u043a\u0440\u043e\u0432\u0438 .wav"},
        {"Greek", L"\u039c\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae - Winamp",
         L"\u039c\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae .wav"},
        {"CJK", L"\u6771\u4eac\u4e8b\u5909 - Winamp", L"\u6771\u4eac\u4e8b\u5909 .wav"},
        {"emoji", L"Song " + emoji + L" - Winamp", L"Song " + emoji + L" .wav"},
        {"forbidden next to non-Latin", L"\u041a:\u6771?" + emoji + L"/x - Winamp",
         L"\u041a_\u6771_" + emoji + L"_x .wav"},
        {"in the code page: the name it always had", L"Caf\u00e9 - Winamp", L"Caf\u00e9 .wav"},
        {"shortened before a surrogate pair", longTitle, std::wstring(stemRoom - 1, L'x') + L".wav"},
        // A name holds 255 bytes of UTF-8 where Wine keeps names so: 83 of these (three bytes
        // each) and ".wav".
        {"90 CJK characters", std::wstring(90, L'\u8868'), std::wstring(83, L'\u8868') + L".wav"},
    };
    for (const TitleCase& c : cases) recordAs(dest, c);
}

// Under code page 932 the double-byte names are what they were (see the DoubleByte test);
// titles outside the code page now keep their names too.
TEST_F(UnicodeTitles, UnicodeNamesOnAJapaneseSystem) {
    if (GetACP() != 932) GTEST_SKIP() << "needs code page 932, this is " << GetACP();
    const std::wstring dest = widen(folder.path());
    const TitleCase cases[] = {
        {"Cyrillic", L"\u041a\u0438\u043d\u043e - Winamp", L"\u041a\u0438\u043d\u043e .wav"},
        {"Hangul", L"\ud55c\uad6d\uc5b4 - Winamp", L"\ud55c\uad6d\uc5b4 .wav"},
        {"Latin accent", L"Caf\u00e9 - Winamp", L"Caf\u00e9 .wav"},
        {"in the code page", L"\u6771\u4eac - Winamp", L"\u6771\u4eac .wav"},
        {"90 CJK characters of the code page", std::wstring(90, L'\u8868') + L" - Winamp",
         std::wstring(83, L'\u8868') + L".wav"},
    };
    for (const TitleCase& c : cases) recordAs(dest, c);
}

// The hook of automatic mode leaves a Unicode host window Unicode: its title still holds any
// script while the hook is in and after it is out.
TEST_F(UnicodeTitles, AutomaticModeKeepsTheHostWindowUnicode) {
    ASSERT_NO_FATAL_FAILURE(host->start());
    ASSERT_TRUE(IsWindowUnicode(host->hostWindow()));
    const std::wstring title = L"\u041a\u0438\u043d\u043e \U0001F3B5 - Winamp";
    for (bool on : {true, false}) {
        host->setAutomaticMode(on);
        EXPECT_TRUE(IsWindowUnicode(host->hostWindow())) << "automatic mode " << on;
        host->setTitleW(title);
        wchar_t shown[100] = L"";
        InternalGetWindowText(host->hostWindow(), shown, 100);
        EXPECT_EQ(std::wstring(shown), title) << "automatic mode " << on;
    }
    host->quit();
}

}  // namespace
}  // namespace quelltap::testing
