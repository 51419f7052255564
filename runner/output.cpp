#include "output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace runner {

namespace {

// The temporary names that exist now, for removeTemporaryFiles(): a fixed
// table, so that a signal handler can read it without allocating.
constexpr int kTempSlots = 8;
char tempNames[kTempSlots][PATH_MAX];
std::atomic<bool> tempUsed[kTempSlots];

int holdTempName(const std::string &name) {
    if (name.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kTempSlots; ++i) {
        // claimed in one step: two threads never take one slot
        bool expected = false;
        if (!tempUsed[i].compare_exchange_strong(expected, true)) continue;
        // the name is written while the slot is held; a signal handler may
        // read it half-written and unlink nothing worse than a missing name
        std::memcpy(tempNames[i], name.c_str(), name.size() + 1);
        return i;
    }
    return -1;
}

void releaseTempName(int slot) {
    if (slot >= 0) tempUsed[slot].store(false);
}

// The mode a new file gets from open(): 0666 less the process's umask, read
// from the kernel's status of the process; setting the umask to read it
// would give a file another thread makes meanwhile the wrong mode.
unsigned newFileMode() {
    unsigned mask = 022;
    if (std::FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
    }
    return 0666 & ~mask & 0777;
}

std::string randomSuffix() {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s(8, 'x');
    for (char &c : s) c = digits[gen() % (sizeof digits - 1)];
    return s;
}

// Whether `st` is the file standard output writes to.
bool isStandardOutput(const struct stat &st) {
    struct stat out{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

}  // namespace

std::string followLinks(const std::string &path) {
    fs::path at(path);
    std::error_code ec;
    // a chain of links, bounded as the kernel bounds it
    for (int hops = 0; hops < 40 && fs::is_symlink(at, ec); ++hops) {
        fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    auto resolved = fs::weakly_canonical(at, ec);
    return (ec ? at : resolved).string();
}

void removeTemporaryFiles() {
    for (int i = 0; i < kTempSlots; ++i)
        if (tempUsed[i].load()) ::unlink(tempNames[i]);
}

OutputFile::OutputFile(const std::string &path, const std::string &kind) : path_(path), kind_(kind) {
    if (path.empty()) throw OutputError("cannot write " + kind_ + ": the file name is empty");
    fs::path target(path);
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail(EISDIR);
        if (isStandardOutput(st)) {
            // replacing it would drop what was printed (and a log appended
            // to): written through standard output after the last line
            inPlace_ = toStdout_ = true;
            target_ = path;
            return;
        }
        if (!S_ISREG(st.st_mode)) {
            // a FIFO, a device, a terminal: written where it is
            inPlace_ = true;
            target_ = path;
            return;
        }
        mode_ = st.st_mode & 07777;
        // a link to a file is followed: the file it names gets the new content
        std::error_code ec;
        auto resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    } else if (errno != ENOENT) {
        fail(errno);
    } else {
        mode_ = newFileMode();
        // a dangling link names the file to make
        target = followLinks(path);
    }
    target_ = target.string();
    fs::path dir = target.parent_path();
    dir_ = (dir.empty() ? fs::path(".") : dir).string();
    if (::access(dir_.c_str(), W_OK | X_OK) != 0) fail(errno);
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::fail(int error) const { throw OutputError("cannot write " + kind_ + " " + path_ + ": " + std::strerror(error)); }

// An unnamed file: in the target's folder when it is to be renamed there
// (so the rename stays on one file system), else in memory.
void OutputFile::openScratch() {
    if (scratch_ >= 0) return;
    if (!inPlace_) scratch_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_);
    if (scratch_ < 0) scratch_ = ::memfd_create("patchrun-output", MFD_CLOEXEC);
    if (scratch_ < 0) fail(errno);
}

void OutputFile::write(const void *data, size_t size) {
    writeAt(size_, data, size);
}

void OutputFile::writeAt(uint64_t offset, const void *data, size_t size) {
    openScratch();
    auto *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(scratch_, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
        if (offset > size_) size_ = offset;
    }
}

void OutputFile::copyScratchTo(int fd) {
    std::vector<char> buffer(1 << 16);
    for (uint64_t at = 0; at < size_;) {
        ssize_t got = ::pread(scratch_, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(got < 0 ? errno : EIO);
        for (ssize_t done = 0; done < got;) {
            ssize_t n = ::write(fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(errno);
            }
            done += n;
        }
        at += static_cast<uint64_t>(got);
    }
}

void OutputFile::stage() {
    openScratch();  // an empty output is still written
    if (inPlace_ || staged_ >= 0) return;  // written in place when published
    if (durable_ && ::fsync(scratch_) != 0) fail(errno);
    fs::path target(target_);
    std::string base = (fs::path(dir_) / ("." + target.filename().string() + ".")).string();
    std::string procPath = "/proc/self/fd/" + std::to_string(scratch_);
    // the name exists only from here until it is renamed or dropped; a
    // signal in between removes it
    for (int attempt = 0;; ++attempt) {
        std::string temp = base + randomSuffix();
        int slot = holdTempName(temp);
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (::fchmod(scratch_, mode_) != 0) {
                int error = errno;
                ::unlink(temp.c_str());
                releaseTempName(slot);
                fail(error);
            }
            staged_ = slot;
            stagedName_ = temp;
            return;
        }
        int error = errno;
        releaseTempName(slot);
        if (error == EEXIST && attempt < 100) continue;
        // a scratch file in memory cannot be linked: copy it to a named one
        if (error != EXDEV && error != ENOENT && error != EINVAL) fail(error);
        slot = holdTempName(temp);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
        if (fd < 0) {
            error = errno;
            releaseTempName(slot);
            if (error == EEXIST && attempt < 100) continue;
            fail(error);
        }
        try {
            copyScratchTo(fd);
            if (::fchmod(fd, mode_) != 0 || ::close(fd) != 0) fail(errno);
        } catch (...) {
            ::close(fd);
            ::unlink(temp.c_str());
            releaseTempName(slot);
            throw;
        }
        staged_ = slot;
        stagedName_ = temp;
        return;
    }
}

void OutputFile::publish() {
    stage();
    if (toStdout_) {
        copyScratchTo(STDOUT_FILENO);
    } else if (inPlace_) {
        int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) fail(errno);
        try {
            copyScratchTo(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0 && errno != EINTR) fail(errno);
    } else if (::rename(stagedName_.c_str(), target_.c_str()) != 0) {
        int error = errno;
        abandon();
        fail(error);
    } else {
        releaseTempName(staged_);
        staged_ = -1;
    }
    abandon();
}

void OutputFile::commit() { publish(); }

void OutputFile::abandon() {
    if (staged_ >= 0) {
        ::unlink(stagedName_.c_str());
        releaseTempName(staged_);
        staged_ = -1;
    }
    if (scratch_ >= 0) ::close(scratch_);
    scratch_ = -1;
    size_ = 0;
}

}  // namespace runner
