#pragma once
// Before a load: the optional snapshot, then the drop and create of the target database.
#include <string>
#include <string_view>

#include "common/result.h"
#include "import/progress.h"
#include "lib/store/job_params.h"
#include "lib/store/running.h"

namespace tw {

// Escapes for SQL: a string literal's body (backslashes doubled, then single quotes
// doubled) and a backtick-quoted identifier (backticks doubled, quotes included).
std::string sql_string_literal_body(std::string_view text);
std::string sql_quoted_identifier(std::string_view name);

// "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '...'"
std::string database_exists_statement(std::string_view database);
// "DROP DATABASE IF EXISTS `db`; CREATE DATABASE `db`;"
std::string wipe_statement(std::string_view database);

// Takes the snapshot when the job has a snapshot target and the database exists, then
// drops and recreates the database. Runs on the blocking pool. A failed snapshot leaves
// the database untouched; "Import cancelled" comes back unchanged.
Status prepare_database(const ImportJob& job, const CancelFlag& cancel, const JobContext& ctx);

}  // namespace tw
