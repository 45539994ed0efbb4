#include "import/gzip_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace tw {

struct GzipDecoder::Stream {
    z_stream z{};
};

GzipDecoder::GzipDecoder(std::unique_ptr<ByteReader> source)
    : source_(std::move(source)), stream_(std::make_unique<Stream>()), input_(kInputBufferSize) {
    // 16 + 15: a gzip wrapper only, so zlib checks each member's header and trailer itself.
    if (inflateInit2(&stream_->z, 16 + MAX_WBITS) != Z_OK) std::abort();
}

GzipDecoder::~GzipDecoder() { inflateEnd(&stream_->z); }

Result<size_t> GzipDecoder::read(std::span<char> dst) {
    if (finished_ || dst.empty()) return size_t{0};
    z_stream& z = stream_->z;
    size_t want = std::min<size_t>(dst.size(), UINT_MAX);
    z.next_out = reinterpret_cast<Bytef*>(dst.data());
    z.avail_out = static_cast<uInt>(want);
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            // Hand out what we have before blocking on more input.
            if (z.avail_out < want) break;
            size_t n = TRY(source_->read(input_));
            if (n == 0) {
                if (at_member_end_) {
                    finished_ = true;
                    break;
                }
                return fail("unexpected end of file");
            }
            z.next_in = reinterpret_cast<Bytef*>(input_.data());
            z.avail_in = static_cast<uInt>(n);
        }
        at_member_end_ = false;
        int rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // A further member may follow; the end of input right here ends the body.
            at_member_end_ = true;
            inflateReset(&z);
            continue;
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0) continue;
        if (rc != Z_OK) return fail(z.msg ? z.msg : zError(rc));
    }
    return want - z.avail_out;
}

}  // namespace tw
