#pragma once
// Collecting a child's output line by line on a thread of its own, and reducing it to the
// last few lines for an error report.
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "mysql/fd.h"

namespace tw {

using Lines = std::vector<std::string>;

// Called with each line as it is read (already checked to be UTF-8, without its ending).
using LineSink = std::function<void(const std::string& line)>;

// Reads the pipe through an 8 KiB buffer. Lines lose their "\n" and a "\r" before it; a last
// line without an ending is still a line. Stops at the end of the stream, at the first read
// failure and at the first line that is not valid UTF-8 (that line is dropped); what was read
// before stays. The pipe is closed when reading stops. Each kept line goes to `on_line` (when
// set) and into the result.
Lines collect_pipe_lines(Fd pipe, const LineSink& on_line = {});

// One helper thread that owns a pipe and collects its lines. Not joined, it is detached when
// the handle goes away and its lines are discarded.
class LinesThread {
public:
    LinesThread() = default;
    LinesThread(LinesThread&&) = default;
    LinesThread& operator=(LinesThread&&);
    LinesThread(const LinesThread&) = delete;
    LinesThread& operator=(const LinesThread&) = delete;
    ~LinesThread();

private:
    friend LinesThread spawn_lines_thread(Fd pipe, LineSink on_line);
    friend Result<Lines> join_lines_thread(LinesThread thread);
    std::thread thread_;
    std::future<Lines> lines_;
};

// Starts the thread running collect_pipe_lines on the pipe (passing each line to on_line).
// A thread that cannot be started aborts the process.
LinesThread spawn_lines_thread(Fd pipe, LineSink on_line = {});
// Waits for the thread and takes its lines; fails when the thread ended abnormally.
Result<Lines> join_lines_thread(LinesThread thread);
// The lines, or none when the thread ended abnormally (a broken reader counts as silence).
Lines lines_or_empty(Result<Lines> joined);

// The last n lines (all when fewer), in their order.
Lines last_lines(const Lines& lines, size_t n);
// The lines joined with "\n", no line break after the last; "" for none.
std::string join_lines(const Lines& lines);

}  // namespace tw
