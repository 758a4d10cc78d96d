// The installer's questions: one answer per line of standard input, each
// with a default and a check.
#ifndef VELDGARD_INSTALLER_ANSWER_H
#define VELDGARD_INSTALLER_ANSWER_H

#include <cstdio>
#include <optional>
#include <string>

namespace installer {

// One answer: a single read of at most 1023 bytes of a line, less its line
// feed. An answer that ends at end of input keeps all it holds; a longer line
// goes on as the following answer. Empty at end of input.
struct answer {
    std::string text;
    bool end_of_input = false;
};

answer read_answer(std::FILE *in);

struct question {
    const char *prompt;    // shown before each read, no line feed
    const char *fallback;  // taken for an empty answer
    bool (*accepts)(const std::string &value);
    const char *refusal;            // shown before the question comes again
    const char *end_of_input_stop;  // to standard error when the input has
                                    // ended and the default is refused; %s
                                    // is the default
};

// Asks until an answer passes the check. Empty when the input has ended and
// the default does not pass: no further answer can come.
std::optional<std::string> ask(const question &q, std::FILE *in, std::FILE *out);

}  // namespace installer

#endif
