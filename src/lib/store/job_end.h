#pragma once
// The one end of every import and restore job.
#include <chrono>
#include <string>

#include "common/result.h"

namespace tw {

class AppHandle;
class Running;

// What a job hands to its end: the label of what was loaded (the S3 key, or
// "snapshot {file}"), or the error text; "Import cancelled" marks a cancellation.
using JobResult = Result<std::string>;

// In this order: an "error" log line unless cancelled, the final progress stage ("done",
// "cancelled" or "error"), the history entry (its failures are dropped), "history-changed"
// with null, "files-changed" with the id as a JSON text, and the removal from Running.
void finish_job(AppHandle& app, Running& running, const std::string& import_id,
                std::chrono::steady_clock::time_point start, const JobResult& result);

}  // namespace tw
