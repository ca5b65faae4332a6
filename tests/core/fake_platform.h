// A platform for the recording core's tests. Files are real (POSIX natively, Win32 under Wine),
// each operation passing through a fault plan that can fail a chosen one (an error, a short
// write, a full disk), the way a fault-injecting file system of a test does; or, for files of
// gigabytes, files in memory that keep only their first bytes and their size. Existence for
// the naming rule is the real file system plus names planted by the test. Code page 932's lead
// bytes, with ASCII as the only text the code page holds; a title the test sets (UTF-8); and a
// count of refresh requests instead of a window.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "utf.h"

#ifdef _WIN32
#include "win32/win32_file_system.h"
#else
#include "posix_file_system.h"
#endif

namespace quelltap::testing {

#ifdef _WIN32
using RealFileSystem = Win32FileSystem;
#else
using RealFileSystem = PosixFileSystem;
#endif

// Which file operation fails, and how. Operations are counted in the order they happen:
// creations, writes, truncations and removals alike, from 0.
struct FaultPlan {
    enum class Kind { None, Error, ShortWrite, DiskFull };
    Kind kind = Kind::None;
    int at = -1;                  // Error, ShortWrite: the operation that fails
    std::uint64_t diskBytes = 0;  // DiskFull: no file grows past this many bytes
    int operations = 0;           // counted so far

    // Counts one operation; true when it is the one to fail.
    bool failsNow() { return operations++ == at; }

    // Or a call that throws, before it has any effect: of every call the recorder makes into
    // the platform, counted apart from the above, from 0. The files' own writes and the refresh
    // request are not among them: those of the plug-in never throw.
    int throwAt = -1;
    bool throwOutOfMemory = true;  // std::bad_alloc, else std::runtime_error
    int calls = 0;                 // counted so far
    bool thrown = false;

    void throwIfDue() {
        if (calls++ != throwAt) return;
        thrown = true;
        if (throwOutOfMemory) throw std::bad_alloc();
        throw std::runtime_error("a fault planted by the test");
    }
};

// A file in memory for files of gigabytes: the first kKept bytes are kept, of the rest only
// the size.
struct MemoryFile {
    static constexpr std::size_t kKept = 1 << 20;
    std::vector<unsigned char> head;
    std::uint64_t size = 0;
};

class FakePlatform : public Platform {
public:
    CreateResult createNewFile(const char16_t* path, std::unique_ptr<File>& file) override {
        faults.throwIfDue();
        created.push_back(u8(path));
        const bool fail = faults.failsNow() && faults.kind == FaultPlan::Kind::Error;
        if (fail) return CreateResult::Failed;
        if (inMemory) {
            if (memory.count(u8(path)) != 0) return CreateResult::NameTaken;
            file.reset(new StoredFile(memory[u8(path)]));
            return CreateResult::Created;
        }
        std::unique_ptr<File> real;
        const CreateResult result = disk.createNewFile(path, real);
        if (result == CreateResult::Created) file.reset(new FaultyFile(std::move(real), faults));
        return result;
    }

    bool removeFile(const char16_t* path) override {
        faults.throwIfDue();
        if (faults.failsNow() && faults.kind == FaultPlan::Kind::Error) return false;
        if (inMemory) return memory.erase(u8(path)) != 0;
        return disk.removeFile(path);
    }

    bool listFolder(const char16_t* folder,
                    const std::function<void(const char16_t*)>& found) override {
        faults.throwIfDue();
        ++listings;
        if (inMemory) {
            const std::string prefix = u8(folder);
            for (const auto& entry : memory)
                if (entry.first.compare(0, prefix.size(), prefix) == 0)
                    found(u16(entry.first.substr(prefix.size())).c_str());
            return true;
        }
        return disk.listFolder(folder, found);
    }

    bool fileExists(const char* path) override {
        faults.throwIfDue();
        queried.push_back(path);
        if (planted.count(path) != 0) return true;
        struct stat st;
        return ::stat(path, &st) == 0;
    }

    bool isLeadByte(unsigned char c) override {
        faults.throwIfDue();
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    }

    void readHostTitle(char16_t* buffer, std::size_t size) override {
        faults.throwIfDue();
        const std::u16string t = u16(title);
        std::size_t n = t.size() < size - 1 ? t.size() : size - 1;
        if (n < t.size() && n > 0 && t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
        std::memcpy(buffer, t.data(), n * sizeof(char16_t));
        buffer[n] = 0;
    }

    bool toCodePage(const char16_t* text, char* out, std::size_t size) override {
        faults.throwIfDue();
        std::size_t n = 0;
        for (; text[n] != 0; ++n) {
            if (text[n] >= 0x80) return false;
            if (n + 1 < size) out[n] = static_cast<char>(text[n]);
        }
        out[n < size ? n : size - 1] = '\0';
        return true;
    }

    void fromCodePage(const char* text, char16_t* out, std::size_t size) override {
        faults.throwIfDue();
        std::size_t n = 0;
        for (; text[n] != '\0' && n + 1 < size; ++n)
            out[n] = static_cast<char16_t>(static_cast<unsigned char>(text[n]));
        out[n] = 0;
    }

    void requestWindowRefresh() override { ++refreshRequests; }

    FaultPlan faults;
    bool inMemory = false;
    std::map<std::string, MemoryFile> memory;  // by UTF-8 path
    std::vector<std::string> created;          // every path a creation was asked for (UTF-8)
    int listings = 0;
    std::set<std::string> planted;
    std::vector<std::string> queried;
    std::string title;
    int refreshRequests = 0;

private:
    // A real file whose writes and truncations go through the fault plan.
    class FaultyFile : public File {
    public:
        FaultyFile(std::unique_ptr<File> real, FaultPlan& faults)
            : real_(std::move(real)), faults_(faults) {}
        std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
            std::size_t allowed = size;
            if (faults_.failsNow()) {
                if (faults_.kind == FaultPlan::Kind::Error) allowed = 0;
                if (faults_.kind == FaultPlan::Kind::ShortWrite) allowed = size / 2;
            }
            if (faults_.kind == FaultPlan::Kind::DiskFull) {
                const std::uint64_t room = offset < faults_.diskBytes ? faults_.diskBytes - offset : 0;
                if (room < allowed) allowed = static_cast<std::size_t>(room);
            }
            const std::size_t written = allowed > 0 ? real_->writeAt(offset, data, allowed) : 0;
            return written;
        }
        bool truncate(std::uint64_t size) override {
            if (faults_.failsNow() && faults_.kind == FaultPlan::Kind::Error) return false;
            return real_->truncate(size);
        }

    private:
        std::unique_ptr<File> real_;
        FaultPlan& faults_;
    };

    class StoredFile : public File {
    public:
        explicit StoredFile(MemoryFile& file) : file_(file) {}
        std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
            const auto* bytes = static_cast<const unsigned char*>(data);
            for (std::size_t i = 0; i < size && offset + i < MemoryFile::kKept; ++i) {
                if (file_.head.size() <= offset + i) file_.head.resize(offset + i + 1);
                file_.head[offset + i] = bytes[i];
            }
            if (offset + size > file_.size) file_.size = offset + size;
            return size;
        }
        bool truncate(std::uint64_t size) override {
            file_.size = size;
            if (file_.head.size() > size) file_.head.resize(static_cast<std::size_t>(size));
            return true;
        }

    private:
        MemoryFile& file_;
    };

    RealFileSystem disk;
};

}  // namespace quelltap::testing
