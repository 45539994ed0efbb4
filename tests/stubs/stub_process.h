#pragma once
// Runs tests/stubs/aws_stub.py on 127.0.0.1 for one test and stops it by its pid.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tw::test {

class AwsStub {
public:
    explicit AwsStub(std::vector<std::string> extra_args = {});
    ~AwsStub();
    AwsStub(const AwsStub&) = delete;
    AwsStub& operator=(const AwsStub&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void stop();
    pid_t pid_ = -1;
    int port_ = 0;
    std::string port_file_;
};

}  // namespace tw::test
