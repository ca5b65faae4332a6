#include "win32/win32_file_system.h"

#include <windows.h>

#include <cwchar>
#include <memory>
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

// A file's identity: its volume and its index on the volume.
struct FileId {
    DWORD volume, indexHigh, indexLow;
    bool operator==(const FileId& o) const {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
    }
};

bool idOf(HANDLE handle, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Opens what path leads to now, with access (and FILE_READ_ATTRIBUTES), shared every way so
// that it disturbs nobody.
Handle openExisting(const char16_t* path, DWORD access) {
    return Handle(CreateFileW(wide(path), access | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Whether path leads to the file of handle; not when it leads to nothing. A file system that
// cannot tell a file's index counts as having one file only, so that a file is never taken for
// lost on a check that cannot be made.
bool pathLeadsTo(const char16_t* path, HANDLE handle) {
    const Handle there = openExisting(path, 0);
    if (!there.valid()) return false;
    FileId found, ours;
    if (!idOf(there.get(), found) || !idOf(handle, ours)) return true;
    return found == ours;
}

// Whether the file of handle has no name left: another file was renamed onto the only one it
// had. Cheap, unlike a file's volume and index (which Wine takes a look at the mounts for), so
// it is what a new file is checked with.
bool nameless(HANDLE handle) {
    FILE_STANDARD_INFO info;
    return GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info) &&
           info.NumberOfLinks == 0;
}

// Closes a file's handles and removes the file, but only if path still leads to it. The
// handles of a file being written share no deletion (so that no Windows program can remove or
// rename it meanwhile), and a handle with delete access would make every reader share it: so
// the file is deleted through a handle opened by its path afterwards, once that handle is seen
// to be on the same file (its volume and index), which it then stays on whatever happens to
// the path.
bool discardFile(const char16_t* path, Handle& appender, Handle& writer) {
    FileId ours;
    const bool known = idOf(appender.get(), ours);
    writer.close();
    appender.close();
    if (!known) return false;
    const Handle there = openExisting(path, DELETE);
    FileId found;
    if (!there.valid() || !idOf(there.get(), found) || !(found == ours)) return false;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(there.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Writes at explicit offsets by moving a handle's position only when it is not there already:
// writes that name their offset in an OVERLAPPED record take Wine a round trip to its server,
// some 50 times the cost of the write itself. Two handles on the one file, each with its own
// position: the first stays at the end of what it appended, the second takes every other write
// (the header's lengths), so a block costs its append plus a move and a write for the header.
class Win32File : public File {
public:
    Win32File(const char16_t* path, Handle appender, Handle writer)
        : path_(path), appender_(std::move(appender)), writer_(std::move(writer)) {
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
            const DWORD chunk = chunkOf(size - done);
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

    // Through the first handle, the only one opened for reading; it is put back at the end of
    // what it appended by the next append.
    std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override {
        Cursor& cursor = cursors_[0];
        if (cursor.at != offset && !moveTo(cursor, offset)) return 0;
        char* bytes = static_cast<char*>(data);
        std::size_t done = 0;
        while (done < size) {
            DWORD read = 0;
            if (!ReadFile(cursor.handle, bytes + done, chunkOf(size - done), &read, nullptr)) {
                cursor.at = kUnknown;
                break;
            }
            if (read == 0) break;
            done += read;
            cursor.at += read;
        }
        return done;
    }

    bool truncate(std::uint64_t size) override {
        Cursor& cursor = cursors_[0];
        if (!moveTo(cursor, size)) return false;
        return SetEndOfFile(cursor.handle) != 0;
    }

    bool discard() override { return discardFile(path_.c_str(), appender_, writer_); }

    bool isAt(const char16_t* path) override {
        return !nameless(appender_.get()) && pathLeadsTo(path, appender_.get());
    }

private:
    static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
    struct Cursor {
        HANDLE handle = INVALID_HANDLE_VALUE;
        std::uint64_t at = 0;  // the handle's position, kUnknown after a failure
    };

    static DWORD chunkOf(std::size_t left) {
        return left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    }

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

    std::u16string path_;  // first: should its copy throw, the handles are not yet taken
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
        // bytes of UTF-8, or a lone surrogate), and "invalid handle" for a console device it
        // cannot open; in a folder that exists, a file that is to be made new is found missing
        // for no other reason. A drive that does not exist answers the same: its numbered
        // names fail too, and that ends the recording as a missing folder does.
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

// A search of a folder, closed when it goes.
class Search {
public:
    Search(const std::wstring& pattern, WIN32_FIND_DATAW& entry)
        : handle_(FindFirstFileW(pattern.c_str(), &entry)) {}
    ~Search() {
        if (valid()) FindClose(handle_);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool next(WIN32_FIND_DATAW& entry) { return FindNextFileW(handle_, &entry) != 0; }

private:
    HANDLE handle_;
};

}  // namespace

// The second handle is opened from the first (ReOpenFile: the same file, a position of its
// own), never by path, where another program may have put a file of its own meanwhile. Once
// both are open, the new file is checked to still have its name: if another file was renamed
// onto it in between, the name counts as taken, and the new file, nameless now, goes with its
// handles. (A file moved away before another took its place keeps a name, and is found out
// when the recording ends, by the check of its path.)
CreateResult Win32FileSystem::createNewFile(const char16_t* path, std::unique_ptr<File>& file) {
    Handle appender(CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!appender.valid()) return createFailure(GetLastError());
    // A device such as the console (CONIN$ in a terminal) opens as one: the name is refused,
    // and nothing was made on a disk.
    if (GetFileType(appender.get()) != FILE_TYPE_DISK) return CreateResult::NameRefused;
    // Without the second handle, all writes go through the first.
    // (Its flags take no file attributes: with any, it fails.)
    Handle writer(ReOpenFile(appender.get(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
    if (nameless(appender.get())) return CreateResult::NameTaken;
    try {
        file = std::make_unique<Win32File>(path, std::move(appender), std::move(writer));
    } catch (...) {
        // No memory for the object: the empty file made a moment ago goes again.
        discardFile(path, appender, writer);
        throw;
    }
    return CreateResult::Created;
}

bool Win32FileSystem::removeFile(const char16_t* path) { return DeleteFileW(wide(path)) != 0; }

bool Win32FileSystem::listFolder(const char16_t* folder,
                                 const std::function<void(const char16_t* name)>& found) {
    const std::wstring pattern = std::wstring(wide(folder)) + L"*";
    WIN32_FIND_DATAW entry;
    Search search(pattern, entry);
    if (!search.valid()) return false;
    do {
        const wchar_t* name = entry.cFileName;
        if (std::wcscmp(name, L".") != 0 && std::wcscmp(name, L"..") != 0)
            found(reinterpret_cast<const char16_t*>(name));
    } while (search.next(entry));
    return true;
}

}  // namespace quelltap
