// Both decoders, and the decoder of measured texts with the length it
// returns, on both scan paths against the literal transcription of their
// single pass: the whole buffer must end the same, leftovers after the NUL
// included. Each decoder works on a copy at the end of an allocation of its
// own, so that a read past the NUL is caught.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "decode.h"
#include "measured.h"
#include "reference_checks.h"
#include "scan_path.h"

namespace {

// The body and its NUL, alone in their allocation.
class PlacedBody {
   public:
    explicit PlacedBody(const std::string &body)
        : size_(body.size()), bytes_(new char[body.size() + 1]) {
        memcpy(bytes_.get(), body.c_str(), size_ + 1);
    }
    char *get() const { return bytes_.get(); }
    std::string whole() const { return std::string(bytes_.get(), size_ + 1); }

   private:
    size_t size_;
    std::unique_ptr<char[]> bytes_;
};

void same(const std::string &fast, const std::string &slow, const char *decoder) {
    if (fast != slow) {
        fprintf(stderr, "%s: the buffers differ\n", decoder);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    vrel::use_scan_path(data[0] & 1 ? vrel::ScanPath::avx2 : vrel::ScanPath::scalar);
    const std::string body(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::string slow = body;
    reference::urldecode_post(slow.data(), static_cast<int>(body.size()));
    const std::string expected(slow.c_str(), body.size() + 1);

    PlacedBody fast(body);
    urldecode_post(fast.get(), static_cast<int>(body.size()));
    same(fast.whole(), expected, "urldecode_post");

    PlacedBody measured(body);
    const size_t length = vrel::decode(measured.get(), body.size());
    same(measured.whole(), expected, "decode");
    if (length != strlen(slow.c_str())) {
        fprintf(stderr, "decode: length %zu, decoded text %zu\n", length, strlen(slow.c_str()));
        abort();
    }

    slow = body;
    reference::urldecode(slow.data());
    PlacedBody text(body);
    urldecode(text.get());
    same(text.whole(), std::string(slow.c_str(), body.size() + 1), "urldecode");
    return 0;
}
