/*
 * Tests the line reader that runs on its own thread over a pipe descriptor. collect_from feeds
 * content through a real pipe from a writer thread, starts the reader with an optional sink, joins
 * it and turns the result into Lines. The cases check line splitting, CR handling, the cut-off at
 * the first invalid UTF-8 line, and that the sink sees exactly the returned lines. Further tests
 * keep the last lines of a child's stderr and check that a failed reader thread yields no lines.
 */
#include "mysql/lines.h"

#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mysql/child_process.h"

namespace tw {
namespace {

// Collects lines from a real pipe fed by a writer thread (content may exceed the pipe buffer).
Lines collect_from(const std::string& content, Lines* seen = nullptr) {
    std::signal(SIGPIPE, SIG_IGN);  // as the program does: a reader that stops early breaks the pipe
    auto pipe = make_pipe();
    EXPECT_TRUE(pipe);
    auto [read_end, write_end] = std::move(*pipe);
    // The writer owns the write end, so the descriptor closes when the thread's lambda is
    // destroyed, which gives the reader its end of file. Writing on its own thread lets content
    // larger than the pipe buffer flow while the reader drains it. The write result is ignored
    // because the reader may stop early.
    std::thread writer([fd = std::move(write_end), &content]() mutable { (void)write_all(fd.get(), content); });
    LineSink sink;
    // Without a seen list the sink stays an empty LineSink.
    if (seen) sink = [seen](const std::string& line) { seen->push_back(line); };
    auto joined = join_lines_thread(spawn_lines_thread(std::move(read_end), sink));
    // Joined after the reader, which may have stopped early; with SIGPIPE ignored, the writer's
    // failed write returns instead of killing the process.
    writer.join();
    EXPECT_TRUE(joined);
    return lines_or_empty(std::move(joined));
}

TEST(mysql_lines, CollectsLinesAndStopsAtBadUtf8) {
    const std::string long_line(20000, 'x');  // longer than the 8 KiB reader buffer
    // Only a CR directly before LF is removed. A line with invalid UTF-8 ends reading, and neither
    // it nor any later line is kept.
    struct Case {
        const char* name;
        std::string content;
        Lines lines;
    } cases[] = {
        {"empty", "", {}},
        {"crlf line", "only\r\n", {"only"}},
        {"last line unended", "a\nb", {"a", "b"}},
        {"empty lines kept", "a\n\nb\n", {"a", "", "b"}},
        {"lone cr inside", "a\rb\n", {"a\rb"}},
        {"long line", long_line + "\nend\n", {long_line, "end"}},
        {"utf8 kept", "caf\xC3\xA9\n", {"caf\xC3\xA9"}},
        {"bad utf8 ends", "first\nsecond\nbad\xFF\nafter\n", {"first", "second"}},
        {"bad utf8 unended", "ok\n\xC3", {"ok"}},
    };
    // Each case is checked twice: once through the returned lines and once through the sink, so
    // the sink must be called for kept lines only.
    for (const auto& c : cases) {
        Lines seen;
        EXPECT_EQ(collect_from(c.content, &seen), c.lines) << c.name;
        EXPECT_EQ(seen, c.lines) << c.name << " (sink)";
    }
}

TEST(mysql_lines, LastFiveOfAChildsErrorOutput) {
    // Writes seven numbered lines to stderr and exits with status 1, which the test ignores.
    Command command("/bin/sh", {"-c", "for i in 1 2 3 4 5 6 7; do echo \"line $i\" >&2; done; exit 1"});
    command.stderr_mode = Stdio::Pipe;
    auto child = Child::spawn(command);
    ASSERT_TRUE(child);
    // The reader starts before wait, so stderr is drained while the child runs.
    LinesThread thread = spawn_lines_thread(std::move(child->stderr_pipe()));
    auto status = child->wait();
    ASSERT_TRUE(status);
    Lines lines = lines_or_empty(join_lines_thread(std::move(thread)));
    ASSERT_EQ(lines.size(), 7u);
    // last_lines keeps the final five in order, and join_lines separates them with "\n" and adds
    // no trailing newline.
    EXPECT_EQ(join_lines(last_lines(lines, 5)), "line 3\nline 4\nline 5\nline 6\nline 7");
}

TEST(mysql_lines, ShortListsAndAbnormalThreads) {
    // Fewer lines than the limit are all kept, and an empty list joins to "".
    EXPECT_EQ(join_lines(last_lines({"a", "b"}, 5)), "a\nb");
    EXPECT_EQ(join_lines(last_lines({}, 5)), "");
    // An error result from the reader counts as no lines.
    EXPECT_EQ(lines_or_empty(fail("reader broke")), Lines{});

    // A reader whose sink throws ends abnormally: joined it fails, and counts as no lines.
    auto pipe = make_pipe();
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(write_all(pipe->second.get(), "boom\n"));
    // Closes the write end so the reader sees end of file after "boom".
    pipe->second.reset();
    auto joined = join_lines_thread(
        spawn_lines_thread(std::move(pipe->first), [](const std::string&) { throw std::runtime_error("sink"); }));
    EXPECT_FALSE(joined);
}

}  // namespace
}  // namespace tw
