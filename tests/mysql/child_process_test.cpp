#include "mysql/child_process.h"

#include <signal.h>
#include <sys/stat.h>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tw {
namespace {

Result<ChildOutput> run_sh(const std::string& script) {
    Command command("/bin/sh", {"-c", script});
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;
    auto child = TRY(Child::spawn(command));
    return child.wait_with_output();
}

TEST(mysql_child_process, ExitStatusTexts) {
    struct Case {
        const char* script;
        bool success;
        const char* text;
    } cases[] = {
        {"exit 0", true, "exit status: 0"},
        {"exit 3", false, "exit status: 3"},
        {"kill -9 $$", false, "signal: 9 (SIGKILL)"},
        {"kill -TERM $$", false, "signal: 15 (SIGTERM)"},
    };
    for (const auto& c : cases) {
        auto output = run_sh(c.script);
        ASSERT_TRUE(output) << output.error();
        EXPECT_EQ(output->status.success(), c.success) << c.script;
        EXPECT_EQ(output->status.text(), c.text) << c.script;
    }
}

TEST(mysql_child_process, KillEndsAChildWithSigkill) {
    Command command("sleep", {"30"});  // found through PATH
    auto child = Child::spawn(command);
    ASSERT_TRUE(child) << child.error();
    ASSERT_TRUE(child->kill());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "signal: 9 (SIGKILL)");
}

TEST(mysql_child_process, ProgramThatCannotStartIsTheSystemText) {
    auto child = Child::spawn(Command("/nonexistent/tidewell-client"));
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error(), "No such file or directory");
}

TEST(mysql_child_process, LargeOutputOnBothStreamsDoesNotStall) {
    // Each stream is far beyond a pipe's buffer; reading one after the other would hang.
    auto output = run_sh("head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 1000000 /dev/zero | tr '\\0' o;"
                         "head -c 1000000 /dev/zero | tr '\\0' E >&2");
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->out, std::string(1000000, 'o'));
    EXPECT_EQ(output->err, std::string(1000000, 'e') + std::string(1000000, 'E'));
}

TEST(mysql_child_process, ChildGetsOnlyItsOwnStreams) {
    // A live sibling's pipe ends must not leak into the next child: a leaked stdin writer
    // would keep the sibling from ever seeing the end of its input.
    Command cat("cat");
    cat.stdin_mode = Stdio::Pipe;
    cat.stdout_mode = Stdio::Pipe;
    auto sibling = Child::spawn(cat);
    ASSERT_TRUE(sibling);

    Command lister("ls", {"-l", "/proc/self/fd"});
    lister.stdin_mode = Stdio::Null;
    lister.stdout_mode = Stdio::Pipe;
    lister.stderr_mode = Stdio::Null;
    auto child = Child::spawn(lister);
    ASSERT_TRUE(child);
    auto output = child->wait_with_output();
    ASSERT_TRUE(output);
    // The sibling's pipes (ours and the sibling's ends share an inode) must not show up.
    for (Fd* end : {&sibling->stdin_pipe(), &sibling->stdout_pipe()}) {
        struct stat st{};
        ASSERT_EQ(::fstat(end->get(), &st), 0);
        EXPECT_EQ(output->out.find(fmt::format("pipe:[{}]", st.st_ino)), std::string::npos) << output->out;
    }

    ASSERT_TRUE(write_all(sibling->stdin_pipe().get(), "hello"));
    auto echoed = sibling->wait_with_output();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->out, "hello");
}

TEST(mysql_child_process, ChildRestoresDefaultSigpipe) {
    // We ignore SIGPIPE; a child must not inherit that, or a writer into a closed pipe
    // would see errors instead of ending the way its own program expects.
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    Command yes("yes");
    yes.stdout_mode = Stdio::Pipe;
    yes.stderr_mode = Stdio::Null;
    auto child = Child::spawn(yes);
    ASSERT_TRUE(child);
    child->stdout_pipe().reset();
    auto status = child->wait();
    sigaction(SIGPIPE, &old, nullptr);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), "signal: 13 (SIGPIPE)");
}

TEST(mysql_child_process, EnvironmentChanges) {
    ::setenv("TW_CHILD_GONE", "1", 1);
    Command command("/bin/sh", {"-c", "printf '%s:%s' \"$TW_CHILD_SET\" \"${TW_CHILD_GONE-unset}\""});
    command.env = {{"TW_CHILD_SET", "a=b"}, {"TW_CHILD_GONE", std::nullopt}};
    command.stdout_mode = Stdio::Pipe;
    auto child = Child::spawn(command);
    ASSERT_TRUE(child);
    auto output = child->wait_with_output();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->out, "a=b:unset");
}

}  // namespace
}  // namespace tw
