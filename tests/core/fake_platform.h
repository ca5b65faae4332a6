// A platform for the recording core's tests. Files are real (POSIX natively, Win32 under Wine),
// each operation passing through a fault plan that can fail a chosen one (an error, a short
// write, a full disk), the way a fault-injecting file system of a test does, and able to refuse
// a creation for its name or its folder; or, for files of gigabytes (or folders that do not
// exist), files in memory that keep only their first bytes and their size, and fail alike.
// Code page 932's lead bytes, with ASCII (and what a test adds) as the text the code page
// holds; a title the test sets (UTF-8); and a count of refresh requests, which can be lost,
// instead of a window. Any chosen call (a create, a write, a listing, a close, a removal) can
// be held until the test lets it go, as a stalled disk or share would hold it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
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
// creations, writes, truncations, removals and discards alike, from 0.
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

// Holds one chosen call of the file system where it starts, until the test releases it: the
// thread that made it waits there, as on a disk that does not answer.
class CallHold {
public:
    enum class Call { Create, Write, List, Close, Remove };

    // Holds the call of this kind that comes after `passing` more of them have gone through.
    void holdNext(Call call, int passing = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = true;
        call_ = call;
        passing_ = passing;
        held_ = released_ = false;
    }

    // Whether the held call has come, within a generous bound.
    bool waitUntilHeld(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return held_; });
    }

    // Lets the held call go on (or the one still to come, straight through).
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        armed_ = false;
        changed_.notify_all();
    }

    // Called at the start of every call of the kind.
    void pass(Call call) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!armed_ || call != call_) return;
        if (passing_ > 0) {
            --passing_;
            return;
        }
        armed_ = false;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    Call call_ = Call::Create;
    int passing_ = 0;
    bool held_ = false;
    bool released_ = false;
};

// A file in memory for files of gigabytes: the first bytes are kept, of the rest only the size.
struct MemoryFile {
    static constexpr std::size_t kKept = 1 << 20;
    std::vector<unsigned char> head;
    std::uint64_t size = 0;
    std::size_t kept = kKept;  // how many of the first bytes are kept
};

class FakePlatform : public Platform {
public:
    CreateResult createNewFile(const char16_t* path, std::unique_ptr<File>& file) override {
        hold.pass(CallHold::Call::Create);
        {
            std::lock_guard<std::recursive_mutex> lock(bookkeeping);
            faults.throwIfDue();
            created.push_back(u8(path));
            const bool fail = faults.failsNow() && faults.kind == FaultPlan::Kind::Error;
            if (fail) return CreateResult::Failed;
        }
        if (refuseCreate) {
            const CreateResult refused = refuseCreate(u8(path));
            if (refused != CreateResult::Created) return refused;
        }
        if (inMemory) {
            std::lock_guard<std::recursive_mutex> lock(bookkeeping);
            if (memory.count(u8(path)) != 0) return CreateResult::NameTaken;
            MemoryFile& stored = memory[u8(path)];
            stored.kept = keptBytes;
            file.reset(new StoredFile(memory, u8(path), *this));
            return CreateResult::Created;
        }
        std::unique_ptr<File> real;
        const CreateResult result = disk.createNewFile(path, real);
        if (result == CreateResult::Created) {
            file.reset(new FaultyFile(std::move(real), *this));
            if (afterCreate) afterCreate(u8(path));
        }
        return result;
    }

    bool removeFile(const char16_t* path) override {
        hold.pass(CallHold::Call::Remove);
        {
            std::lock_guard<std::recursive_mutex> lock(bookkeeping);
            faults.throwIfDue();
            if (faults.failsNow() && faults.kind == FaultPlan::Kind::Error) return false;
        }
        if (inMemory) {
            std::lock_guard<std::recursive_mutex> lock(bookkeeping);
            return memory.erase(u8(path)) != 0;
        }
        return disk.removeFile(path);
    }

    bool listFolder(const char16_t* folder,
                    const std::function<void(const char16_t*)>& found) override {
        hold.pass(CallHold::Call::List);
        {
            std::lock_guard<std::recursive_mutex> lock(bookkeeping);
            faults.throwIfDue();
            ++listings;
        }
        if (inMemory) {
            std::lock_guard<std::recursive_mutex> lock(bookkeeping);
            const std::string prefix = u8(folder);
            for (const auto& entry : memory)
                if (entry.first.compare(0, prefix.size(), prefix) == 0)
                    found(u16(entry.first.substr(prefix.size())).c_str());
            return true;
        }
        return disk.listFolder(folder, found);
    }

    bool isLeadByte(unsigned char c) override {
        std::lock_guard<std::recursive_mutex> lock(bookkeeping);
        faults.throwIfDue();
        return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    }

    void readHostTitle(char16_t* buffer, std::size_t size) override {
        std::lock_guard<std::recursive_mutex> lock(bookkeeping);
        faults.throwIfDue();
        const std::u16string t = u16(title);
        std::size_t n = t.size() < size - 1 ? t.size() : size - 1;
        if (n < t.size() && n > 0 && t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) --n;
        std::memcpy(buffer, t.data(), n * sizeof(char16_t));
        buffer[n] = 0;
    }

    bool toCodePage(const char16_t* text, char* out, std::size_t size) override {
        std::lock_guard<std::recursive_mutex> lock(bookkeeping);
        faults.throwIfDue();
        if (noCodePage) return false;
        std::string bytes;
        for (std::size_t n = 0; text[n] != 0; ++n) {
            if (text[n] < 0x80) {
                bytes += static_cast<char>(text[n]);
                continue;
            }
            const auto extra = codePageExtras.find(text[n]);
            if (extra == codePageExtras.end()) return false;
            bytes += extra->second;
        }
        // Refused when it does not fit, as the platform's conversion does.
        if (bytes.size() > size - 1) return false;
        std::memcpy(out, bytes.data(), bytes.size());
        out[bytes.size()] = '\0';
        return true;
    }

    void fromCodePage(const char* text, char16_t* out, std::size_t size) override {
        std::lock_guard<std::recursive_mutex> lock(bookkeeping);
        faults.throwIfDue();
        std::size_t n = 0;
        for (std::size_t at = 0; text[at] != '\0' && n + 1 < size; ++n) {
            char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(text[at]));
            std::size_t length = 1;
            for (const auto& extra : codePageExtras) {
                if (std::strncmp(text + at, extra.second.c_str(), extra.second.size()) == 0) {
                    unit = extra.first;
                    length = extra.second.size();
                    break;
                }
            }
            out[n] = unit;
            at += length;
        }
        out[n] = 0;
    }

    bool requestWindowRefresh() override {
        std::lock_guard<std::recursive_mutex> lock(bookkeeping);
        ++refreshRequests;
        if (lostRefreshRequests > 0) {
            --lostRefreshRequests;
            return false;
        }
        return true;
    }

    // Guards the counts and the fault plan, which the recorder's threads all reach.
    std::recursive_mutex bookkeeping;
    FaultPlan faults;
    CallHold hold;
    bool inMemory = false;
    // Of each file in memory, the first bytes kept: the header alone (44) makes files that only
    // count their bytes, whose samples are never read.
    std::size_t keptBytes = MemoryFile::kKept;
    std::map<std::string, MemoryFile> memory;  // by UTF-8 path
    std::vector<std::string> created;          // every path a creation was asked for (UTF-8)
    int listings = 0;
    std::string title;
    int refreshRequests = 0;
    int lostRefreshRequests = 0;  // this many of the next refresh requests are lost

    // Decides a creation before the file system sees it, by the path (UTF-8): NameRefused for a
    // name the file system would not take, Failed for a folder that cannot take a file, Created
    // to let it through.
    std::function<CreateResult(const std::string& path)> refuseCreate;
    // Called as a file of this platform is closed.
    std::function<void()> onClose;
    // Called with the path (UTF-8) of a file on disk as soon as it was created.
    std::function<void(const std::string& path)> afterCreate;
    // The code page's characters beyond ASCII, as its bytes (one, or a lead byte and a trail
    // byte): none unless a test adds some. With noCodePage, the code page holds no text at all.
    std::map<char16_t, std::string> codePageExtras;
    bool noCodePage = false;

private:
    // A real file whose writes and truncations go through the fault plan.
    class FaultyFile : public File {
    public:
        FaultyFile(std::unique_ptr<File> real, FakePlatform& platform)
            : real_(std::move(real)), platform_(platform), faults_(platform.faults) {}
        ~FaultyFile() override {
            platform_.hold.pass(CallHold::Call::Close);
            if (platform_.onClose) platform_.onClose();
        }
        std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
            platform_.hold.pass(CallHold::Call::Write);
            std::lock_guard<std::recursive_mutex> lock(platform_.bookkeeping);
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
            std::lock_guard<std::recursive_mutex> lock(platform_.bookkeeping);
            if (faults_.failsNow() && faults_.kind == FaultPlan::Kind::Error) return false;
            return real_->truncate(size);
        }
        std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override {
            return real_->readAt(offset, data, size);
        }
        // Counted, and held, as a removal is.
        bool discard() override {
            platform_.hold.pass(CallHold::Call::Remove);
            {
                std::lock_guard<std::recursive_mutex> lock(platform_.bookkeeping);
                if (faults_.failsNow() && faults_.kind == FaultPlan::Kind::Error) return false;
            }
            return real_->discard();
        }
        bool isAt(const char16_t* path) override { return real_->isAt(path); }

    private:
        std::unique_ptr<File> real_;
        FakePlatform& platform_;
        FaultPlan& faults_;
    };

    // A file in memory whose writes and truncations go through the fault plan as well;
    // discarded, it leaves the memory when it is closed.
    class StoredFile : public File {
    public:
        StoredFile(std::map<std::string, MemoryFile>& memory, std::string path,
                   FakePlatform& platform)
            : memory_(memory), path_(std::move(path)), file_(memory[path_]), platform_(platform),
              faults_(platform.faults) {}
        ~StoredFile() override {
            platform_.hold.pass(CallHold::Call::Close);
            {
                std::lock_guard<std::recursive_mutex> lock(platform_.bookkeeping);
                if (discarded_) memory_.erase(path_);
            }
            if (platform_.onClose) platform_.onClose();
        }
        std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
            platform_.hold.pass(CallHold::Call::Write);
            std::lock_guard<std::recursive_mutex> lock(platform_.bookkeeping);
            if (faults_.failsNow()) {
                if (faults_.kind == FaultPlan::Kind::Error) size = 0;
                if (faults_.kind == FaultPlan::Kind::ShortWrite) size /= 2;
            }
            if (faults_.kind == FaultPlan::Kind::DiskFull) {
                const std::uint64_t room = offset < faults_.diskBytes ? faults_.diskBytes - offset : 0;
                if (room < size) size = static_cast<std::size_t>(room);
            }
            const auto* bytes = static_cast<const unsigned char*>(data);
            for (std::size_t i = 0; i < size && offset + i < file_.kept; ++i) {
                if (file_.head.size() <= offset + i) file_.head.resize(offset + i + 1);
                file_.head[offset + i] = bytes[i];
            }
            if (size > 0 && offset + size > file_.size) file_.size = offset + size;
            return size;
        }
        std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override {
            std::size_t n = 0;
            for (; n < size && offset + n < file_.head.size(); ++n)
                static_cast<unsigned char*>(data)[n] = file_.head[offset + n];
            return n;
        }
        bool truncate(std::uint64_t size) override {
            std::lock_guard<std::recursive_mutex> lock(platform_.bookkeeping);
            if (faults_.failsNow() && faults_.kind == FaultPlan::Kind::Error) return false;
            file_.size = size;
            if (file_.head.size() > size) file_.head.resize(static_cast<std::size_t>(size));
            return true;
        }
        bool discard() override {
            platform_.hold.pass(CallHold::Call::Remove);
            discarded_ = true;
            return true;
        }
        bool isAt(const char16_t* path) override {
            std::lock_guard<std::recursive_mutex> lock(platform_.bookkeeping);
            const auto there = memory_.find(u8(path));
            return there != memory_.end() && &there->second == &file_;
        }

    private:
        std::map<std::string, MemoryFile>& memory_;
        std::string path_;
        MemoryFile& file_;
        FakePlatform& platform_;
        FaultPlan& faults_;
        bool discarded_ = false;
    };

    RealFileSystem disk;

public:
#ifndef _WIN32
    // What another program does to a file of ours: between the opens of a creation (before the
    // file system has checked that the path leads to the new file), or at any time later, it
    // renames a file of its own, holding content, onto path. Natively only: under Wine the
    // plug-in's tests do it to the real DLL.
    void swapBetweenOpens(std::function<bool(const std::string& path)> when,
                          std::string content) {
        disk.betweenOpens = [when = std::move(when), content = std::move(content)](
                                const std::string& path) {
            if (when(path)) putOtherFileAt(path, content);
        };
    }
    static void putOtherFileAt(const std::string& path, const std::string& content) {
        const std::string other = path + ".other";
        const int fd = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) throw std::runtime_error("cannot make the other file");
        const bool written = ::write(fd, content.data(), content.size()) ==
                             static_cast<ssize_t>(content.size());
        ::close(fd);
        if (!written || ::rename(other.c_str(), path.c_str()) != 0)
            throw std::runtime_error("cannot put the other file in place");
    }
#endif
};

}  // namespace quelltap::testing
