/*
 * Reads a child's output pipe into lines, either on the caller's thread or on a helper thread
 * whose result comes back through a future. collect_pipe_lines carries a partial line across reads
 * and passes each finished one through take. spawn_lines_thread wraps it in a packaged_task, so
 * join_lines_thread can join and then receive either the lines or the thrown exception. last_lines
 * and join_lines shape the lines for reports.
 */
#include "mysql/lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/text.h"

namespace tw {

namespace {
constexpr size_t kReaderBuffer = 8192;
}

Lines collect_pipe_lines(Fd pipe, const LineSink& on_line) {
    Lines lines;
    char buf[kReaderBuffer];
    std::string line;
    // Hands one finished line on; false when the line is not UTF-8 and reading must stop.
    auto take = [&](std::string text, bool ended) {
        // Only a line that ended in "\n" loses a trailing "\r": "abc\r\n" gives "abc", while an
        // unterminated last "abc\r" keeps it.
        if (ended && !text.empty() && text.back() == '\r') text.pop_back();
        // The check comes before the sink, so neither the sink nor the result ever holds non-UTF-8
        // text.
        if (!is_valid_utf8(text)) return false;
        if (on_line) on_line(text);
        lines.push_back(std::move(text));
        return true;
    };
    while (true) {
        ssize_t got = ::read(pipe.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // end of stream, or a read failure that ends the collection
        std::string_view chunk(buf, static_cast<size_t>(got));
        while (!chunk.empty()) {
            auto nl = chunk.find('\n');
            if (nl == std::string_view::npos) {
                // A line can span reads: "ab" then "c\nd" yields "abc" and leaves "d" pending.
                line.append(chunk);
                break;
            }
            line.append(chunk.substr(0, nl));
            chunk.remove_prefix(nl + 1);
            // std::exchange leaves line empty for the next one.
            if (!take(std::exchange(line, {}), true)) return lines;
        }
    }
    // The answer of take is ignored here because reading has already ended.
    if (!line.empty()) take(std::move(line), false);
    return lines;
}

LinesThread& LinesThread::operator=(LinesThread&& other) {
    if (this != &other) {
        // Assigning over a joinable std::thread calls std::terminate, so the old thread is
        // detached first.
        if (thread_.joinable()) thread_.detach();
        thread_ = std::move(other.thread_);
        lines_ = std::move(other.lines_);
    }
    return *this;
}

LinesThread::~LinesThread() {
    if (thread_.joinable()) thread_.detach();
}

LinesThread spawn_lines_thread(Fd pipe, LineSink on_line) {
    std::packaged_task<Lines()> task(
        [pipe = std::make_shared<Fd>(std::move(pipe)), on_line = std::move(on_line)]() mutable {
            return collect_pipe_lines(std::move(*pipe), on_line);
        });
    LinesThread handle;
    // The future is taken before the task moves into the thread, which leaves the task object
    // empty.
    handle.lines_ = task.get_future();
    try {
        handle.thread_ = std::thread(std::move(task));
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "fatal: cannot start a thread: %s\n", e.what());
        std::abort();
    }
    return handle;
}

Result<Lines> join_lines_thread(LinesThread thread) {
    // A default-built or moved-from handle has no thread to join.
    if (!thread.thread_.joinable()) return fail("line thread was not started");
    thread.thread_.join();
    try {
        // get rethrows anything the task threw, and the handlers turn it into a failure.
        return thread.lines_.get();
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("line thread ended abnormally");
    }
}

Lines lines_or_empty(Result<Lines> joined) { return joined ? std::move(*joined) : Lines{}; }

Lines last_lines(const Lines& lines, size_t n) {
    size_t from = lines.size() > n ? lines.size() - n : 0;
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

std::string join_lines(const Lines& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace tw
