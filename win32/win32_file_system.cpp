#include "win32/win32_file_system.h"

#include <windows.h>

#include <new>
#include <string>
#include <utility>

namespace quelltap {
namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// A file handle, closed when it goes.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() {
        if (valid()) CloseHandle(handle_);
    }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    void close() {
        if (valid()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// Writes at explicit offsets by moving a handle's position only when it is not there already:
// writes that name their offset in an OVERLAPPED record take Wine a round trip to its server,
// some 50 times the cost of the write itself. Two handles on the one file, each with its own
// position: the first stays at the end of what it appended, the second takes every other write
// (the header's lengths), so a block costs its append plus a move and a write for the header.
class Win32File : public File {
public:
    Win32File(Handle appender, Handle writer)
        : appender_(std::move(appender)), writer_(std::move(writer)) {
        cursors_[0].handle = appender_.get();
        cursors_[1].handle = writer_.get();
        count_ = writer_.valid() ? 2 : 1;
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

    Handle appender_, writer_;
    Cursor cursors_[2];
    int count_;
};

// Why CreateFileW with CREATE_NEW refused to make a file, from its error.
CreateResult createFailure(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return CreateResult::NameTaken;
        // The name itself: not a valid name, longer than the file system takes, or a device.
        // Wine answers "file not found" for a name its file system will not hold (over 255
        // bytes of UTF-8, or a lone surrogate), and "invalid handle" for a console device; in
        // a folder that exists, a file that is to be made new is found missing for no other
        // reason. A drive that does not exist answers the same: its numbered names fail too,
        // and that ends the recording as a missing folder does.
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_HANDLE:
            return CreateResult::NameRefused;
        // The folder: missing (ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY), no access, full, and
        // anything else.
        default:
            return CreateResult::Failed;
    }
}

}  // namespace

CreateResult Win32FileSystem::createNewFile(const char16_t* path, std::unique_ptr<File>& file) {
    Handle appender(CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!appender.valid()) return createFailure(GetLastError());
    // The second handle on the same file: no one can remove or rename it meanwhile, since the
    // first is not shared for deletion. Without it, all writes go through the first.
    Handle writer(CreateFileW(wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    File* made = new (std::nothrow) Win32File(std::move(appender), std::move(writer));
    if (made == nullptr) {
        // No memory for the object: the empty file made a moment ago, nobody else's, goes.
        appender.close();
        writer.close();
        DeleteFileW(wide(path));
        return CreateResult::Failed;
    }
    file.reset(made);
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
