// Downloads one object through the S3 client to a file, streaming, and prints the wall
// time in seconds and the peak resident memory in KiB:  "seconds=S rss_kib=K bytes=N".
// Usage: s3_download_bench BUCKET KEY DEST   (endpoint from AWS_ENDPOINT_URL_S3, keys S3RVER)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "aws/s3_client.h"
#include "s3/error_text.h"
#include "s3/sdk_config.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BUCKET KEY DEST\n", argv[0]);
        return 2;
    }
    tw::AwsProfile profile;
    profile.id = "bench";
    profile.mode = tw::AwsProfileMode::Keys;
    profile.region = "us-east-1";
    profile.access_key_id = "S3RVER";
    profile.secret_access_key = "S3RVER";
    auto start = std::chrono::steady_clock::now();
    tw::aws::S3Client client(tw::build_sdk_config(profile));
    int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return std::perror(argv[3]), 1;
    uint64_t bytes = 0;
    bool write_failed = false;
    auto end = client.get_object_streaming(
        argv[1], argv[2], [](const tw::aws::ObjectHeaders&) { return true; },
        [&](std::string_view chunk) {
            while (!chunk.empty()) {
                ssize_t n = write(fd, chunk.data(), chunk.size());
                if (n <= 0) return write_failed = true, false;
                chunk.remove_prefix(static_cast<size_t>(n));
                bytes += static_cast<uint64_t>(n);
            }
            return true;
        });
    close(fd);
    if (!end || write_failed) {
        std::fprintf(stderr, "download failed: %s\n", end ? "write error" : tw::aws_error_text(end.error()).c_str());
        return 1;
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("seconds=%.3f rss_kib=%ld bytes=%llu\n", secs, ru.ru_maxrss, static_cast<unsigned long long>(bytes));
    return 0;
}
