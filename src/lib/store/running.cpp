/*
 * Keeps one cancel flag per running job id under a mutex, so at most one job runs per import.
 */
#include "lib/store/running.h"

namespace tw {

Result<CancelFlag> Running::register_running(const std::string& id) {
    std::lock_guard lock(mutex_);
    // try_emplace refuses a duplicate id without touching the existing flag.
    auto [it, inserted] = jobs_.try_emplace(id, nullptr);
    if (!inserted) return fail("An import or restore is already running for this config");
    // The flag starts false and is shared with the caller.
    it->second = std::make_shared<std::atomic<bool>>(false);
    return it->second;
}

void Running::cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    // An unknown id is ignored.
    if (auto it = jobs_.find(id); it != jobs_.end()) it->second->store(true, std::memory_order_relaxed);
}

std::vector<std::string> Running::ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(jobs_.size());
    for (const auto& [id, flag] : jobs_) out.push_back(id);
    return out;
}

bool Running::contains(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return jobs_.contains(id);
}

void Running::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    jobs_.erase(id);
}

}  // namespace tw
