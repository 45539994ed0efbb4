/*
 * Dumps a database with mysqldump into a gzip file, then keeps only the configured number of
 * newest snapshots. take_snapshot spawns the dump with stdout piped and reads that pipe in chunks.
 * It pushes each chunk through GzipFileWriter into a ".part" file, while a ProgressTracker counts
 * uncompressed bytes and a line thread collects stderr. The part file is renamed to its final name
 * only after the child is reaped, the writer has finished, and no error was found. A failed or
 * cancelled run therefore never leaves a partial file under a final name. The saved-size log line
 * and pruning follow the rename.
 */
#include "import/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "lib/store/file_folders.h"
#include "mysql/client.h"
#include "mysql/lines.h"
#include "mysql/option_file.h"
#include "common/text.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// Size of each read from the dump's stdout pipe (256 KiB).
constexpr size_t kCopyBufferSize = 262'144;
// Size of the compressed output buffer, which is written to the file each time it fills.
constexpr size_t kFileBufferSize = 8'192;
// How many trailing stderr lines of a failed dump make up the error text.
constexpr size_t kErrorLines = 5;

// One gzip member: our own fixed header (no name, no time, "fastest", OS unknown), raw
// deflate at level 1, then CRC-32 and length. Deflate's output lands in an 8 KiB buffer
// that goes to the file each time it fills.
class GzipFileWriter {
public:
    explicit GzipFileWriter(int fd) : fd_(fd) {
        // Negative window bits give raw deflate, so zlib writes no header or trailer of its own
        // and this class writes both. If init fails, ok_ stays false, every write and finish
        // fails, and the destructor skips deflateEnd.
        ok_ = deflateInit2(&z_, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        static constexpr std::array<unsigned char, 10> header = {0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0x04, 0xff};
        std::copy(header.begin(), header.end(), buffer_.begin());
        // The header sits at the start of the buffer, so the first flush writes it ahead of any
        // compressed data.
        used_ = header.size();
    }
    ~GzipFileWriter() {
        if (ok_) deflateEnd(&z_);
        // This closes the file only when finish never got to it, because finish sets fd_ to -1
        // first.
        if (fd_ >= 0) ::close(fd_);
    }
    GzipFileWriter(const GzipFileWriter&) = delete;
    GzipFileWriter& operator=(const GzipFileWriter&) = delete;

    Status write(const unsigned char* data, size_t size) {
        if (!ok_) return fail("could not start the deflate encoder");
        // CRC and length cover the uncompressed input, as the gzip trailer requires.
        crc_ = crc32_z(crc_, data, size);
        length_ += size;
        z_.next_in = const_cast<unsigned char*>(data);
        z_.avail_in = static_cast<uInt>(size);
        while (z_.avail_in > 0) TRY(deflate_step(Z_NO_FLUSH));
        return {};
    }

    // The rest of the compressed data and the trailer, then the buffer, then close.
    Status finish() {
        if (!ok_) return fail("could not start the deflate encoder");
        z_.next_in = nullptr;
        z_.avail_in = 0;
        // Z_FINISH is repeated until deflate reports the end of the stream, with full buffers
        // flushed between passes.
        while (TRY(deflate_step(Z_FINISH)) != Z_STREAM_END) {
        }
        // Both trailer words are written little-endian. The length keeps only its low 32 bits, as
        // gzip stores the size modulo 2^32.
        uint32_t trailer[2] = {htole(static_cast<uint32_t>(crc_)), htole(static_cast<uint32_t>(length_))};
        TRY(put(reinterpret_cast<const unsigned char*>(trailer), sizeof trailer));
        TRY(flush());
        // fd_ is cleared before the close, so the destructor never closes the same descriptor
        // again, even when this close fails.
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) return fail(io_error_text(errno));
        return {};
    }

private:
    static uint32_t htole(uint32_t v) {
        if constexpr (std::endian::native == std::endian::little) return v;
        else return __builtin_bswap32(v);
    }

    // Deflate writes straight after the used_ bytes of the shared buffer, and used_ is recomputed
    // from what room is left. Only Z_STREAM_ERROR counts as a failure. The return code lets finish
    // detect Z_STREAM_END.
    Result<int> deflate_step(int flush_mode) {
        z_.next_out = buffer_.data() + used_;
        z_.avail_out = static_cast<uInt>(buffer_.size() - used_);
        int rc = deflate(&z_, flush_mode);
        if (rc == Z_STREAM_ERROR) return fail(z_.msg ? z_.msg : "deflate failed");
        used_ = buffer_.size() - z_.avail_out;
        if (used_ == buffer_.size()) TRY(flush());
        return rc;
    }

    // Copies in pieces and flushes whenever the buffer fills, so the 8-byte trailer may span two
    // writes.
    Status put(const unsigned char* data, size_t size) {
        while (size > 0) {
            size_t n = std::min(size, buffer_.size() - used_);
            std::copy(data, data + n, buffer_.data() + used_);
            used_ += n;
            data += n;
            size -= n;
            if (used_ == buffer_.size()) TRY(flush());
        }
        return {};
    }

    Status flush() {
        // used_ is reset only after a successful write.
        TRY(write_all(fd_, std::string_view(reinterpret_cast<const char*>(buffer_.data()), used_)));
        used_ = 0;
        return {};
    }

    int fd_;
    bool ok_ = false;
    z_stream z_{};
    uLong crc_ = crc32_z(0, nullptr, 0);
    uint64_t length_ = 0;
    std::array<unsigned char, kFileBufferSize> buffer_{};
    size_t used_ = 0;
};

uint64_t unix_seconds_now() {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before the epoch gives 0 rather than wrapping the unsigned value.
    return secs < 0 ? 0 : static_cast<uint64_t>(secs);
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Keeps the `keep` newest snapshot files; every other one is removed and reported.
void prune_snapshots(const SnapshotTarget& target, const JobContext& ctx) {
    // Entries from index keep onward are removed. With keep 3 and five files, entries 3 and 4 go,
    // and keep 0 removes every file.
    auto files = list_snapshot_files(target.dir);
    for (size_t i = target.keep; i < files.size(); ++i) {
        remove_quietly(target.dir / files[i].file);
        log_info(ctx, progress_text::pruned(files[i].file));
    }
}

// The error of a finished copy, in its order of precedence: what stopped the loop, then a
// failed exit (its last error lines, possibly none), then a failure to finish the file.
std::optional<std::string> snapshot_error(std::optional<std::string> loop_error, const ExitStatus& exit,
                                          const Lines& lines, const Status& finished) {
    if (loop_error) return loop_error;
    // A failed exit with no stderr lines gives an empty error text.
    if (!exit.success()) return join_lines(last_lines(lines, kErrorLines));
    if (!finished) return finished.error();
    return std::nullopt;
}

}  // namespace

fs::path mysqldump_path_for(std::string_view mysql_path) {
    fs::path client{std::string(trim(mysql_path))};
    return client.has_parent_path() ? client.parent_path() / "mysqldump" : fs::path("mysqldump");
}

Status take_snapshot(const ImportJob& job, const CancelFlag& cancel, const JobContext& ctx) {
    const SnapshotTarget& target = *job.snapshot;
    const fs::path dump = mysqldump_path_for(job.conn.mysql_path);
    std::error_code ec;
    // The error_code overload does not throw. A missing path has a status that is not a regular
    // file, so it takes this branch.
    if (!fs::is_regular_file(fs::status(dump, ec)))
        return fail(fmt::format("mysqldump not found at {} (needed for snapshots)", dump.string()));

    // An existing folder is not an error here.
    fs::create_directories(target.dir, ec);
    if (ec) return fail(error_text(ec));

    // Both names use the same second, so the rename turns the part name into exactly the final
    // name.
    const uint64_t secs = unix_seconds_now();
    const fs::path final_path = target.dir / fmt::format("{}.sql.gz", secs);
    const fs::path part_path = target.dir / fmt::format("{}.sql.gz.part", secs);

    ClientOptionFile option_file(TRY(write_client_option_file(job.conn)));

    Command command = mysql_command(dump.string(), job.conn.host, option_file.path());
    for (const char* a : {"--single-transaction", "--quick", "--routines", "--triggers", "--no-tablespaces"})
        command.arg(a);
    // "--" ends the options: a name such as "--result-file=..." stays a database name.
    command.arg("--").arg(job.database);
    // With stdin null, the dump cannot wait on input. Stdout carries the data and stderr the error
    // text.
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Pipe;
    command.stderr_mode = Stdio::Pipe;

    auto child = Child::spawn(command);
    if (!child) return fail(start_error_text(dump.string(), child.error()));
    // Stderr is drained on its own thread so a full error pipe cannot stall the dump while this
    // thread reads stdout.
    LinesThread error_lines = spawn_lines_thread(std::move(child->stderr_pipe()));
    Fd output = std::move(child->stdout_pipe());

    // O_TRUNC empties any leftover part file with the same name.
    int part_fd = ::open(part_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // The child is killed and reaped by its handle; the line thread is detached by its own.
    if (part_fd < 0) return fail(io_error_text(errno));
    GzipFileWriter writer(part_fd);

    // The total is 0 because the dump's size is not known in advance.
    auto tracker = ProgressTracker::start(ctx, stage::kSnapshot, progress_text::snapshotting(job.database), 0);
    std::vector<unsigned char> buffer(kCopyBufferSize, 0);
    uint64_t bytes = 0;
    std::optional<std::string> loop_error;
    // Killing the child ends its output, and setting loop_error ends the loop. The kill's own
    // result is ignored.
    auto stop = [&](std::string error) {
        (void)child->kill();
        loop_error = std::move(error);
    };

    // Checked before the first read, so an already cancelled job reads nothing.
    if (is_cancelled(cancel)) stop(std::string(kImportCancelled));
    while (!loop_error) {
        ssize_t n = ::read(output.get(), buffer.data(), buffer.size());
        if (n < 0) {
            // An interrupted read is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            stop(io_error_text(errno));
            break;
        }
        if (n == 0) break;
        if (auto written = writer.write(buffer.data(), static_cast<size_t>(n)); !written) {
            stop(fmt::format("Failed writing snapshot: {}", written.error()));
            break;
        }
        bytes += static_cast<uint64_t>(n);
        tracker.update(bytes, false);
        // Cancellation is checked after each chunk, so it takes effect within one chunk.
        if (is_cancelled(cancel)) stop(std::string(kImportCancelled));
    }

    // The child is reaped whether it ended on its own or was killed. If waiting itself fails, the
    // part file is removed and the writer is dropped unfinished.
    auto exit = child->wait();
    output.reset();
    if (!exit) {
        remove_quietly(part_path);
        return fail(exit.error());
    }
    // Joined after the child has exited, so its stderr is complete.
    Lines lines = lines_or_empty(join_lines_thread(std::move(error_lines)));
    // finish runs even after a loop error so the file gets closed. Its error only counts when
    // nothing earlier failed.
    Status finished = writer.finish();

    if (auto error = snapshot_error(std::move(loop_error), *exit, lines, finished)) {
        remove_quietly(part_path);
        // The cancellation text is returned bare so callers can compare it; every other error gets
        // the "database left untouched" prefix.
        if (*error == kImportCancelled) return fail(std::move(*error));
        return fail(fmt::format("Snapshot failed, database left untouched:\n{}", *error));
    }

    fs::rename(part_path, final_path, ec);
    if (ec) return fail(error_text(ec));
    // A forced event reports the final count even when the last update was throttled.
    tracker.update(bytes, true);

    uint64_t gz_size = fs::file_size(final_path, ec);
    // If the size cannot be read, the log line shows 0 B.
    if (ec) gz_size = 0;
    log_info(ctx, progress_text::snapshot_saved(final_path.string(), bytes, gz_size));
    prune_snapshots(target, ctx);
    return {};
}

}  // namespace tw
