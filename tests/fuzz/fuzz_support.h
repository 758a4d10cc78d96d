// What the fuzz targets share: stopping with a finding when a property does
// not hold, a private scratch directory, and whole files in it.
#ifndef VELDGARD_FUZZ_SUPPORT_H
#define VELDGARD_FUZZ_SUPPORT_H

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace fuzz {

// Names the property on standard error and aborts, so that libFuzzer keeps
// the input as a finding.
void require(bool holds, const char *property);

// A directory of this process's own, made on first use and removed at exit.
const std::string &scratch_dir();

// Puts a new file of the given mode holding data at file, in place of any
// old one.
void write_file(const std::string &file, const void *data, size_t size, mode_t mode);

// The whole file; empty when it cannot be read.
std::string read_file(const std::string &file);

}  // namespace fuzz

#endif
