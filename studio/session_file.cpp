/*
 * Guards one session file for the life of a SessionFile object. The constructor resolves the path,
 * refuses what cannot be a session and takes a lock that the destructor gives back. In between,
 * read and write work on the resolved target, while messages show the path as it was given.
 */
#include "session_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "output.h"

namespace fs = std::filesystem;

namespace studio {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reads to the end of the file in pieces of up to 64 KiB, starting again when a signal interrupts.
// The limit is tested after each piece is added, so a text of exactly `limit` bytes passes and one
// byte more throws.
std::string readFd(int fd, size_t limit) {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::strerror(errno));
        if (n == 0) return text;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > limit) throw std::runtime_error("it grew past 64 MiB while being read");
    }
}

}  // namespace

SessionFile::SessionFile(const std::string &path, const std::string &holder) : path_(path) {
    if (path.empty()) throw std::runtime_error("the session file's name is empty");
    // a link is written through: the file it names (even one not there yet)
    target_ = runner::followLinks(path);
    struct stat st{};
    // A missing file is accepted here, since the first write creates it; other failures of stat
    // are reported.
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error("session file " + path + " is " + kindOf(st.st_mode) + ", not a session: name a regular file");
        if (st.st_size > kMaxBytes)
            throw std::runtime_error("session file " + path + " is larger than any session (" + std::to_string(st.st_size) +
                                     " bytes; 64 MiB at most): not read");
    } else if (errno != ENOENT) {
        throw std::runtime_error("cannot read session file " + path + ": " + std::strerror(errno));
    }
    // the lock lives in a file of its own beside the session, which is
    // replaced on every save and so cannot carry a lock itself
    fs::path lockPath = fs::path(target_).parent_path() / ("." + fs::path(target_).filename().string() + ".lock");
    // Opened without O_TRUNC, so a studio that fails to get the lock leaves the holder's text
    // readable. O_CLOEXEC keeps a program started from here from inheriting the descriptor, and
    // with it the lock.
    lock_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lock_ < 0) throw std::runtime_error("cannot lock session file " + path + ": " + std::strerror(errno) + " (" + lockPath.string() + ")");
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, because reading the holder's name and closing the descriptor can both
        // change errno.
        int e = errno;
        std::string who;
        try {
            who = readFd(lock_, 4096);
        } catch (const std::exception &) {
        }
        while (!who.empty() && (who.back() == '\n' || who.back() == '\0')) who.pop_back();
        ::close(lock_);
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // by hand on this path.
        lock_ = -1;
        if (e == EWOULDBLOCK)
            throw std::runtime_error("session file " + path + " is in use by another studio" + (who.empty() ? "" : " (" + who + ")") +
                                     ": stop it first, or name another --session");
        throw std::runtime_error("cannot lock session file " + path + ": " + std::strerror(e));
    }
    // Only the holder of the lock gets here, so the former holder's text can go. A failed write is
    // ignored: the text serves only the message another studio shows.
    if (::ftruncate(lock_, 0) == 0) {
        std::string text = holder + "\n";
        (void)!::pwrite(lock_, text.data(), text.size(), 0);
    }
}

SessionFile::~SessionFile() {
    if (lock_ >= 0) ::close(lock_);  // the lock goes with the descriptor
}

std::optional<std::string> SessionFile::read() const {
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the file's place;
    // the fstat below then refuses it.
    int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error("cannot read session file " + path_ + ": " + std::strerror(errno));
    }
    struct stat st{};
    try {
        // checked again on the descriptor: it may have been swapped since
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error("it is not a regular file");
        std::string text = readFd(fd, static_cast<size_t>(kMaxBytes));
        ::close(fd);
        return text;
    } catch (const std::runtime_error &e) {
        ::close(fd);
        throw std::runtime_error("cannot read session file " + path_ + ": " + e.what());
    }
}

void SessionFile::write(const std::string &text) const {
    // an OutputError names the file and the system's reason
    runner::OutputFile out(target_, "session file");
    out.setDurable(true);
    out.write(text.data(), text.size());
    out.commit();
}

}  // namespace studio
