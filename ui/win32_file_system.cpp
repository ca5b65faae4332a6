/*
 * Creates, writes, cuts, removes and lists files through Win32 calls. A created file is handed out
 * as an object that owns its handle and closes it when destroyed. Writes carry their own offset,
 * so they do not depend on where the file pointer was left.
 */
#include "ui/win32_file_system.h"

#include <windows.h>

#include <string>

namespace quelltap {
namespace {

const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

class Win32File : public File {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}
    ~Win32File() override { CloseHandle(handle_); }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;

    // Returns the bytes written, fewer than size once a write fails or makes no progress, so the
    // caller must compare the two.
    std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const char* bytes = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            OVERLAPPED at = {};
            const std::uint64_t position = offset + done;
            at.Offset = static_cast<DWORD>(position);
            at.OffsetHigh = static_cast<DWORD>(position >> 32);
            const std::size_t left = size - done;
            // WriteFile takes a 32-bit count, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
            const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(handle_, bytes + done, chunk, &written, &at) || written == 0) break;
            done += written;
        }
        return done;
    }

    bool truncate(std::uint64_t size) override {
        LARGE_INTEGER position;
        position.QuadPart = static_cast<LONGLONG>(size);
        // SetEndOfFile acts at the file pointer, which must therefore move first.
        return SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN) &&
               SetEndOfFile(handle_);
    }

private:
    HANDLE handle_;
};

}  // namespace

CreateResult Win32FileSystem::createNewFile(const char16_t* path, std::unique_ptr<File>& file) {
    // CREATE_NEW checks and creates in one step, so an existing file is never overwritten.
    const HANDLE handle =
        CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS
                   ? CreateResult::NameTaken
                   : CreateResult::Failed;
    }
    file.reset(new Win32File(handle));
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
        // Subfolders are reported like files.
        if (name != L"." && name != L"..")
            found(reinterpret_cast<const char16_t*>(entry.cFileName));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return true;
}

}  // namespace quelltap
