// The console's ~/.dorvadminrc over any file contents: each line that the
// file has is read back whole, with every byte but its line feed, and a
// line the file lacks is none. Then the two paths drawn from the input are
// written and read back the same, unless one holds a line break, when the
// file stays as it was.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_support.h"
#include "tool_paths.h"

namespace {

using fuzz::require;

// The file's lines: ended by a line feed, or by the end of a file that does
// not end with one.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t line_feed = text.find('\n', at);
        if (line_feed == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, line_feed - at));
        at = line_feed + 1;
    }
    return lines;
}

std::optional<std::string> line(const std::vector<std::string> &lines, size_t number) {
    if (number >= lines.size()) {
        return std::nullopt;
    }
    return lines[number];
}

const std::string &rc_file() {
    static const std::string file = [] {
        const std::string &home = fuzz::scratch_dir();
        require(setenv("HOME", home.c_str(), 1) == 0, "HOME can be set");
        return home + "/.dorvadminrc";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &file = rc_file();
    FuzzedDataProvider input(data, size);
    std::string apxs = input.ConsumeRandomLengthString(256);
    std::string apachectl = input.ConsumeRandomLengthString(256);
    std::string text = input.ConsumeRemainingBytesAsString();

    fuzz::write_file(file, text.data(), text.size(), 0600);
    std::vector<std::string> lines = lines_of(text);
    require(read_rc_line(kApxsPathLine) == line(lines, 0), "line 1 is read whole");
    require(read_rc_line(kApachectlPathLine) == line(lines, 1), "line 2 is read whole");

    RcWriteResult written = write_rc_file(apxs, apachectl);
    if (apxs.find('\n') != std::string::npos || apachectl.find('\n') != std::string::npos) {
        require(written == RcWriteResult::kLineBreakInPath, "a path with a line break is refused");
        require(fuzz::read_file(file) == text, "a refused write leaves the file as it was");
        return 0;
    }
    require(written == RcWriteResult::kWritten, "the paths are written");
    require(read_rc_line(kApxsPathLine) == apxs, "the apxs path reads back the same");
    require(read_rc_line(kApachectlPathLine) == apachectl,
            "the apachectl path reads back the same");
    return 0;
}
