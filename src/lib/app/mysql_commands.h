#pragma once
// Bodies of the three MySQL commands. Each is called from a worker task and does its
// blocking work on the runtime's blocking pool.
#include <string>
#include <vector>

#include "common/result.h"
#include "lib/store/app_handle.h"
#include "lib/store/records.h"

namespace tw {

// The client paths on this machine, sorted, each once; never fails (an empty list instead).
Result<std::vector<std::string>> detect_mysql(AppHandle& app);

// The user databases of the server that conn points at, in server order. An absent password
// is taken from the credential store for config_id.
Result<std::vector<std::string>> list_databases(AppHandle& app, MysqlConn conn, const std::string& config_id);

// Runs sql against database (both as received). Replies null on success.
Status run_post_sql(AppHandle& app, MysqlConn conn, const std::string& config_id,
                    const std::string& database, const std::string& sql);

}  // namespace tw
