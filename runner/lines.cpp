#include "lines.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace runner::lines {

namespace {

constexpr size_t kBufferSize = 1 << 16;
char buffer[kBufferSize];
// Bytes of whole lines in the buffer, and how many of them are written:
// the handler writes the rest, never a line in the making.
std::atomic<size_t> filled{0};
std::atomic<size_t> written{0};
int failure = 0;  // errno of the first write that failed

[[noreturn]] void fail(int error) { throw StdoutError(std::string("cannot write standard output: ") + std::strerror(error)); }

void writeAll(const char *p, size_t size, std::atomic<size_t> *progress) {
    while (size > 0) {
        ssize_t n = ::write(1, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += n;
        size -= static_cast<size_t>(n);
        if (progress) progress->fetch_add(static_cast<size_t>(n));
    }
}

}  // namespace

bool failed() { return failure != 0; }

void flush() {
    if (failure) fail(failure);
    size_t end = filled.load();
    size_t from = written.load();
    if (from < end) writeAll(buffer + from, end - from, &written);
    written.store(0);
    filled.store(0);
}

void put(std::string_view text) {
    if (failure) return;
    size_t need = text.size() + 1;
    try {
        if (filled.load() + need > kBufferSize) flush();
        if (need > kBufferSize) {
            // a line longer than the buffer goes out on its own
            std::string line(text);
            line += '\n';
            writeAll(line.data(), line.size(), nullptr);
            return;
        }
    } catch (const StdoutError &) {
        failure = errno ? errno : EIO;
        return;
    }
    size_t at = filled.load();
    std::memcpy(buffer + at, text.data(), text.size());
    buffer[at + text.size()] = '\n';
    filled.store(at + need);
}

void flushFromSignal() {
    size_t end = filled.load();
    size_t from = written.load();
    while (from < end) {
        ssize_t n = ::write(1, buffer + from, end - from);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        from += static_cast<size_t>(n);
    }
}

}  // namespace runner::lines
