// The recording core's file operations on POSIX systems, for the native tests and benchmarks:
// the real file system, by UTF-16 paths given to it in UTF-8.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.h"
#include "utf.h"

namespace quelltap::testing {

// The real file system natively. The recorder's backslash is an ordinary byte here, so the
// folder "dir/" with its backslash is "dir/\": a listing of it is the entries of dir whose
// names start with a backslash, without it.
class PosixFileSystem : public FileSystem {
public:
    // Creates the file, then (as the Win32 side opens its second handle) calls betweenOpens if
    // set, then checks that the path still leads to the new file: a file another program moved
    // onto the path meanwhile makes the name count as taken, and is left as it is.
    CreateResult createNewFile(const char16_t* path, std::unique_ptr<File>& file) override {
        const std::string name = u8(path);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            if (errno == EEXIST) return CreateResult::NameTaken;
            // A name over the file system's 255 bytes, or bytes it will not take in a name.
            if (errno == ENAMETOOLONG || errno == EILSEQ) return CreateResult::NameRefused;
            return CreateResult::Failed;
        }
        auto made = std::make_unique<PosixFile>(fd, name);
        if (betweenOpens) betweenOpens(name);
        if (!made->isAt(path)) return CreateResult::NameTaken;
        file = std::move(made);
        return CreateResult::Created;
    }
    std::function<void(const std::string& path)> betweenOpens;
    bool removeFile(const char16_t* path) override { return ::unlink(u8(path).c_str()) == 0; }
    bool listFolder(const char16_t* folder,
                    const std::function<void(const char16_t*)>& found) override {
        const std::string text = u8(folder);
        const std::size_t slash = text.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : text.substr(0, slash + 1);
        const std::string lead = slash == std::string::npos ? text : text.substr(slash + 1);
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr) return false;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.compare(0, lead.size(), lead) == 0 && name.size() > lead.size())
                found(u16(name.substr(lead.size())).c_str());
        }
        ::closedir(d);
        return true;
    }

private:
    class PosixFile : public File {
    public:
        PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
        ~PosixFile() override {
            if (fd_ >= 0) ::close(fd_);
        }
        std::size_t writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done,
                                           size - done, static_cast<off_t>(offset + done));
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            return done;
        }
        std::size_t readAt(std::uint64_t offset, void* data, std::size_t size) override {
            std::size_t done = 0;
            while (done < size) {
                const ssize_t n = ::pread(fd_, static_cast<char*>(data) + done, size - done,
                                          static_cast<off_t>(offset + done));
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            return done;
        }
        bool truncate(std::uint64_t size) override {
            return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
        }
        // As on Windows, only if the path still leads to this file.
        bool discard() override {
            const bool ours = isAt(path_);
            const bool removed = ours && ::unlink(path_.c_str()) == 0;
            ::close(fd_);
            fd_ = -1;
            return removed;
        }
        bool isAt(const char16_t* path) override { return isAt(u8(path)); }

    private:
        bool isAt(const std::string& path) const {
            struct stat there, here;
            return ::stat(path.c_str(), &there) == 0 && ::fstat(fd_, &here) == 0 &&
                   there.st_dev == here.st_dev && there.st_ino == here.st_ino;
        }

        int fd_;
        std::string path_;
    };
};

}  // namespace quelltap::testing
