/*
 * Starts programs with posix_spawnp, wiring each standard stream as the Command asks, and tracks
 * the child until it is reaped. spawn sets up the three streams, gives the child default SIGPIPE
 * handling and an empty signal mask, and builds argv and, when needed, a changed environment. A
 * Child owns its pid and our pipe ends, and moving it transfers both. Any Child dropped without a
 * successful wait kills and reaps its process.
 */
#include "mysql/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include <fmt/format.h>

extern char** environ;

namespace tw {

std::string ExitStatus::text() const {
    if (signal == 0) return fmt::format("exit status: {}", code);
    // sigabbrev_np gives the name without "SIG", e.g. "KILL" for 9, so the text reads "signal: 9
    // (SIGKILL)"; an unknown number gives null and just "signal: 9".
    const char* abbrev = sigabbrev_np(signal);
    std::string text = abbrev ? fmt::format("signal: {} (SIG{})", signal, abbrev) : fmt::format("signal: {}", signal);
    if (core_dumped) text += " (core dumped)";
    return text;
}

namespace {

// The inherited environment with the command's changes applied, as "NAME=value" texts.
std::vector<std::string> child_environment(const Command& command) {
    // vars holds the full "NAME=value" text per name, and order keeps each name's first-seen
    // position, so the output follows environ's order with new names appended. E.g. environ
    // PATH=/bin, HOME=/h with changes {HOME, nullopt}, {X, "1"} gives "PATH=/bin", "X=1".
    std::map<std::string, std::string> vars;
    std::vector<std::string> order;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string name(entry.substr(0, eq));
        if (!vars.contains(name)) order.push_back(name);
        vars[name] = std::string(entry);
    }
    for (const auto& [name, value] : command.env) {
        if (value) {
            if (!vars.contains(name)) order.push_back(name);
            vars[name] = name + "=" + *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& name : order)
        if (auto it = vars.find(name); it != vars.end()) out.push_back(it->second);
    return out;
}

// RAII for the two posix_spawn attribute objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Arranges one standard stream of the child; for a pipe, `ours` receives our end and
// `theirs` keeps the child's end open until the spawn is done.
Status arrange(SpawnSetup& setup, Stdio mode, int target, Fd& ours, Fd& theirs) {
    switch (mode) {
    case Stdio::Inherit:
        return {};
    case Stdio::Null: {
        int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        if (int rc = posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null", flags, 0))
            return fail(io_error_text(rc));
        return {};
    }
    case Stdio::Pipe: {
        auto [read_end, write_end] = TRY(make_pipe());
        // For stdin the child reads, so it gets the read end and we keep the write end; for the
        // two outputs it is the other way round.
        if (target == STDIN_FILENO) {
            ours = std::move(write_end);
            theirs = std::move(read_end);
        } else {
            ours = std::move(read_end);
            theirs = std::move(write_end);
        }
        // dup2 clears close-on-exec on the target; the originals close at exec.
        if (int rc = posix_spawn_file_actions_adddup2(&setup.actions, theirs.get(), target))
            return fail(io_error_text(rc));
        return {};
    }
    }
    return {};
}

}  // namespace

Result<Child> Child::spawn(const Command& command) {
    SpawnSetup setup;
    Child child;
    // Their ends live only until spawn returns and are then dropped in the parent, so a reader of
    // our end sees end of file once the child exits.
    Fd their_in, their_out, their_err;
    // On any failure here the partly built Child is dropped with pid -1, so its destructor kills
    // nothing.
    TRY(arrange(setup, command.stdin_mode, STDIN_FILENO, child.stdin_, their_in));
    TRY(arrange(setup, command.stdout_mode, STDOUT_FILENO, child.stdout_, their_out));
    TRY(arrange(setup, command.stderr_mode, STDERR_FILENO, child.stderr_, their_err));

    // The child starts with default signal handling (we ignore SIGPIPE) and no blocked signals.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    posix_spawnattr_setsigmask(&setup.attr, &empty);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_texts;
    std::vector<char*> envp;
    // With no changes the child gets our environment as it stands; envp points into env_texts,
    // which stays alive past the posix_spawnp call.
    char** env = environ;
    if (!command.env.empty()) {
        env_texts = child_environment(command);
        for (auto& e : env_texts) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid = -1;
    if (int rc = posix_spawnp(&pid, command.program.c_str(), &setup.actions, &setup.attr, argv.data(), env))
        return fail(io_error_text(rc));
    child.pid_ = pid;
    return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      waited_(other.waited_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // Moves the current contents into a temporary whose destructor kills and reaps our old
        // child, unless that child was already waited for.
        Child old(std::move(*this));  // ends the child we held, if any
        pid_ = std::exchange(other.pid_, -1);
        waited_ = other.waited_;
        stdin_ = std::move(other.stdin_);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0 && !waited_) {
        ::kill(pid_, SIGKILL);
        int status;
        // Reaps after SIGKILL so no zombie stays, retrying waits that a signal interrupted.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

Result<ExitStatus> Child::wait() {
    // Closing our stdin end first lets a child that reads to the end of its input finish; without
    // it, the wait could block forever.
    stdin_.reset();
    if (pid_ <= 0) return fail(io_error_text(ECHILD));
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return fail(io_error_text(errno));
    }
    waited_ = true;
    ExitStatus exit;
    if (WIFEXITED(status)) {
        exit.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signal = WTERMSIG(status);
        exit.core_dumped = WCOREDUMP(status);
    }
    return exit;
}

Status Child::kill() {
    if (pid_ <= 0 || waited_) return fail(io_error_text(ESRCH));
    // Until it is waited for the pid stays ours (a zombie), so the signal cannot hit a stranger.
    if (::kill(pid_, SIGKILL) != 0) return fail(io_error_text(errno));
    return {};
}

Result<ChildOutput> Child::wait_with_output() {
    stdin_.reset();
    ChildOutput output;
    struct Stream {
        Fd* fd;
        std::string* into;
    } streams[2] = {{&stdout_, &output.out}, {&stderr_, &output.err}};
    char buf[8192];
    while (true) {
        pollfd fds[2];
        Stream* which[2];
        nfds_t n = 0;
        for (auto& s : streams) {
            if (*s.fd) {
                // The poll set is rebuilt each round from the streams still open, so a finished
                // stream drops out and the loop ends once both are closed. Streams that were not
                // piped are empty and never polled.
                fds[n] = {s.fd->get(), POLLIN, 0};
                which[n++] = &s;
            }
        }
        if (n == 0) break;
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_text(errno));
        }
        for (nfds_t i = 0; i < n; ++i) {
            // POLLHUP is included so that the read after the child closes its end returns zero and
            // ours is closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            // An interrupted read is skipped; that descriptor is polled again in the next round.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return fail(io_error_text(errno));
            if (got == 0) which[i]->fd->reset();
            else which[i]->into->append(buf, static_cast<size_t>(got));
        }
    }
    output.status = TRY(wait());
    return output;
}

}  // namespace tw
