#pragma once
// The registry of running jobs: at most one import or restore per import id.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/result.h"

namespace tw {

// Set once by cancel_import, read by the job between chunks; never goes back to false.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline bool is_cancelled(const CancelFlag& flag) { return flag && flag->load(std::memory_order_relaxed); }

inline constexpr std::string_view kImportCancelled = "Import cancelled";

class Running {
public:
    // The new job's flag, or "An import or restore is already running for this config".
    Result<CancelFlag> register_running(const std::string& id);
    // Sets the flag of a running job; nothing for an id that is not running.
    void cancel(const std::string& id);
    // The ids of the running jobs, in no particular order.
    std::vector<std::string> ids() const;
    bool contains(const std::string& id) const;
    // Done by the job end, whatever the job's outcome.
    void remove(const std::string& id);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, CancelFlag> jobs_;
};

}  // namespace tw
