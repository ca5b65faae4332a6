#include "win32/win32_file_system.h"

#include <windows.h>

#include <string>

namespace quelltap {
namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// Writes at explicit offsets by moving a handle's position only when it is not there already:
// writes that name their offset in an OVERLAPPED record take Wine a round trip to its server,
// some 50 times the cost of the write itself. Two handles on the one file, each with its own
// position: the first stays at the end of what it appended, the second takes every other write
// (the header's lengths), so a block costs its append plus a move and a write for the header.
class Win32File : public File {
public:
    Win32File(HANDLE appender, HANDLE writer) {
        cursors_[0].handle = appender;
        cursors_[1].handle = writer;
        count_ = writer != INVALID_HANDLE_VALUE ? 2 : 1;
    }
    ~Win32File() override {
        for (int i = 0; i < count_; ++i) CloseHandle(cursors_[i].handle);
    }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
        Cursor& cursor = count_ == 1 || cursors_[0].at == offset ? cursors_[0] : cursors_[1];
        if (cursor.at != offset && !moveTo(cursor, offset)) return 0;
        const char* bytes = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const std::size_t left = size - done;
            const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(cursor.handle, bytes + done, chunk, &written, nullptr) || written == 0) {
                cursor.at = kUnknown;
                break;
            }
            done += written;
            cursor.at += written;
        }
        return done;
    }

    bool truncate(std::uint64_t size) override {
        Cursor& cursor = cursors_[0];
        if (!moveTo(cursor, size)) return false;
        return SetEndOfFile(cursor.handle) != 0;
    }

private:
    static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
    struct Cursor {
        HANDLE handle = INVALID_HANDLE_VALUE;
        std::uint64_t at = 0;  // the handle's position, kUnknown after a failure
    };

    static bool moveTo(Cursor& cursor, std::uint64_t offset) {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(cursor.handle, position, nullptr, FILE_BEGIN)) {
            cursor.at = kUnknown;
            return false;
        }
        cursor.at = offset;
        return true;
    }

    Cursor cursors_[2];
    int count_;
};

}  // namespace

CreateResult Win32FileSystem::createNewFile(const char16_t* path, std::unique_ptr<File>& file) {
    const HANDLE handle =
        CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                   ? CreateResult::NameTaken
                   : CreateResult::Failed;
    }
    // The second handle on the same file: no one can remove or rename it meanwhile, since the
    // first is not shared for deletion. Without it, all writes go through the first.
    const HANDLE writer = CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    file.reset(new Win32File(handle, writer));
    return CreateResult::Created;
}

bool Win32FileSystem::removeFile(const char16_t* path) { return DeleteFileW(wide(path)) != 0; }

bool Win32FileSystem::listFolder(const char16_t* folder,
                                 const std::function<void(const char16_t* name)>& found) {
    const std::wstring pattern = std::wstring(wide(folder)) + L"*";
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..")
            found(reinterpret_cast<const char16_t*>(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return true;
}

}  // namespace quelltap
