// Both decoders, and the decoder of measured texts with the length it
// returns, on both scan paths against the literal transcription of their
// single pass: the whole buffer must end the same, leftovers after the NUL
// included.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decode.h"
#include "measured.h"
#include "reference_checks.h"
#include "scan_path.h"

namespace {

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

    std::string fast = body;
    std::string slow = body;
    urldecode_post(fast.data(), static_cast<int>(body.size()));
    reference::urldecode_post(slow.data(), static_cast<int>(body.size()));
    same(fast, slow, "urldecode_post");

    std::string measured = body;
    const size_t length = vrel::decode(measured.data(), body.size());
    same(measured, slow, "decode");
    if (length != strlen(slow.c_str())) {
        fprintf(stderr, "decode: length %zu, decoded text %zu\n", length, strlen(slow.c_str()));
        abort();
    }

    fast = body;
    slow = body;
    urldecode(fast.data());
    reference::urldecode(slow.data());
    same(fast, slow, "urldecode");
    return 0;
}
