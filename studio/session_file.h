// The session file: one studio at a time (an advisory lock beside it, held
// while the process lives), read only when it is a regular file of a
// session's size, written whole through a temporary file and a rename in
// the folder of the file a symbolic link names, so the link stays a link.
#pragma once

#include <optional>
#include <string>

namespace studio {

class SessionFile {
public:
    // No real session comes near this; a larger file is refused unread.
    static constexpr long long kMaxBytes = 64ll * 1024 * 1024;

    // Resolves links, checks the kind of file and takes the lock; `holder`
    // says who holds it (written into the lock file for the next one to
    // read). Throws std::runtime_error with a message for the user.
    SessionFile(const std::string &path, const std::string &holder);
    ~SessionFile();
    SessionFile(const SessionFile &) = delete;
    SessionFile &operator=(const SessionFile &) = delete;

    // The session's text, or nothing when there is no session yet.
    std::optional<std::string> read() const;
    // Replaces the session with `text`; throws std::runtime_error.
    void write(const std::string &text) const;

    const std::string &path() const { return path_; }

private:
    std::string path_;    // as the user gave it, for messages
    std::string target_;  // links followed
    int lock_ = -1;
};

}  // namespace studio
