/*
 * Runs the three MySQL command bodies off the calling worker: each fills the connection's password
 * from the credential store when needed, then hands the blocking client call to on_blocking_pool,
 * which turns a thrown exception into a failed Result.
 */
#include "lib/app/mysql_commands.h"

#include <exception>

#include "mysql/client.h"
#include "mysql/databases.h"
#include "mysql/detect.h"
#include "mysql/mysql_password.h"

namespace tw {

namespace {

// Runs fn on the blocking pool; a job that throws instead of returning becomes its text.
template <class T, class F>
Result<T> on_blocking_pool(AppHandle& app, F&& fn) {
    try {
        return app.runtime().run_blocking(std::forward<F>(fn));
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("blocking job failed");
    }
}

}  // namespace

Result<std::vector<std::string>> detect_mysql(AppHandle& app) {
    auto found = on_blocking_pool<std::vector<std::string>>(
        app, [] { return Result<std::vector<std::string>>(detect_mysql_blocking()); });
    // Any failure, returned or thrown, becomes an empty list, so detection never fails.
    return found ? std::move(*found) : std::vector<std::string>{};
}

Result<std::vector<std::string>> list_databases(AppHandle& app, MysqlConn conn, const std::string& config_id) {
    TRY(fill_mysql_password(config_id, conn));
    return on_blocking_pool<std::vector<std::string>>(app, [&conn] { return list_databases_blocking(conn); });
}

Status run_post_sql(AppHandle& app, MysqlConn conn, const std::string& config_id, const std::string& database,
                    const std::string& sql) {
    TRY(fill_mysql_password(config_id, conn));
    // Capturing conn, database and sql by reference relies on run_blocking returning only with the
    // job's result.
    return on_blocking_pool<void>(app, [&] { return run_mysql_sql(conn, database, sql); });
}

}  // namespace tw
