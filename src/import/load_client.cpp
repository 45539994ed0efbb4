#include "import/load_client.h"

#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "import/progress.h"
#include "lib/store/job_params.h"
#include "common/text.h"
#include "mysql/child_process.h"
#include "mysql/client.h"
#include "mysql/lines.h"
#include "mysql/option_file.h"

namespace tw {
namespace {

// The next piece of prefix, body and suffix, in that order.
class DumpStream {
public:
    DumpStream(ByteReader& body, bool fast_mode)
        : body_(body), prefix_(fast_mode ? kFastModePrefix : ""), suffix_(fast_mode ? kFastModeSuffix : "") {}

    // Bytes placed in buf; 0 when the stream has ended.
    Result<size_t> next(std::span<char> buf) {
        if (!prefix_.empty()) return take(prefix_, buf);
        if (!body_done_) {
            size_t n = TRY(body_.read(buf));
            if (n > 0) return n;
            body_done_ = true;
        }
        return take(suffix_, buf);
    }

private:
    static size_t take(std::string_view& text, std::span<char> buf) {
        size_t n = std::min(text.size(), buf.size());
        std::copy_n(text.data(), n, buf.data());
        text.remove_prefix(n);
        return n;
    }

    ByteReader& body_;
    std::string_view prefix_;
    std::string_view suffix_;
    bool body_done_ = false;
};

}  // namespace

Status load_into_client(ByteReader& body, const ByteCounter& counter, uint64_t total, const ImportJob& job,
                        const CancelFlag& cancel, const JobContext& ctx) {
    DumpStream stream(body, job.fast_mode);
    ClientOptionFile option_file(TRY(write_client_option_file(job.conn)));

    Command command = mysql_command(std::string(trim(job.conn.mysql_path)), job.conn.host, option_file.path());
    // "--" ends the options: a name such as "--execute=..." stays a database name.
    command.arg("--max_allowed_packet=1073741824").arg("--").arg(job.database);
    command.stdin_mode = Stdio::Pipe;
    command.stdout_mode = Stdio::Null;
    command.stderr_mode = Stdio::Pipe;
    auto spawned = Child::spawn(command);
    if (!spawned) return fail(start_error_text(job.conn.mysql_path, spawned.error()));
    Child& child = *spawned;
    // A larger pipe lets the client take bigger reads between our chunks; where the system
    // refuses, the default pipe serves the same way.
    (void)::fcntl(child.stdin_pipe().get(), F_SETPIPE_SZ, 1 << 20);

    LinesThread forwarder = spawn_lines_thread(std::move(child.stderr_pipe()), [line_ctx = ctx](const std::string& line) {
        log_error(line_ctx, line);
    });

    auto tracker = ProgressTracker::start(ctx, stage::kImport, progress_text::importing(job.database, job.fast_mode), total);
    std::unique_ptr<char[]> buffer(new char[kCopyBufferSize]());
    std::span<char> chunk_space(buffer.get(), kCopyBufferSize);

    std::optional<std::string> outcome;
    if (is_cancelled(cancel)) {
        (void)child.kill();
        outcome = std::string(kImportCancelled);
    }
    while (!outcome) {
        auto got = stream.next(chunk_space);
        if (!got) {
            (void)child.kill();
            outcome = fmt::format("Failed reading dump: {}", got.error());
            break;
        }
        if (*got == 0) break;
        int errnum = 0;
        auto written = write_all(child.stdin_pipe().get(), std::string_view(buffer.get(), *got), &errnum);
        if (!written) {
            // A client that stopped reading has exited or is exiting: its status tells why.
            if (errnum != EPIPE) outcome = fmt::format("Failed writing to mysql: {}", written.error());
            break;
        }
        tracker.update(counter->load(std::memory_order_relaxed), false);
        if (is_cancelled(cancel)) {
            (void)child.kill();
            outcome = std::string(kImportCancelled);
        }
    }

    child.stdin_pipe().reset();
    auto status = child.wait();
    if (!status) return fail(status.error());  // the forwarder is detached with its handle
    Lines lines = lines_or_empty(join_lines_thread(std::move(forwarder)));
    if (outcome) return fail(*outcome);
    if (status->success()) {
        tracker.update(std::max(counter->load(std::memory_order_relaxed), total), true);
        return {};
    }
    std::string report = join_lines(last_lines(lines, 5));
    if (!report.empty()) return fail(report);
    return fail(fmt::format("mysql exited with {}", status->text()));
}

}  // namespace tw
