/*
 * Splits a credential_process command line into words the way a POSIX shell reads quotes and
 * backslashes, then runs it directly with posix_spawnp. Standard input comes from /dev/null, and
 * standard output and standard error come back through two pipes. Both pipes are drained together
 * with poll until both close, and then the child is reaped. A nonzero exit or a killing signal
 * becomes a credentials error carrying the trimmed stderr text. Otherwise stdout is parsed as JSON
 * credentials and tagged with the provider name.
 */
#include "aws/credential_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "aws/json_credentials.h"

extern char** environ;

namespace tw::aws {

// Single quotes keep everything literally. Inside double quotes a backslash escapes only ", \, $
// and a backquote. Outside quotes a backslash escapes any next character, and a trailing lone
// backslash is kept as is. Example: a 'b c' "d\"e" gives the three words a, b c and d"e. An
// unterminated quote simply ends the last word.
std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    std::string cur;
    bool in_word = false;
    // Holds the open quote character, or 0 outside quotes.
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else cur += c;
        } else if (quote == '"') {
            if (c == '"') quote = 0;
            else if (c == '\\' && i + 1 < line.size() && std::strchr("\"\\$`", line[i + 1])) cur += line[++i];
            else cur += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            // Marks a word even before any character, so that '' or "" yields an empty word
            // instead of nothing.
            in_word = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            cur += line[++i];
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            // Runs of spaces, tabs or newlines produce no empty words, because in_word is false
            // after the first one.
            if (in_word) words.push_back(std::move(cur));
            cur.clear();
            in_word = false;
        } else {
            cur += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(cur));
    return words;
}

AwsResult<Credentials> process_credentials(const std::string& command_line) {
    auto words = split_command_line(command_line);
    if (words.empty()) return fail_aws(credentials_error("credential_process is empty"));
    int out[2], err[2];
    // With O_CLOEXEC the child keeps none of the raw pipe ends. Only the copies dup2'd onto 1 and
    // 2 survive exec, so each pipe reports end of file once the child closes its output.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return fail_aws(credentials_error(fmt::format("credential_process: {}", std::strerror(errno))));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for the first word. It returns an error number in rc instead of
    // setting errno.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends; otherwise the read ends never see end of file and the
    // poll loop below never finishes.
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        return fail_aws(credentials_error(fmt::format("credential_process `{}` could not start: {}", words[0],
                                                      std::strerror(rc))));
    }
    std::string stdout_text, stderr_text;
    // Both pipes are watched at once, so a child that fills one pipe can't stall while the other
    // is being read.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    while (open_fds > 0) {
        // Any poll failure other than an interrupted call ends the loop.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                std::string& into = i == 0 ? stdout_text : stderr_text;
                // Once a text has reached 1 MiB (1 << 20 bytes), further reads are discarded but
                // still drained, so the child never blocks on a full pipe.
                if (into.size() < (1 << 20)) into.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    // waitpid is retried on EINTR so the child is always reaped and its status read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        while (!stderr_text.empty() && (stderr_text.back() == '\n' || stderr_text.back() == '\r')) stderr_text.pop_back();
        std::string how = WIFEXITED(status) ? fmt::format("exited with status {}", WEXITSTATUS(status))
                                            : fmt::format("was killed by signal {}", WTERMSIG(status));
        return fail_aws(credentials_error(fmt::format("credential_process `{}` {}", words[0], how), stderr_text));
    }
    auto creds = credentials_from_json(stdout_text, "credential_process");
    if (creds) creds->provider_name = "credential_process";
    return creds;
}

}  // namespace tw::aws
