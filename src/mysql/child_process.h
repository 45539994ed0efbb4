#pragma once
// Child processes started from an explicit argument vector (never through a shell), with
// each standard stream inherited, tied to the null device or a pipe of ours. Every
// descriptor we open is close-on-exec, so a child gets exactly its three streams.
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "mysql/fd.h"

namespace tw {

enum class Stdio { Inherit, Null, Pipe };

// How a child ended.
struct ExitStatus {
    int code = 0;       // the exit code after a normal exit
    int signal = 0;     // the signal that ended it, 0 after a normal exit
    bool core_dumped = false;

    bool success() const { return signal == 0 && code == 0; }
    // "exit status: 1", or "signal: 9 (SIGKILL)", with " (core dumped)" when a core was written.
    std::string text() const;
};

struct Command {
    explicit Command(std::string program_, std::vector<std::string> args_ = {})
        : program(std::move(program_)), args(std::move(args_)) {}

    std::string program;  // a path; a name without "/" is looked up in PATH
    std::vector<std::string> args;  // after the program name
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    // Changes to the inherited environment: a value sets the variable, nullopt removes it.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;

    Command& arg(std::string a) { args.push_back(std::move(a)); return *this; }
};

// Both outputs of a finished child, read together.
struct ChildOutput {
    ExitStatus status;
    std::string out;  // raw bytes
    std::string err;
};

class Child {
public:
    // Starts the command. The error is the system's text, e.g. "No such file or directory".
    static Result<Child> spawn(const Command& command);

    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child never waited for is killed with SIGKILL and reaped, so none is left behind.
    ~Child();

    pid_t pid() const { return pid_; }

    // Our ends of the pipes chosen with Stdio::Pipe (empty otherwise). Take them to own them.
    Fd& stdin_pipe() { return stdin_; }
    Fd& stdout_pipe() { return stdout_; }
    Fd& stderr_pipe() { return stderr_; }

    // Waits for the child to end (retries interrupted waits). Closes our stdin end first,
    // so a child reading its input sees the end. Error: the system's text.
    Result<ExitStatus> wait();
    // SIGKILL; harmless after the child has ended but before it was waited for.
    Status kill();
    // Reads stdout and stderr pipes to their ends at the same time (so neither can fill up
    // and stall the child), then waits.
    Result<ChildOutput> wait_with_output();

private:
    Child() = default;
    pid_t pid_ = -1;
    bool waited_ = false;
    Fd stdin_, stdout_, stderr_;
};

}  // namespace tw
