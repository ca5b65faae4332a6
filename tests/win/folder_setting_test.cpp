// The destination folder in the registry: what the folder field opens with for each state of
// the machine's and the user's key, and where every edit of the field writes. The plug-in's
// own registry code is also run here in the test program, against a registry that refuses a
// key's write access as it does for a standard user under HKEY_LOCAL_MACHINE (Wine's never
// does).
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "tests/support/plugin_host.h"
#include "ui/folder_setting.h"

namespace quelltap::testing {
namespace {

using FolderSetting = PluginTest;
using registry::Key;

std::string utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size,
                        nullptr, nullptr);
    return result;
}

// The exact bytes of UTF-16 text, for values written with the Unicode function.
std::string bytesOf(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// The value's data as UTF-16 text, zero characters included; a stray last byte shows as "?".
std::wstring wideText(const registry::Value& v) {
    std::wstring text(v.data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(&text[0], v.data.data(), text.size() * sizeof(wchar_t));
    if (v.data.size() % sizeof(wchar_t) != 0) text += L'?';
    return text;
}

// The value's data as UTF-8 text, zero characters included.
std::string valueText(const registry::Value& v) { return utf8(wideText(v)); }

std::wstring folderFieldW(HWND controlWindow) {
    wchar_t text[1024] = L"";
    GetDlgItemTextW(controlWindow, kFolderField, text, 1024);
    return text;
}

std::string folderField(HWND controlWindow) { return utf8(folderFieldW(controlWindow)); }

// One key's state before the start.
struct Stored {
    enum { NoKey, KeyOnly, Ansi, Unicode } how = NoKey;  // the value written with that function
    DWORD type = 0;
    std::string data;  // the bytes given to the function
    // Bytes of data that follow the given size: the registry adds the zero to a string value
    // whose next character in memory is one, so a value without its zero needs a character
    // after it.
    std::size_t beyond = 0;
};

void store(const Stored& s, Key key) {
    const DWORD size = static_cast<DWORD>(s.data.size() - s.beyond);
    if (s.how == Stored::KeyOnly) registry::createKey(key);
    if (s.how == Stored::Ansi) registry::setValue(s.type, s.data.data(), size, key);
    if (s.how == Stored::Unicode) registry::setValueW(s.type, s.data.data(), size, key);
}

struct LoadCase {
    const char* label;
    Stored machine;
    std::string expected;  // UTF-8
    Stored user = {};
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label; }

class FolderSettingLoad : public PluginTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(FolderSettingLoad, FolderFieldOpensWithTheStoredFolder) {
    const LoadCase& c = GetParam();
    registry::removeKey();
    store(c.machine, Key::Machine);
    store(c.user, Key::User);
    host->start();
    EXPECT_EQ(folderField(host->controlWindow()), c.expected);
}

const std::string kLong(300, 'a');
const Stored kKeyOnly{Stored::KeyOnly, 0, "", 0};
const Stored kMachineFolder{Stored::Ansi, REG_SZ, std::string("D:\\Machine\0", 11)};

INSTANTIATE_TEST_SUITE_P(
    FolderSetting, FolderSettingLoad,
    ::testing::Values(
        // The machine's key alone, each value written as 8-bit text, as earlier versions did.
        LoadCase{"NoKey", {}, "C:\\"},
        LoadCase{"KeyWithoutValue", kKeyOnly, ""},
        LoadCase{"String", {Stored::Ansi, REG_SZ, std::string("D:\\Rec\0", 7)}, "D:\\Rec"},
        LoadCase{"ExpandableStringShownAsStored",
                 {Stored::Ansi, REG_EXPAND_SZ, std::string("%TEMP%\\Rec\0", 11)}, "%TEMP%\\Rec"},
        LoadCase{"MultiStringGivesItsFirst",
                 {Stored::Ansi, REG_MULTI_SZ, std::string("D:\\One\0E:\\Two\0\0", 15)},
                 "D:\\One"},
        LoadCase{"Number", {Stored::Ansi, REG_DWORD, std::string("\x2a\0\0\0", 4)}, ""},
        LoadCase{"BinaryText", {Stored::Ansi, REG_BINARY, std::string("D:\\Rec\0", 7)}, ""},
        LoadCase{"EmptyString", {Stored::Ansi, REG_SZ, std::string()}, ""},
        LoadCase{"TooLong", {Stored::Ansi, REG_SZ, kLong + '\0'}, ""},
        LoadCase{"LongestThatFits", {Stored::Ansi, REG_SZ, std::string(259, 'b') + '\0'},
                 std::string(259, 'b')},
        LoadCase{"StringWithoutItsZero", {Stored::Ansi, REG_SZ, "D:\\Rec?", 1}, ""},
        // 8-bit text beyond ASCII, in the ANSI code page (1252 here): stored as UTF-16.
        LoadCase{"EightBitText", {Stored::Ansi, REG_SZ, std::string("D:\\M\xfcsik\0", 9)},
                 "D:\\M\xc3\xbcsik"},
        // The machine's key, written in UTF-16 as stored.
        LoadCase{"UnicodeString",
                 {Stored::Unicode, REG_SZ, bytesOf(std::wstring(L"C:\\Музыка\\Записи\\") + L'\0')},
                 "C:\\Музыка\\Записи\\"},
        LoadCase{"UnicodeStringWithoutItsZero",
                 {Stored::Unicode, REG_SZ, bytesOf(L"D:\\Rec?"), sizeof(wchar_t)}, ""},
        LoadCase{"StringOfOddSize",
                 {Stored::Unicode, REG_SZ, bytesOf(std::wstring(L"D:\\Rec\0", 7)) + 'x'}, ""},
        LoadCase{"UnicodeMultiStringGivesItsFirst",
                 {Stored::Unicode, REG_MULTI_SZ,
                  bytesOf(std::wstring(L"D:\\Один\0E:\\Два\0\0", 16))},
                 "D:\\Один"},
        LoadCase{"MultiStringWithOneZero",
                 {Stored::Unicode, REG_MULTI_SZ, bytesOf(std::wstring(L"D:\\One\0", 7))}, ""},
        LoadCase{"LongestThatFitsBeyondAscii",
                 {Stored::Unicode, REG_SZ, bytesOf(std::wstring(259, L'ж') + L'\0')},
                 utf8(std::wstring(259, L'ж'))},
        LoadCase{"TooLongBeyondAscii",
                 {Stored::Unicode, REG_SZ, bytesOf(std::wstring(260, L'ж') + L'\0')}, ""},
        // The user's key comes first; without a value there, the machine's key as above.
        LoadCase{"UserValueFirst", kMachineFolder, "E:\\Benutzer",
                 {Stored::Unicode, REG_SZ, bytesOf(std::wstring(L"E:\\Benutzer", 12))}},
        LoadCase{"UserValueWithoutMachineKey", {}, "E:\\Мой",
                 {Stored::Unicode, REG_SZ, bytesOf(std::wstring(L"E:\\Мой", 7))}},
        LoadCase{"UserValueAsEightBitText", kMachineFolder, "E:\\M\xc3\xbcsik",
                 {Stored::Ansi, REG_SZ, std::string("E:\\M\xfcsik\0", 9)}},
        LoadCase{"UserKeyWithoutValueGivesMachineValue", kMachineFolder, "D:\\Machine",
                 kKeyOnly},
        LoadCase{"UserKeyWithoutValueNorMachineKey", {}, "C:\\", kKeyOnly},
        // An unusable user value counts as none: the machine's value shows.
        LoadCase{"UserNumberGivesMachineValue", kMachineFolder, "D:\\Machine",
                 {Stored::Ansi, REG_DWORD, std::string("\x2a\0\0\0", 4)}},
        LoadCase{"UserBinaryGivesMachineValue", kMachineFolder, "D:\\Machine",
                 {Stored::Ansi, REG_BINARY, std::string("E:\\Rec\0", 7)}},
        LoadCase{"UserStringWithoutItsZeroGivesMachineValue", kMachineFolder, "D:\\Machine",
                 {Stored::Unicode, REG_SZ, bytesOf(L"E:\\Rec?"), sizeof(wchar_t)}},
        LoadCase{"UserEmptyStringGivesMachineValue", kMachineFolder, "D:\\Machine",
                 {Stored::Ansi, REG_SZ, std::string()}},
        LoadCase{"UserValueTooLongGivesMachineValue", kMachineFolder, "D:\\Machine",
                 {Stored::Ansi, REG_SZ, kLong + '\0'}},
        LoadCase{"UnusableUserValueWithoutMachineKey", {}, "C:\\",
                 {Stored::Ansi, REG_DWORD, std::string("\x2a\0\0\0", 4)}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

// Typing in the field: every keystroke rewrites the value, as REG_SZ with its zero.
TEST_F(FolderSetting, EveryEditRewritesTheValue) {
    registry::removeKey();
    host->start();
    ASSERT_EQ(host->text(kFolderField), "C:\\");
    EXPECT_FALSE(registry::readW(Key::Machine).keyPresent) << "showing the default is not an edit";

    HWND field = GetDlgItem(host->controlWindow(), kFolderField);
    SendMessageA(field, EM_SETSEL, 0, -1);
    std::string typed;
    for (char c : std::string("E:\\Tapes")) {
        SendMessageA(field, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
        host->pump();
        typed += c;
        ASSERT_EQ(host->text(kFolderField), typed);
        const registry::Value v = registry::readW(Key::Machine);
        ASSERT_TRUE(v.valuePresent) << "after " << typed;
        EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(valueText(v), typed + '\0');
    }
    SendMessageA(field, WM_CHAR, VK_BACK, 1);
    host->pump();
    EXPECT_EQ(valueText(registry::readW(Key::Machine)), std::string("E:\\Tape") + '\0');

    // Loaded again at the next start.
    host->quit();
    host->start();
    EXPECT_EQ(host->text(kFolderField), "E:\\Tape");
}

// A folder beyond the ANSI code page, put into the field: stored in UTF-16, shown again.
TEST_F(FolderSetting, UnicodeFolderIsSavedAndLoaded) {
    const std::wstring typed = L"C:\\Музыка\\Записи\\";
    host->start();
    // An ANSI window would hold the text in the ANSI code page, losing these characters.
    EXPECT_TRUE(IsWindowUnicode(host->controlWindow()));
    EXPECT_TRUE(IsWindowUnicode(GetDlgItem(host->controlWindow(), kFolderField)));
    SetDlgItemTextW(host->controlWindow(), kFolderField, typed.c_str());
    host->pump();
    const registry::Value v = registry::readW(Key::Machine);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(wideText(v), typed + L'\0');

    host->quit();
    host->start();
    EXPECT_EQ(folderFieldW(host->controlWindow()), typed);
}

TEST_F(FolderSetting, EditReplacesAValueOfAnotherType) {
    const DWORD number = 7;
    registry::setValue(REG_DWORD, &number, sizeof number);
    host->start();
    ASSERT_EQ(host->text(kFolderField), "");
    host->setFolderField("F:\\Music");
    const registry::Value v = registry::readW(Key::Machine);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(valueText(v), std::string("F:\\Music") + '\0');
}

// The field holds what is used: at most 259 characters, whether typed, pasted or set.
TEST_F(FolderSetting, TheFieldKeepsToTheTextLimit) {
    host->start();
    host->setFolderField(std::string(300, 'c'));
    EXPECT_EQ(host->text(kFolderField), std::string(259, 'c'));
    EXPECT_EQ(valueText(registry::readW(Key::Machine)), std::string(259, 'c') + '\0');

    HWND field = GetDlgItem(host->controlWindow(), kFolderField);
    SendMessageA(field, WM_CHAR, 'd', 1);  // typed at the end of a full field
    host->pump();
    EXPECT_EQ(host->text(kFolderField), std::string(259, 'c'));

    // Never half of a surrogate pair: 258 characters and a pair are cut before the pair.
    const std::wstring pair = L"\U0001F3B5";
    SetDlgItemTextW(host->controlWindow(), kFolderField,
                    (std::wstring(258, L'e') + pair + L"e").c_str());
    host->pump();
    EXPECT_EQ(folderFieldW(host->controlWindow()), std::wstring(258, L'e'));
}

// Once the machine's key takes the folder again, the user's value (there from a time it did
// not) goes, and with it the user's key, which holds nothing else.
TEST_F(FolderSetting, EditWithMachineKeyWritableRemovesTheUserValue) {
    registry::setFolderW(L"E:\\Benutzer", Key::User);
    host->start();
    ASSERT_EQ(host->text(kFolderField), "E:\\Benutzer");
    host->setFolderField("F:\\Neu");
    EXPECT_EQ(valueText(registry::readW(Key::Machine)), std::string("F:\\Neu") + '\0');
    EXPECT_FALSE(registry::readW(Key::User).keyPresent);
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

// Where a recording goes for each kind of folder text: a full path records there; a text that
// would put the file wherever the player happens to stand (empty, relative, drive-relative) or
// that is too long for the file system is refused at the first block, with a status saying why,
// the buttons back to Record and nothing created anywhere. The folder comes from the field, or
// from the registry as the module starts.
class RecordingFolders : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        registry::removeKey();
        // The player's current directory, where a relative folder would lead.
        char previous[MAX_PATH] = "";
        GetCurrentDirectoryA(MAX_PATH, previous);
        previousDirectory = previous;
        ASSERT_TRUE(SetCurrentDirectoryA(current.path().c_str()));
        ASSERT_TRUE(CreateDirectoryA((current.path() + "\\out").c_str(), nullptr));
        SetEnvironmentVariableA("QUELLTAP_TEST_FOLDER", folder.path().c_str());
        SetEnvironmentVariableA("QUELLTAP_TEST_LONG", ("Z:\\" + std::string(300, 'l')).c_str());
    }
    void TearDown() override {
        SetCurrentDirectoryA(previousDirectory.c_str());
        SetEnvironmentVariableA("QUELLTAP_TEST_FOLDER", nullptr);
        SetEnvironmentVariableA("QUELLTAP_TEST_LONG", nullptr);
        PluginTest::TearDown();
    }
    ScratchFolder current;
    std::string previousDirectory;
};

TEST_F(RecordingFolders, OnlyAFullPathIsRecordedInto) {
    constexpr char kRecording[] = "nCh : 2 | Freq : 44100 | nBits : 16 | Recording...";
    constexpr char kNotFull[] = "Error: folder is not a full path";
    constexpr char kTooLong[] = "Error: folder path too long";
    const std::string here = folder.path();
    const std::wstring expandable = L"%QUELLTAP_TEST_FOLDER%";
    const Stored machineHere{Stored::Unicode, REG_SZ,
                             bytesOf(std::wstring(here.begin(), here.end()) + L'\0')};
    const Stored number{Stored::Ansi, REG_DWORD, std::string("\x2a\0\0\0", 4)};
    const struct {
        const char* what;
        Stored machine, user;
        std::optional<std::string> typed;  // put into the field after the start
        const char* status;
    } cases[] = {
        {"a full path", machineHere, {}, std::nullopt, kRecording},
        {"an empty field", machineHere, {}, std::string(), kNotFull},
        {"a relative folder", machineHere, {}, std::string("out"), kNotFull},
        {"a drive-relative folder", machineHere, {}, current.path().substr(0, 2) + "out",
         kNotFull},
        {"the current drive's root", machineHere, {}, std::string("\\out"), kNotFull},
        {"a device path", machineHere, {}, std::string("\\\\.\\Z:\\out"), kNotFull},
        {"a machine value that is a number", number, {}, std::nullopt, kNotFull},
        {"a machine value without its zero",
         {Stored::Unicode, REG_SZ, bytesOf(L"Z:\\out?"), sizeof(wchar_t)}, {}, std::nullopt,
         kNotFull},
        {"a machine value of odd length",
         {Stored::Unicode, REG_SZ, bytesOf(std::wstring(L"Z:\\out\0", 7)) + 'x'}, {},
         std::nullopt, kNotFull},
        {"a machine value too long", {Stored::Ansi, REG_SZ, "Z:\\" + std::string(300, 'm') + '\0'},
         {}, std::nullopt, kNotFull},
        {"an unusable user value leaves the machine's", machineHere, number, std::nullopt,
         kRecording},
        {"a user binary value leaves the machine's", machineHere,
         {Stored::Ansi, REG_BINARY, std::string("Z:\\out\0", 8)}, std::nullopt, kRecording},
        {"a user string without its zero leaves the machine's", machineHere,
         {Stored::Unicode, REG_SZ, bytesOf(L"Z:\\out?"), sizeof(wchar_t)}, std::nullopt,
         kRecording},
        {"an expandable machine value, expanded",
         {Stored::Unicode, REG_EXPAND_SZ, bytesOf(expandable + L'\0')}, {}, std::nullopt,
         kRecording},
        {"an expandable user value, expanded", machineHere,
         {Stored::Unicode, REG_EXPAND_SZ, bytesOf(expandable + L"\\" + L'\0')}, std::nullopt,
         kRecording},
        {"an expandable value too long once expanded",
         {Stored::Unicode, REG_EXPAND_SZ, bytesOf(std::wstring(L"%QUELLTAP_TEST_LONG%") + L'\0')},
         {}, std::nullopt, kTooLong},
        {"a field cut to 259 characters, too long for any name", machineHere, {},
         "Z:\\" + std::string(300, 'f'), kTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        registry::removeKey();
        store(c.machine, Key::Machine);
        store(c.user, Key::User);
        host = std::make_unique<PluginHost>();
        ASSERT_NO_FATAL_FAILURE(host->start());
        if (c.typed) host->setFolderField(*c.typed);
        host->setTitle("");
        host->record();
        ASSERT_TRUE(host->play(blocks(0, 2)));
        EXPECT_EQ(host->text(kStatusField), c.status);
        const bool recorded = std::string(c.status) == kRecording;
        EXPECT_EQ(host->enabled(kRecordButton), !recorded);
        EXPECT_EQ(host->enabled(kStopButton), recorded);
        host->stop();
        host->quit();
        EXPECT_EQ(folder.names(), recorded ? std::vector<std::string>{"00-Track.wav"}
                                           : std::vector<std::string>{});
        if (recorded) {
            EXPECT_EQ(readFile(folder.file("00-Track.wav")),
                      wavBytes(2, 44100, 16, dataOf(blocks(0, 2))));
            DeleteFileA(folder.file("00-Track.wav").c_str());
        }
        EXPECT_EQ(current.names(), std::vector<std::string>{"out"}) << "nothing where it stands";
        EXPECT_EQ(namesIn(current.path() + "\\out"), std::vector<std::string>{});
        EXPECT_EQ(GetFileAttributesA("\\00-Track.wav"), INVALID_FILE_ATTRIBUTES)
            << "nothing in the current drive's root";
    }
}

// An edit of an expandable value keeps it expandable: the field shows what is stored, and the
// recording goes where it leads.
TEST_F(RecordingFolders, AnEditKeepsTheValueExpandable) {
    const std::wstring expandable = L"%QUELLTAP_TEST_FOLDER%";
    registry::setValueW(REG_EXPAND_SZ, (expandable + L'\0').c_str(),
                        static_cast<DWORD>((expandable.size() + 1) * sizeof(wchar_t)));
    host->start();
    EXPECT_EQ(folderFieldW(host->controlWindow()), expandable);
    host->setFolderField("%QUELLTAP_TEST_FOLDER%\\");
    const registry::Value v = registry::readW(Key::Machine);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(wideText(v), expandable + L"\\" + L'\0');
    host->setTitle("");
    host->record();
    ASSERT_TRUE(host->play(blocks(0, 1)));
    host->stop();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"00-Track.wav"});
}

// The system's registry, except that write access to keys under a refused root is denied, as
// the registry does for a standard user under HKEY_LOCAL_MACHINE, and that every value write
// fails when asked to. It keeps account of the keys it opened and created, and of the closes.
class RefusingRegistry final : public Registry {
public:
    bool refuseMachine = false;
    bool refuseUser = false;
    bool failValueWrites = false;

    LONG openKey(HKEY root, const wchar_t* path, REGSAM access, HKEY* key) override {
        if (refused(root, access)) return ERROR_ACCESS_DENIED;
        return opened(real_.openKey(root, path, access, key), key);
    }
    LONG createKey(HKEY root, const wchar_t* path, REGSAM access, HKEY* key) override {
        if (refused(root, access | KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        return opened(real_.createKey(root, path, access, key), key);
    }
    void closeKey(HKEY key) override {
        const auto held = std::find(open_.begin(), open_.end(), key);
        if (held == open_.end()) {
            ++strayCloses_;
            return;
        }
        open_.erase(held);
        real_.closeKey(key);
    }
    LONG queryValue(HKEY key, const wchar_t* name, DWORD* type, void* data,
                    DWORD* size) override {
        return real_.queryValue(key, name, type, data, size);
    }
    LONG setValue(HKEY key, const wchar_t* name, DWORD type, const void* data,
                  DWORD size) override {
        if (failValueWrites) return ERROR_ACCESS_DENIED;
        return real_.setValue(key, name, type, data, size);
    }
    LONG deleteValue(HKEY key, const wchar_t* name) override {
        return real_.deleteValue(key, name);
    }
    bool keyIsEmpty(HKEY key) override { return real_.keyIsEmpty(key); }
    LONG deleteKey(HKEY root, const wchar_t* path) override {
        if (refused(root, DELETE)) return ERROR_ACCESS_DENIED;
        return real_.deleteKey(root, path);
    }

    // Keys opened or created so far, keys still open, and closes of keys not open.
    int keysOpened() const { return keysOpened_; }
    std::size_t keysOpen() const { return open_.size(); }
    int strayCloses() const { return strayCloses_; }

    // Closes what was left open, so that a failing test leaks no key into the next one.
    ~RefusingRegistry() override {
        for (HKEY key : open_) real_.closeKey(key);
    }

private:
    LONG opened(LONG result, const HKEY* key) {
        if (result == ERROR_SUCCESS) {
            open_.push_back(*key);
            ++keysOpened_;
        }
        return result;
    }

    bool refused(HKEY root, REGSAM access) const {
        constexpr REGSAM kWriting = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE |
                                    WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL |
                                    MAXIMUM_ALLOWED;
        if ((access & kWriting) == 0) return false;
        return (root == HKEY_LOCAL_MACHINE && refuseMachine) ||
               (root == HKEY_CURRENT_USER && refuseUser);
    }

    Registry& real_ = systemRegistry();
    std::vector<HKEY> open_;
    int keysOpened_ = 0;
    int strayCloses_ = 0;
};

// Every key the folder setting opens or creates is closed again, once, on each path through
// loading: whichever keys exist and whatever their values hold.
TEST_P(FolderSettingLoad, ClosesEveryKeyItOpens) {
    const LoadCase& c = GetParam();
    registry::removeKey();
    store(c.machine, Key::Machine);
    store(c.user, Key::User);
    RefusingRegistry counting;
    ui::FolderSetting setting;
    setting.load(counting);
    EXPECT_EQ(utf8(setting.destination()), c.expected);
    EXPECT_EQ(counting.keysOpen(), 0u);
    EXPECT_EQ(counting.strayCloses(), 0);
}

const std::wstring kMachineBefore = L"D:\\Machine";
const std::wstring kStored = L"E:\\Новые записи";

void putOtherUserValue() {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quelltap", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    RegSetValueExW(key, L"Other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
}

// What the key's value is afterwards: its text, or nothing when there is no value.
std::optional<std::wstring> storedText(Key key) {
    const registry::Value v = registry::readW(key);
    if (!v.valuePresent) return std::nullopt;
    if (v.type != REG_SZ) return L"(not REG_SZ)";
    return wideText(v);
}

struct StoreCase {
    const char* label;
    bool refuseMachine, refuseUser;
    std::optional<std::wstring> userBefore;  // the user's value before; none: no user key
    bool otherUserValue;                     // the user's key holds another value as well
    std::wstring machineAfter;               // the machine's value afterwards
    std::optional<std::wstring> userAfter;   // the user's value afterwards
    bool userKeyAfter;
    std::wstring loaded;                     // what the field shows at the next start
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.label; }

std::wstring withZero(const std::wstring& s) { return s + L'\0'; }

class FolderSettingStore : public PluginTest, public ::testing::WithParamInterface<StoreCase> {
protected:
    void SetUp() override {
        registry::removeKey();
        registry::setFolderW(kMachineBefore, Key::Machine);
    }
    RefusingRegistry refusing;
};

TEST_P(FolderSettingStore, StoresWhereTheRegistryLetsIt) {
    const StoreCase& c = GetParam();
    if (c.userBefore) registry::setFolderW(*c.userBefore, Key::User);
    if (c.otherUserValue) {
        ASSERT_NO_FATAL_FAILURE(putOtherUserValue());
    }
    refusing.refuseMachine = c.refuseMachine;
    refusing.refuseUser = c.refuseUser;

    ui::FolderSetting setting;
    setting.store(kStored.c_str(), refusing);

    EXPECT_EQ(setting.destination(), kStored) << "the folder in use is the one stored";
    EXPECT_EQ(storedText(Key::Machine), withZero(c.machineAfter));
    EXPECT_EQ(storedText(Key::User),
              c.userAfter ? std::optional<std::wstring>(withZero(*c.userAfter)) : std::nullopt);
    EXPECT_EQ(registry::readW(Key::User).keyPresent, c.userKeyAfter);

    host->start();
    EXPECT_EQ(folderFieldW(host->controlWindow()), c.loaded);
}

INSTANTIATE_TEST_SUITE_P(
    FolderSetting, FolderSettingStore,
    ::testing::Values(
        StoreCase{"MachineKeyWritten", false, false, std::nullopt, false, kStored, std::nullopt,
                  false, kStored},
        StoreCase{"MachineKeyWritableAgainRemovesUserKey", false, false, L"D:\\User", false,
                  kStored, std::nullopt, false, kStored},
        StoreCase{"UserKeyKeptForItsOtherValues", false, false, L"D:\\User", true, kStored,
                  std::nullopt, true, kStored},
        StoreCase{"MachineKeyRefusedWritesTheUserKey", true, false, std::nullopt, false,
                  kMachineBefore, kStored, true, kStored},
        StoreCase{"MachineKeyRefusedReplacesTheUserValue", true, false, L"D:\\User", false,
                  kMachineBefore, kStored, true, kStored},
        StoreCase{"BothRefusedLeaveTheRegistryAsItWas", true, true, L"D:\\User", false,
                  kMachineBefore, L"D:\\User", true, L"D:\\User"}),
    [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.label); });

// And on each path through storing: keys written, refused, emptied and removed.
TEST_P(FolderSettingStore, ClosesEveryKeyItOpens) {
    const StoreCase& c = GetParam();
    if (c.userBefore) registry::setFolderW(*c.userBefore, Key::User);
    if (c.otherUserValue) {
        ASSERT_NO_FATAL_FAILURE(putOtherUserValue());
    }
    refusing.refuseMachine = c.refuseMachine;
    refusing.refuseUser = c.refuseUser;
    ui::FolderSetting setting;
    setting.store(kStored.c_str(), refusing);
    EXPECT_EQ(refusing.keysOpen(), 0u);
    EXPECT_EQ(refusing.strayCloses(), 0);
    if (!(c.refuseMachine && c.refuseUser)) {
        EXPECT_GT(refusing.keysOpened(), 0);
    }
}

// A key that was created but takes no value is closed as well, and the registry stays as it was.
TEST_F(FolderSetting, AFailedValueWriteClosesItsKey) {
    registry::removeKey();
    registry::setFolderW(kMachineBefore, Key::Machine);
    registry::setFolderW(L"D:\\User", Key::User);
    RefusingRegistry failing;
    failing.failValueWrites = true;
    ui::FolderSetting setting;
    setting.store(kStored.c_str(), failing);
    EXPECT_EQ(failing.keysOpened(), 2) << "the machine's key, then the user's";
    EXPECT_EQ(failing.keysOpen(), 0u);
    EXPECT_EQ(failing.strayCloses(), 0);
    EXPECT_EQ(storedText(Key::Machine), withZero(kMachineBefore));
    EXPECT_EQ(storedText(Key::User), withZero(L"D:\\User"));
}

// Loading asks for read access only: a standard user can read the machine's key but not
// write it, and the user's key may be read-only as well.
TEST_F(FolderSetting, LoadingNeedsNoWriteAccess) {
    RefusingRegistry readOnly;
    readOnly.refuseMachine = readOnly.refuseUser = true;
    registry::removeKey();
    registry::setFolderW(L"D:\\Machine", Key::Machine);
    ui::FolderSetting setting;
    setting.load(readOnly);
    EXPECT_EQ(std::wstring(setting.destination()), L"D:\\Machine");
    registry::setFolderW(L"E:\\Benutzer", Key::User);
    setting.load(readOnly);
    EXPECT_EQ(std::wstring(setting.destination()), L"E:\\Benutzer");
}

}  // namespace
}  // namespace quelltap::testing
