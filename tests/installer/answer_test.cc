// The installer's reading rule and the quoting of typed values for the shell.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "answer.h"
#include "shell.h"
#include "shell_quote.h"

namespace {

// Closes a stream from fopen or fmemopen with fclose when the pointer goes. unique_ptr does not
// call the deleter for a null stream.
struct file_closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Closes a popen stream with pclose, which also waits for the shell to exit.
struct pipe_closer {
    void operator()(std::FILE *pipe) const { pclose(pipe); }
};
using pipe_ptr = std::unique_ptr<std::FILE, pipe_closer>;

// Every answer that input yields, up to and including the first one at end
// of input (shown as "<end>").
std::vector<std::string> answers_of(std::string input) {
    // fmemopen refuses an empty buffer.
    file_ptr in(input.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(input.data(), input.size(), "r"));
    std::vector<std::string> answers;
    // Reads until the first answer marked end of input. An answer that ends at end of input with
    // text is listed, and only the following read gives "<end>".
    for (;;) {
        installer::answer reply = installer::read_answer(in.get());
        if (reply.end_of_input) {
            answers.push_back("<end>");
            return answers;
        }
        answers.push_back(reply.text);
    }
}

// One read takes at most 1023 bytes. With 1022 'a' and a line feed, both fit. With a1022+"bcd\n",
// the first read stops after 'b' and the next gives "cd".
TEST(ReadAnswer, TakesOneReadOfALineLessOnlyItsLineFeed) {
    const std::string a1022(1022, 'a');
    const struct {
        const char *name;
        std::string input;
        std::vector<std::string> answers;
    } cases[] = {
        {"line", "nobody\n", {"nobody", "<end>"}},
        {"empty line", "\n", {"", "<end>"}},
        {"two lines", "/usr/bin/apxs\nwww\n", {"/usr/bin/apxs", "www", "<end>"}},
        {"no line feed at end of input", "nobody", {"nobody", "<end>"}},
        {"a line feed, then no line feed", "www\n/opt/apxs", {"www", "/opt/apxs", "<end>"}},
        {"a carriage return is part of the answer", "www\r\n", {"www\r", "<end>"}},
        {"nothing", "", {"<end>"}},
        {"1022 bytes fit with the line feed", a1022 + "\n", {a1022, "<end>"}},
        {"1023 bytes: the line feed is the next answer", a1022 + "b\n", {a1022 + "b", "", "<end>"}},
        {"1025 bytes: the rest is the next answer", a1022 + "bcd\n", {a1022 + "b", "cd", "<end>"}},
        {"1023 bytes at end of input", a1022 + "b", {a1022 + "b", "<end>"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(answers_of(c.input), c.answers) << c.name;
    }
}

// What the shell makes of value as one word, read back through printf.
std::string through_shell(const std::string &value) {
    // The value is printf's argument, not its format, so backslashes and '%' in it are printed as
    // they are.
    std::string command = "printf '%s' " + veldgard::shell_quote(value);
    // popen hands the command to /bin/sh, so the quoting is tested against a real shell.
    pipe_ptr shell(popen(command.c_str(), "r"));
    std::string output;
    char chunk[256];
    std::size_t length;
    while ((length = std::fread(chunk, 1, sizeof chunk, shell.get())) > 0) {
        output.append(chunk, length);
    }
    return output;
}

TEST(ShellQuote, PlainValuesStayAsTyped) {
    for (const char *value :
         {"nobody", "www-data", "/usr/local/apache/bin/apxs", "a_b.c@d:e,f+g=h%"}) {
        EXPECT_EQ(veldgard::shell_quote(value), value) << value;
    }
}

// Includes "" and "-n": an empty value must still be one word, and a leading dash must reach
// printf as data.
TEST(ShellQuote, EveryValueReachesTheCommandAsOneWord) {
    for (const char *value :
         {"x; touch /tmp/vrel-quote-test", "$(id)", "`id`", "a b", "it's", "'", "a|b&c>d<e", "*",
          "~root", "line\nbreak", "back\\slash", "\"q\"", "-n", ""}) {
        EXPECT_EQ(through_shell(value), value) << value;
    }
}

TEST(CommandWith, PutsTheQuotedValueInPlaceOfTheMark) {
    // The mark is replaced by the quoted value. A value with a space goes in single quotes, and a
    // command with no mark is left as it is.
    EXPECT_EQ(installer::command_with("chown %s /etc/vrel", "nobody"), "chown nobody /etc/vrel");
    EXPECT_EQ(installer::command_with("%s -n vrel -a -i bin/mod_vrel.so", "/opt/a b/apxs"),
              "'/opt/a b/apxs' -n vrel -a -i bin/mod_vrel.so");
    EXPECT_EQ(installer::command_with("mkdir -p /etc/vrel", "nobody"), "mkdir -p /etc/vrel");
}

}  // namespace
