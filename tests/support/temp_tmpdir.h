#pragma once
// A fresh folder that TMPDIR points at while it lives, so a test can see what the code under
// test leaves in its temporary folder. TMPDIR gets its former value back on destruction.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/test_app_handle.h"

namespace tw::test {

class TempTmpdir {
public:
    explicit TempTmpdir(std::string_view tag) : dir_(tag) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~TempTmpdir() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    TempTmpdir(const TempTmpdir&) = delete;
    TempTmpdir& operator=(const TempTmpdir&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

}  // namespace tw::test
