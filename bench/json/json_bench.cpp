// Parses a 10 MB settings document with our reader and with nlohmann::json, best of
// several runs each, and prints the times and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "common/json.h"
#include "common/record.h"
#include "lib/store/records.h"

namespace {

tw::AppData make_settings(size_t target_bytes) {
    tw::AppData data;
    size_t n = 0;
    while (tw::write_json(data, tw::json::Style::Indented).size() < target_bytes) {
        for (int k = 0; k < 500; ++k, ++n) {
            std::string id = fmt::format("{:08x}-1b2c-4d3e-8f40-{:012x}", n * 2654435761u % 0xFFFFFFFFu, n);
            data.aws_profiles.push_back({.id = id,
                                         .name = fmt::format("Profile {} \"staging\" \u00e9\u4e2d", n),
                                         .region = "eu-west-1",
                                         .mode = n % 2 ? tw::AwsProfileMode::Keys : tw::AwsProfileMode::Named,
                                         .profile_name = n % 2 ? "" : "default",
                                         .access_key_id = n % 2 ? "AKIAIOSFODNN7EXAMPLE" : "",
                                         .secret_access_key = std::nullopt,
                                         .session_token = std::nullopt});
            data.import_configs.push_back({.id = id,
                                           .name = fmt::format("Nightly import {}", n),
                                           .aws_profile_id = id,
                                           .bucket = "company-backups",
                                           .prefix = fmt::format("mysql/daily/db{}/", n % 37),
                                           .mysql = {.mysql_path = "/usr/bin/mysql",
                                                     .host = "127.0.0.1",
                                                     .port = static_cast<uint16_t>(3306 + n % 100),
                                                     .user = "root",
                                                     .password = std::nullopt},
                                           .database = fmt::format("app_{}", n),
                                           .cache_downloads = n % 3 != 0,
                                           .fast_mode = true,
                                           .snapshot = {.enabled = true, .keep = static_cast<uint32_t>(n % 10)},
                                           .post_import_sql = "UPDATE users SET email = CONCAT('user', id, '@example.test');\n"
                                                              "DELETE FROM sessions;\tOPTIMIZE TABLE sessions;"});
        }
    }
    return data;
}

double best_ms(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

}  // namespace

int main() {
    const std::string doc = tw::write_json(make_settings(10u << 20), tw::json::Style::Indented);
    constexpr int kRuns = 7;
    size_t sink = 0;
    double ours = best_ms(kRuns, [&] {
        auto v = tw::json::parse(doc);
        if (!v) std::abort();
        sink += v->members.size();
    });
    double theirs = best_ms(kRuns, [&] {
        auto v = nlohmann::json::parse(doc);
        sink += v.size();
    });
    double records = best_ms(kRuns, [&] {
        auto r = tw::read_json_text<tw::AppData>(doc);
        if (!r) std::abort();
        sink += r->aws_profiles.size();
    });
    std::printf("json: %.1f MB settings document, best of %d runs\n", doc.size() / 1048576.0, kRuns);
    std::printf("  tw::json::parse          %8.1f ms  (%.0f MB/s)\n", ours, doc.size() / 1048576.0 / (ours / 1000));
    std::printf("  nlohmann::json::parse    %8.1f ms  (%.0f MB/s)\n", theirs, doc.size() / 1048576.0 / (theirs / 1000));
    std::printf("  read_json_text<AppData>  %8.1f ms\n", records);
    std::printf("  speed ratio (nlohmann time / ours): %.2fx\n", theirs / ours);
    return sink == 0;
}
