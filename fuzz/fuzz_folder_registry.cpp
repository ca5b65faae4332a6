// Fuzzes the reading of the folder setting over the Registry seam: arbitrary states of the
// user's and the machine's key (missing, refusing, empty), values of any type, size and bytes.
// Checked against a rule of the fuzzer's own: a string ending in its zero or a multi-string
// ending in two, of at most 260 units, is usable and gives its first string; a usable user value
// comes first, an unusable one counts as none; a machine key that cannot be opened gives "C:\".
// The folder is never longer than 259 characters, and only a usable value of type REG_EXPAND_SZ
// is expanded for recording. The registry stand-in fills what it does not return with noise,
// so that nothing not returned is taken for text.
//
// The folder setting is Windows code, so this target runs in the Windows build: its own main
// (under Wine) runs random inputs from a seed and any files named on its command line; the same
// entry serves libFuzzer where a Windows build has it.
//
// Input: for the user's key and then the machine's, one byte of state (bits 0-1: no key, a key
// that refuses opening, a key without the value, a key with it; bits 2-4 the value's type), two
// bytes of size (at most 700), then that many bytes of data.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "ui/folder_setting.h"
#include "win32/registry.h"

namespace {

using quelltap::fuzz::check;
using quelltap::fuzz::Reader;

struct KeyState {
    enum { Missing, Refusing, Empty, WithValue } how = Missing;
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
};

const DWORD kTypes[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
                        REG_BINARY, REG_NONE, REG_QWORD, REG_LINK};

KeyState readKey(Reader& r) {
    KeyState k;
    const unsigned state = r.byte();
    k.how = static_cast<decltype(k.how)>(state & 3);
    k.type = kTypes[(state >> 2) & 7];
    const unsigned size = (r.byte() | r.byte() << 8) % 701;
    for (unsigned i = 0; i < size; ++i) k.data.push_back(static_cast<unsigned char>(r.byte()));
    return k;
}

// The two keys in memory, answering as the system's registry does.
class MemoryRegistry final : public quelltap::Registry {
public:
    KeyState user, machine;

    LONG openKey(HKEY root, const wchar_t*, REGSAM, HKEY* key) override {
        const KeyState& k = of(root);
        if (k.how == KeyState::Missing) return ERROR_FILE_NOT_FOUND;
        if (k.how == KeyState::Refusing) return ERROR_ACCESS_DENIED;
        *key = root;
        ++open_;
        return ERROR_SUCCESS;
    }
    LONG createKey(HKEY, const wchar_t*, REGSAM, HKEY*) override {
        check(false, "loading writes nothing");
        return ERROR_ACCESS_DENIED;
    }
    void closeKey(HKEY) override { --open_; }
    LONG queryValue(HKEY key, const wchar_t* name, DWORD* type, void* data,
                    DWORD* size) override {
        check(std::wstring(name) == L"DefaultPath", "the value read is DefaultPath");
        const KeyState& k = of(key);
        if (k.how != KeyState::WithValue) return ERROR_FILE_NOT_FOUND;
        if (type) *type = k.type;
        const DWORD needed = static_cast<DWORD>(k.data.size());
        if (data == nullptr) {
            *size = needed;
            return ERROR_SUCCESS;
        }
        auto* out = static_cast<unsigned char*>(data);
        const DWORD room = *size;
        for (DWORD i = 0; i < room; ++i) out[i] = static_cast<unsigned char>(0xA5 ^ i);  // noise
        *size = needed;
        if (needed > room) return ERROR_MORE_DATA;
        for (DWORD i = 0; i < needed; ++i) out[i] = k.data[i];
        return ERROR_SUCCESS;
    }
    LONG setValue(HKEY, const wchar_t*, DWORD, const void*, DWORD) override {
        check(false, "loading writes nothing");
        return ERROR_ACCESS_DENIED;
    }
    LONG deleteValue(HKEY, const wchar_t*) override {
        check(false, "loading removes nothing");
        return ERROR_ACCESS_DENIED;
    }
    bool keyIsEmpty(HKEY) override { return false; }
    LONG deleteKey(HKEY, const wchar_t*) override {
        check(false, "loading removes nothing");
        return ERROR_ACCESS_DENIED;
    }

    int open() const { return open_; }

private:
    const KeyState& of(HKEY root) const { return root == HKEY_CURRENT_USER ? user : machine; }
    int open_ = 0;
};

// The fuzzer's own rule for one key: whether its value is usable, and its text.
bool usable(const KeyState& k, std::wstring& text) {
    text.clear();
    if (k.how != KeyState::WithValue) return false;
    if (k.data.size() % 2 != 0 || k.data.size() > 520) return false;
    std::vector<wchar_t> units(k.data.size() / 2);
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<wchar_t>(k.data[2 * i] | k.data[2 * i + 1] << 8);
    const std::size_t n = units.size();
    bool ok = false;
    if (k.type == REG_SZ || k.type == REG_EXPAND_SZ) ok = n >= 1 && units[n - 1] == 0;
    if (k.type == REG_MULTI_SZ) ok = n >= 2 && units[n - 1] == 0 && units[n - 2] == 0;
    if (!ok) return false;
    for (std::size_t i = 0; i < n && units[i] != 0 && text.size() < 259; ++i) text += units[i];
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    MemoryRegistry registry;
    registry.user = readKey(r);
    registry.machine = readKey(r);

    quelltap::ui::FolderSetting setting;
    setting.load(registry);
    const std::wstring loaded = setting.destination();
    check(registry.open() == 0, "every key opened is closed");
    check(loaded.size() <= 259, "the folder holds at most 259 characters");

    std::wstring expected;
    bool expandable = false;
    std::wstring text;
    if (usable(registry.user, text)) {
        expected = text;
        expandable = registry.user.type == REG_EXPAND_SZ;
    } else if (registry.machine.how == KeyState::Missing ||
               registry.machine.how == KeyState::Refusing) {
        expected = L"C:\\";
    } else if (usable(registry.machine, text)) {
        expected = text;
        expandable = registry.machine.type == REG_EXPAND_SZ;
    }
    check(loaded == expected, "the folder is the first usable value's, in order");

    // A text without a variable reads the same expanded; one with a variable is expanded only
    // when its value is expandable.
    const std::wstring recorded = setting.recording();
    if (!expandable || loaded.find(L'%') == std::wstring::npos)
        check(recorded == loaded, "only an expandable value is expanded");
    return 0;
}

#ifndef QUELLTAP_LIBFUZZER
// Runs the files named on the command line, then random inputs: the count and the seed from
// QUELLTAP_FUZZ_RUNS and QUELLTAP_FUZZ_SEED (100,000 and 1 unless given).
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    const char* runsText = std::getenv("QUELLTAP_FUZZ_RUNS");
    const char* seedText = std::getenv("QUELLTAP_FUZZ_SEED");
    const long runs = runsText ? std::atol(runsText) : 100000;
    std::mt19937 random(seedText ? static_cast<unsigned>(std::atol(seedText)) : 1u);
    std::vector<std::uint8_t> input;
    for (long n = 0; n < runs; ++n) {
        // Mostly well-formed: a state, a size that matches an even string, and text, with a
        // terminator often where it belongs; sometimes bytes at random.
        input.clear();
        for (int key = 0; key < 2; ++key) {
            input.push_back(static_cast<std::uint8_t>(random()));
            const unsigned units = random() % 4 == 0 ? random() % 350 : random() % 12;
            const unsigned bytes = 2 * units + (random() % 8 == 0 ? 1 : 0);
            input.push_back(static_cast<std::uint8_t>(bytes));
            input.push_back(static_cast<std::uint8_t>(bytes >> 8));
            for (unsigned i = 0; i < bytes; ++i) {
                const bool end = i + 2 >= bytes && random() % 2 == 0;
                const bool middle = random() % 16 == 0;
                static const char kAlphabet[] = "C:\\/%a.b ";
                const std::uint8_t c = random() % 8 == 0 ? static_cast<std::uint8_t>(random())
                                                          : kAlphabet[random() % 10];
                input.push_back(end || middle ? 0 : c);
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld random inputs and %d files: every invariant held\n", runs, argc - 1);
    return 0;
}
#endif
