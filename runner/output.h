// Output files that appear only when a run succeeded. Nothing is created
// before the run: the content is made in an unnamed scratch file, then
// - a regular file (or one that does not exist yet) is replaced at once by
//   a file in its folder that gets its name only to be renamed over it, so
//   a failed, interrupted or killed run leaves neither a half-written file
//   nor a temporary one;
// - anything else (a FIFO, a device, a terminal; links followed) is opened
//   and written in place, never replaced;
// - the file standard output writes to (by device and inode) is written
//   through standard output itself, after everything printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace runner {

// Why an output file could not be written, with the system's reason.
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // Checks the target at once, so an unwritable place fails before the
    // run; creates nothing. `kind` names the file in errors ("MIDI file").
    OutputFile(const std::string &path, const std::string &kind);
    ~OutputFile();  // abandons what was not committed
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const void *data, size_t size);
    // Overwrites bytes already written (a header whose sizes are known last).
    void writeAt(uint64_t offset, const void *data, size_t size);
    // Puts what was written in place of the target: stage() then publish().
    void commit();
    // The first half of a commit, the one that can fail for want of room or
    // rights: a regular target's content gets a temporary name beside it.
    // A target written in place has nothing to stage.
    void stage();
    // The second half: the staged name replaces the target, or the content
    // is written into a target that is written in place.
    void publish();
    // Drops what was written (and a staged name); the target stays as it was.
    void abandon();

    const std::string &path() const { return path_; }
    // The content reaches the disk before it takes the target's place (a
    // session kept across a power cut); off by default.
    void setDurable(bool on) { durable_ = on; }
    // Whether the target is written in place (not a regular file).
    bool inPlace() const { return inPlace_; }

private:
    [[noreturn]] void fail(int error) const;
    void openScratch();
    void copyScratchTo(int fd);

    std::string path_;  // as the user gave it, for messages
    std::string kind_;
    std::string target_;  // links followed
    std::string dir_;
    unsigned mode_ = 0644;
    bool inPlace_ = false;
    bool toStdout_ = false;  // the target is standard output's own file
    bool durable_ = false;
    int scratch_ = -1;
    uint64_t size_ = 0;
    int staged_ = -1;  // the slot of the staged temporary name
    std::string stagedName_;
};

// The file `path` names, symbolic links followed, also when the last one
// names a file that does not exist yet (it is the file to make).
std::string followLinks(const std::string &path);

// A signal ends the run at once: the temporary names that exist at that
// moment are removed by this, which is safe to call in a signal handler.
void removeTemporaryFiles();

}  // namespace runner
