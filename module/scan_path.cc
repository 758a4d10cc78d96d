#include "scan_path.h"

namespace vrel {

namespace {

bool processor_has_avx2() {
#ifdef VREL_VECTOR_CODE
    // Called while the module's statics are built, so the processor's
    // description may not be read yet.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

ScanPath detail::chosen_path = processor_has_avx2() ? ScanPath::avx2 : ScanPath::scalar;

ScanPath use_scan_path(ScanPath wanted) {
    detail::chosen_path =
        wanted == ScanPath::avx2 && !processor_has_avx2() ? ScanPath::scalar : wanted;
    return detail::chosen_path;
}

}  // namespace vrel
