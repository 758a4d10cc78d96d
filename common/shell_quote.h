// Values that go into command lines for /bin/sh.
#ifndef VELDGARD_SHELL_QUOTE_H
#define VELDGARD_SHELL_QUOTE_H

#include <string>

namespace veldgard {

// value as one shell word: unchanged when it holds only characters that the
// shell takes literally, otherwise in single quotes, so that blanks, quotes
// and $(...) in it are only text.
std::string shell_quote(const std::string &value);

}  // namespace veldgard

#endif
