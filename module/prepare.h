// The tables that the checks and decoders derive from the junk table, the
// locale's character classes and the forbidden words. They are built when
// first used and again at every init, after the settings are read, so that
// no request builds or allocates anything.
#ifndef VREL_PREPARE_H
#define VREL_PREPARE_H

namespace vrel {

void prepare_checks();
void prepare_decoding();

inline void prepare_scans() {
    prepare_checks();
    prepare_decoding();
}

}  // namespace vrel

#endif
