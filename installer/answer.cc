/*
 * Answers are read one fgets line at a time; ask prompts, puts the default in place of an empty
 * answer, and asks again until the check passes.
 */
#include "answer.h"

#include <cstring>

namespace installer {

answer read_answer(std::FILE *in) {
    char buffer[1024] = {};
    if (std::fgets(buffer, sizeof buffer, in) == nullptr) {
        return {"", true};
    }
    std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
    }
    return {buffer, false};
}

std::optional<std::string> ask(const question &q, std::FILE *in, std::FILE *out) {
    for (;;) {
        std::fputs(q.prompt, out);
        std::fflush(out);
        answer reply = read_answer(in);
        std::string value = reply.text.empty() ? q.fallback : reply.text;
        if (q.accepts(value)) {
            return value;
        }
        // This is tested after the check, so a last line without a line feed, or the default at
        // end of input, is still taken.
        if (reply.end_of_input) {
            std::fflush(out);
            std::fprintf(stderr, q.end_of_input_stop, q.fallback);
            return std::nullopt;
        }
        std::fputs(q.refusal, out);
    }
}

}  // namespace installer
