#pragma once
// The ground of the job tests: the test S3 server seeded with curl, the world sample as a
// gzip dump, saved imports that point at both, and running a job to its end.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/store/records.h"
#include "lib/store/running.h"
#include "support/test_app_handle.h"

namespace tw::test {

// TW_TEST_S3_ENDPOINT (fails the test when missing); also exported as AWS_ENDPOINT_URL_S3
// for the code under test, with the region pinned so no chain lookup leaves the machine.
std::string s3_endpoint();
std::string unique_bucket(const std::string& tag);
void s3_make_bucket(const std::string& bucket);
void s3_put(const std::string& bucket, const std::string& key, const std::filesystem::path& file);

// The world sample (schema and rows), gzip-compressed into dir; the plain SQL next to it.
std::filesystem::path world_dump_gz(const std::filesystem::path& dir);
// A generated dump of `rows` rows of one table, for loads that must last a while.
std::filesystem::path bulk_dump_gz(const std::filesystem::path& dir, int rows);

// CHECKSUM TABLE of every table of the database.
std::map<std::string, std::string> checksums(const std::string& database);
// Loads the file with `gunzip -c file | mysql db` outside the code under test.
void direct_gz_load(const std::filesystem::path& file, const std::string& database);

struct Setup {
    std::string import_id;
    std::string bucket;
    std::string database;
};

// A fresh import id, and the settings of one keys profile (S3RVER) and one import of it.
Setup new_setup(const std::string& bucket, const std::string& database);
AppData import_data(const Setup& setup, const std::string& prefix,
                    const std::function<void(ImportConfig&)>& edit = {});

// Saves one keys profile (S3RVER) and one import of bucket/prefix into database through
// save_data, so the secrets land in the keyring. `edit` adjusts the import before saving.
Setup save_import(TestAppHandle& app, const std::string& bucket, const std::string& prefix,
                  const std::string& database, const std::function<void(ImportConfig&)>& edit = {});

// Waits until the job of the id has ended (files-changed sent and Running entry gone).
bool wait_job_end(TestAppHandle& app, Running& running, const std::string& id);

// The payload field of events, for compact checks.
std::vector<std::string> progress_stages(const TestAppHandle& app, const std::string& id);
std::vector<std::string> log_lines(const TestAppHandle& app, const std::string& id, const std::string& level);
std::string last_progress_message(const TestAppHandle& app, const std::string& id);
// The names of the files in a folder (none when it does not exist), sorted.
std::vector<std::string> files_in(const std::filesystem::path& dir);

}  // namespace tw::test
