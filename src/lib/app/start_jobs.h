#pragma once
// The commands that start jobs: their checks, the registration and the detached task.
#include <string>

#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/running.h"

namespace tw {

// Loads the import and its profile with their secrets, registers the id and starts the
// import task; the job reports everything after the registration.
Status start_import(AppHandle& app, Running& running, const std::string& config_id);

// Checks the name ("{digits}.sql.gz"), the import, its job and the file, registers the id
// and starts the restore task.
Status restore_snapshot(AppHandle& app, Running& running, const std::string& config_id, const std::string& file);

}  // namespace tw
