// The destination folder in the registry: what the folder field opens with for each state of
// the key, and the value every edit of the field writes.
#include <cstring>

#include "plugin_host.h"

namespace quelltap::wintest {
namespace {

using FolderSetting = PluginTest;

struct LoadCase {
    const char* label;
    enum { NoKey, KeyOnly, Value } setup;
    DWORD type;
    std::string data;  // exactly the bytes stored
    std::string expected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

class FolderSettingLoad : public PluginTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(FolderSettingLoad, FolderFieldOpensWithTheStoredFolder) {
    const LoadCase& c = GetParam();
    registry::removeKey();
    if (c.setup == LoadCase::KeyOnly) registry::createKey();
    if (c.setup == LoadCase::Value)
        registry::setValue(c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
    host->start();
    EXPECT_EQ(host->text(kFolderField), c.expected);
}

const std::string kLong(300, 'a');

INSTANTIATE_TEST_SUITE_P(
    FolderSetting, FolderSettingLoad,
    ::testing::Values(
        LoadCase{"NoKey", LoadCase::NoKey, 0, "", "C:\\"},
        LoadCase{"KeyWithoutValue", LoadCase::KeyOnly, 0, "", ""},
        LoadCase{"String", LoadCase::Value, REG_SZ, std::string("D:\\Rec\0", 7), "D:\\Rec"},
        LoadCase{"ExpandableStringNotExpanded", LoadCase::Value, REG_EXPAND_SZ,
                 std::string("%TEMP%\\Rec\0", 11), "%TEMP%\\Rec"},
        LoadCase{"MultiStringGivesItsFirst", LoadCase::Value, REG_MULTI_SZ,
                 std::string("D:\\One\0E:\\Two\0\0", 15), "D:\\One"},
        LoadCase{"Number", LoadCase::Value, REG_DWORD, std::string("\x2a\0\0\0", 4), ""},
        LoadCase{"BinaryText", LoadCase::Value, REG_BINARY, std::string("D:\\Rec\0", 7), ""},
        LoadCase{"EmptyString", LoadCase::Value, REG_SZ, std::string(), ""},
        LoadCase{"TooLong", LoadCase::Value, REG_SZ, kLong + '\0', ""},
        LoadCase{"LongestThatFits", LoadCase::Value, REG_SZ, std::string(259, 'b') + '\0',
                 std::string(259, 'b')}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

std::string valueText(const registry::Value& v) {
    return std::string(v.data.begin(), v.data.end());
}

// Typing in the field: every keystroke rewrites the value, as REG_SZ with its zero byte.
TEST_F(FolderSetting, EveryEditRewritesTheValue) {
    registry::removeKey();
    host->start();
    ASSERT_EQ(host->text(kFolderField), "C:\\");
    EXPECT_FALSE(registry::read().keyPresent) << "showing the default is not an edit";

    HWND field = GetDlgItem(host->controlWindow(), kFolderField);
    SendMessageA(field, EM_SETSEL, 0, -1);
    std::string typed;
    for (char c : std::string("E:\\Tapes")) {
        SendMessageA(field, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
        host->pump();
        typed += c;
        ASSERT_EQ(host->text(kFolderField), typed);
        const registry::Value v = registry::read();
        ASSERT_TRUE(v.valuePresent) << "after " << typed;
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(valueText(v), typed + '\0');
    }
    SendMessageA(field, WM_CHAR, VK_BACK, 1);
    host->pump();
    EXPECT_EQ(valueText(registry::read()), std::string("E:\\Tape") + '\0');

    // Loaded again at the next start.
    host->quit();
    host->start();
    EXPECT_EQ(host->text(kFolderField), "E:\\Tape");
}

TEST_F(FolderSetting, EditReplacesAValueOfAnotherType) {
    const DWORD number = 7;
    registry::setValue(REG_DWORD, &number, sizeof number);
    host->start();
    ASSERT_EQ(host->text(kFolderField), "");
    host->setFolderField("F:\\Music");
    const registry::Value v = registry::read();
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(valueText(v), std::string("F:\\Music") + '\0');
}

TEST_F(FolderSetting, SavedTextIsCutAtTheTextLimit) {
    host->start();
    host->setFolderField(std::string(300, 'c'));
    EXPECT_EQ(valueText(registry::read()), std::string(259, 'c') + '\0');
}

// The next file goes where the field points at the time, from start on.
TEST_F(FolderSetting, RecordingsGoToTheFolderInTheField) {
    ScratchFolder other;
    host->start();
    host->setTitle("");
    host->record();
    ASSERT_TRUE(host->play(blocks(0, 2)));
    host->stop();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"00-Track.wav"});

    host->setFolderField(other.path() + "\\");  // a trailing backslash is kept, not doubled
    host->record();
    ASSERT_TRUE(host->play(blocks(2, 3)));
    host->stop();
    EXPECT_EQ(other.names(), std::vector<std::string>{"00-Track.wav"});
    EXPECT_EQ(readFile(other.file("00-Track.wav")), wavBytes(2, 44100, 16, dataOf(blocks(2, 3))));
    EXPECT_EQ(folder.names().size(), 1u);
}

}  // namespace
}  // namespace quelltap::wintest
