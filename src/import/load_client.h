#pragma once
// Streaming a dump's SQL into the `mysql` client's standard input.
#include <cstddef>
#include <string_view>

#include "common/result.h"
#include "import/dump_reader.h"
#include "lib/store/running.h"

namespace tw {

struct ImportJob;
struct JobContext;

// What fast mode wraps around the body, byte for byte.
inline constexpr std::string_view kFastModePrefix = "SET foreign_key_checks=0;\nSET unique_checks=0;\nSET autocommit=0;\n";
inline constexpr std::string_view kFastModeSuffix = "\nCOMMIT;\n";
inline constexpr size_t kCopyBufferSize = 262144;

// Starts `mysql ... --max_allowed_packet=1073741824 -- {database}` with a temporary option
// file, forwards its error output as "import-log" error lines while it runs, and copies
// prefix, body and suffix into it with "import" progress (`counter` against `total`).
// Results: "Import cancelled" (client killed), "Failed reading dump: {}" (client killed),
// "Failed writing to mysql: {}", the client's last five error lines, or
// "mysql exited with {}". A broken pipe lets the client's exit status decide.
Status load_into_client(ByteReader& body, const ByteCounter& counter, uint64_t total, const ImportJob& job,
                        const CancelFlag& cancel, const JobContext& ctx);

}  // namespace tw
