// Which code the scans run: the AVX2 vector code where the processor has it,
// else the portable byte-wise code. Chosen once when the module loads.
#ifndef VREL_SCAN_PATH_H
#define VREL_SCAN_PATH_H

// The vector code is built on x86 only; elsewhere every scan is scalar.
#if defined(__x86_64__) || defined(__i386__)
#define VREL_VECTOR_CODE 1
#endif

namespace vrel {

enum class ScanPath { scalar, avx2 };

namespace detail {
extern ScanPath chosen_path;
}

// Inline: every scan asks, most of them on texts of a few bytes.
inline ScanPath scan_path() {
    return detail::chosen_path;
}

// Chooses the path; avx2 falls back to scalar on a processor without it.
// Returns the path now in use. The tests and benchmarks run both.
ScanPath use_scan_path(ScanPath wanted);

}  // namespace vrel

#endif
