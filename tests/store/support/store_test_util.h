#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lib/store/records.h"

namespace tw::test {

// Ids as the page makes them: unique per test, so parallel tests share the keyring safely.
inline std::string unique_id(std::string_view tag = "id") {
    static std::mt19937_64 rng{std::random_device{}()};
    return std::string(tag) + "-" + std::to_string(rng());
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fails the test when the private test keyring is not there (scripts/test-env sets it up).
#define TW_REQUIRE_KEYRING()                                                         \
    do {                                                                             \
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))                                \
            FAIL() << "needs the test keyring: run under scripts/test-env";          \
    } while (0)

// The item's value as another Secret Service client sees it; nullopt when there is none.
inline std::optional<std::string> secret_tool_lookup(const std::string& account) {
    std::string cmd = "secret-tool lookup service com.orvanta.tidewell account '" + account + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Starts this test binary again with extra environment (name, value; a null value
// unsets); a static hook in the test file sees the variable and runs the child's part.
// Its standard output goes to the pipe whose read end is returned in out_fd.
inline pid_t spawn_self(const std::vector<std::pair<std::string, const char*>>& env, int* out_fd) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        for (const auto& [name, value] : env) {
            if (value)
                setenv(name.c_str(), value, 1);
            else
                unsetenv(name.c_str());
        }
        execl("/proc/self/exe", "store_test", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    *out_fd = fds[0];
    return child;
}

inline std::string read_all(int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

inline AwsProfile keys_profile(std::string id, std::optional<std::string> secret, std::optional<std::string> token) {
    AwsProfile p;
    p.id = std::move(id);
    p.name = "Work";
    p.region = "eu-west-1";
    p.mode = AwsProfileMode::Keys;
    p.access_key_id = "AKIAEXAMPLE";
    p.secret_access_key = std::move(secret);
    p.session_token = std::move(token);
    return p;
}

inline ImportConfig import_config(std::string id, std::string profile_id, std::optional<std::string> password) {
    ImportConfig c;
    c.id = std::move(id);
    c.name = "Nightly";
    c.aws_profile_id = std::move(profile_id);
    c.bucket = "dumps";
    c.prefix = "prod/";
    c.mysql = {"/usr/bin/mysql", "127.0.0.1", 3306, "root", std::move(password)};
    c.database = "shop";
    return c;
}

}  // namespace tw::test
