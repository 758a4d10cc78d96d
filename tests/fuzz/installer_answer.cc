// The installer's answer reader and its questions over any standard input.
// Each answer is one read of a line, at most 1023 bytes, less only a
// trailing line feed; a question takes the first answer (or, for an empty
// one, its default) that passes its check, and gives up only when the
// input has ended and the default is refused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answer.h"
#include "fuzz_support.h"

namespace {

using fuzz::require;

constexpr size_t kLongestRead = 1023;

// The answers that input gives, as the reading rule says, up to the end.
std::vector<std::string> expected_answers(const std::string &input) {
    std::vector<std::string> answers;
    for (size_t at = 0; at < input.size();) {
        size_t line_feed = input.find('\n', at);
        size_t length = line_feed == std::string::npos ? input.size() - at : line_feed - at + 1;
        length = std::min(length, kLongestRead);
        std::string answer = input.substr(at, length);
        if (!answer.empty() && answer.back() == '\n') {
            answer.pop_back();
        }
        answers.push_back(answer);
        at += length;
    }
    return answers;
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fmemopen refuses an empty buffer.
File open_input(std::string &input) {
    return File(input.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(input.data(), input.size(), "r"));
}

void check_answers(std::string input) {
    File in = open_input(input);
    require(in != nullptr, "the input can be opened");
    std::vector<std::string> read;
    for (;;) {
        installer::answer reply = installer::read_answer(in.get());
        require(reply.text.size() <= kLongestRead, "an answer holds at most 1023 bytes");
        require(reply.text.find('\n') == std::string::npos, "an answer holds no line feed");
        if (reply.end_of_input) {
            require(reply.text.empty(), "the end of input gives an empty answer");
            break;
        }
        require(read.size() <= input.size(), "the input ends");
        read.push_back(reply.text);
    }
    // A NUL byte ends a C string, so the reading of such input is left open.
    if (input.find('\0') == std::string::npos) {
        require(read == expected_answers(input), "each answer is its line less the line feed");
    }
}

// The question's check: a value passes when its length is a multiple of
// the input's first byte (plus one), so some answers pass and some do not.
size_t divisor = 1;
bool accepts(const std::string &value) {
    return value.size() % divisor == 0;
}

void check_question(std::string input) {
    if (input.find('\0') != std::string::npos) {
        return;
    }
    divisor = input.empty() ? 1 : static_cast<unsigned char>(input[0]) % 8 + 1;
    const char *fallback = "nobody";
    installer::question q = {"User: ", fallback, accepts, "Unknown user\n", ""};
    std::optional<std::string> expected;
    for (const std::string &answer : expected_answers(input)) {
        std::string value = answer.empty() ? fallback : answer;
        if (accepts(value)) {
            expected = value;
            break;
        }
    }
    if (!expected && accepts(fallback)) {
        expected = fallback;
    }
    File in = open_input(input);
    static File out(std::fopen("/dev/null", "w"));
    require(in != nullptr && out != nullptr, "the streams can be opened");
    require(installer::ask(q, in.get(), out.get()) == expected,
            "a question takes the first answer that passes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    check_answers(input);
    check_question(input);
    return 0;
}
