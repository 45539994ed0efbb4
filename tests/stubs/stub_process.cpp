/*
 * Starts the Python AWS stub as a child process with its standard output sent to /dev/null, then
 * polls a port file inside a fresh temporary folder until an integer can be read from it. The
 * destructor stops and reaps the child, then deletes the port file and its folder.
 */
#include "stubs/stub_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tw::test {

AwsStub::AwsStub(std::vector<std::string> extra_args) {
    char tmpl[] = "/tmp/tw-aws-stub.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    port_file_ = std::string(tmpl) + "/port";
    // The system interpreter: a version-manager shim on PATH can take a second to start.
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args{python, std::string(TW_SOURCE_DIR) + "/tests/stubs/aws_stub.py", "--port-file",
                                  port_file_};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    // The pointers point into args' strings, so args must stay alive until posix_spawnp returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid_, python, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start python3");
    for (int i = 0; i < 600 && port_ == 0; ++i) {  // about 30 s at most
        std::ifstream in(port_file_);
        if (in >> port_) break;
        // An empty or half-written file fails the read, and port_ goes back to zero so the loop
        // keeps polling.
        port_ = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port_ == 0) {
        stop();  // a child left behind would hold the test's output open
        throw std::runtime_error("the AWS stub did not start");
    }
}

void AwsStub::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        // Resetting the pid makes any later stop call do nothing.
        pid_ = -1;
    }
}

AwsStub::~AwsStub() {
    stop();
    std::error_code ec;
    std::remove(port_file_.c_str());
    // The folder is port_file_ cut at its last slash; rmdir only removes it once it is empty.
    rmdir(port_file_.substr(0, port_file_.rfind('/')).c_str());
}

}  // namespace tw::test
