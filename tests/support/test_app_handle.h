#pragma once
// An in-process AppHandle for tests: its own temporary folder tree (config, data and
// cache folders, each ending in the bundle identifier), a Runtime, and a thread-safe
// record of every emitted event in the order it was sent.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/store/app_handle.h"

namespace tw::test {

struct EmittedEvent {
    std::string name;
    std::string payload;  // compact JSON
};

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it on destruction.
class TempDir {
public:
    explicit TempDir(std::string_view tag = "tw-test") {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + std::string(tag) + ".XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class TestAppHandle : public AppHandle {
public:
    TestAppHandle()
        : config_(root_.path() / "config" / std::string(kBundleId)),
          data_(root_.path() / "data" / std::string(kBundleId)),
          cache_(root_.path() / "cache" / std::string(kBundleId)) {}

    ~TestAppHandle() override { runtime_.wait_idle(); }

    Result<std::filesystem::path> config_dir() const override { return resolve(config_, config_error_); }
    Result<std::filesystem::path> data_dir() const override { return resolve(data_, data_error_); }
    Result<std::filesystem::path> cache_dir() const override { return resolve(cache_, cache_error_); }

    void emit(std::string_view event, std::string payload_json) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({std::string(event), std::move(payload_json)});
        }
        changed_.notify_all();
    }

    Runtime& runtime() override { return runtime_; }

    // The temporary tree that holds the three folders.
    const std::filesystem::path& root() const { return root_.path(); }

    // Makes a folder resolver fail with this text (nullopt: resolve again).
    void fail_config_dir(std::optional<std::string> text) { config_error_ = std::move(text); }
    void fail_data_dir(std::optional<std::string> text) { data_error_ = std::move(text); }
    void fail_cache_dir(std::optional<std::string> text) { cache_error_ = std::move(text); }

    std::vector<EmittedEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<EmittedEvent> events_named(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<EmittedEvent> out;
        for (const auto& e : events_)
            if (e.name == name) out.push_back(e);
        return out;
    }
    void clear_events() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

    // Waits until pred holds for the events so far; false on timeout.
    bool wait_for(const std::function<bool(const std::vector<EmittedEvent>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pred(events_); });
    }
    // Waits for an event with this name (and payload, when given); false on timeout.
    bool wait_for_event(std::string_view name, std::optional<std::string> payload = std::nullopt,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const {
        return wait_for(
            [&](const std::vector<EmittedEvent>& evs) {
                for (const auto& e : evs)
                    if (e.name == name && (!payload || e.payload == *payload)) return true;
                return false;
            },
            timeout);
    }

private:
    static Result<std::filesystem::path> resolve(const std::filesystem::path& p, const std::optional<std::string>& err) {
        if (err) return fail(*err);
        return p;
    }

    TempDir root_{"tw-app"};
    std::filesystem::path config_, data_, cache_;
    std::optional<std::string> config_error_, data_error_, cache_error_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<EmittedEvent> events_;
    // Last member: destroyed first, so no task outlives the folders or the event record.
    Runtime runtime_;
};

}  // namespace tw::test
