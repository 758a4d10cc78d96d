// The stand-in server's reading of a request, its path normalisation, and
// the module's inspection of what it read, under settings drawn from the
// input's tail. The reader answers with a known status or gives a record
// the hooks may rely on; the path functions never leave a dot segment; the
// inspection stops a request with 403, one log line and a bounded page, or
// lets it pass without a line, and no captured body stays on disk.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include "buff_io.h"
#include "connection.h"
#include "error_log.h"
#include "event_log.h"
#include "fuzz_support.h"
#include "httpd.h"
#include "inspection.h"
#include "block_page.h"
#include "request_reader.h"
#include "request_state.h"
#include "settings.h"
#include "settings_record.h"
#include "uri.h"

namespace {

using fuzz::require;
using vs = vrel_settings;

// The fields that hold a length limit or a count; every other integer
// field but the module switch and the list counts is a switch.
int vs::*const kLimits[] = {&vs::max_size_url, &vs::max_size_get,   &vs::max_size_post,
                            &vs::max_size_key, &vs::max_size_value, &vs::nop_number};

// Candidate entries for the word list. Each one is taken or left by one boolean of the input, so
// any subset can be chosen.
const char *const kWords[] = {"/bin/sh", "cmd.exe", "/etc/passwd", "select", "<script", "%", "a"};
// Candidate entries for the method list. "get" differs from "GET" only in case.
const char *const kMethods[] = {"GET", "HEAD", "POST", "PUT", "OPTIONS", "get"};

// Compares pointers to members, so a field counts as a limit only when it is one of the six in
// kLimits.
bool is_limit(int vs::*field) {
    for (int vs::*limit : kLimits) {
        if (limit == field) {
            return true;
        }
    }
    return false;
}

// Sets count to the number of choices taken, one boolean each, and fills entries in the order of
// choices. entries needs room for N pointers, since every choice can be taken.
template <size_t N>
void choose_entries(FuzzedDataProvider &input, const char *const (&choices)[N], char **entries,
                    int &count) {
    count = 0;
    for (const char *choice : choices) {
        if (input.ConsumeBool()) {
            entries[count++] = const_cast<char *>(choice);
        }
    }
}

void choose_settings(FuzzedDataProvider &input) {
    // Starts from a value-initialised record, so fields outside kSettingsFields and list slots
    // past the chosen counts are zero or null.
    vrel_conf = vrel_settings{};
    // The module switch is forced on and skipped in the loop below, so every run inspects the
    // request.
    vrel_conf.enabled = 1;
    for (const SettingsField &f : kSettingsFields) {
        if (is_limit(f.field)) {
            // Limits range from -1 through 1100, so negative, zero and ordinary lengths all occur.
            vrel_conf.*f.field = input.ConsumeIntegralInRange(-1, 1100);
        } else if (f.field != &vs::enabled && f.field != &vs::word_count &&
                   f.field != &vs::method_count) {
            // Switches get 0 or 1. The two list counts are skipped here because choose_entries
            // sets them together with their lists.
            vrel_conf.*f.field = input.ConsumeBool() ? 1 : 0;
        }
    }
    choose_entries(input, kWords, vrel_conf.words, vrel_conf.word_count);
    choose_entries(input, kMethods, vrel_conf.methods, vrel_conf.method_count);
}

// The process's one connection input, rewritten for each request.
int connection_input() {
    // Created once per process. Later requests reuse the same descriptor, which
    // set_connection_input empties and refills.
    static const int fd = memfd_create("veldgard-fuzz-request", MFD_CLOEXEC);
    require(fd >= 0, "a memory file for the connection");
    return fd;
}

void set_connection_input(const std::string &bytes) {
    int fd = connection_input();
    // Truncating first drops a longer earlier input, so no old bytes follow the new request.
    require(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0, "the input can be emptied");
    require(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
            "the input can be written");
    // Rewinds so the request reader starts at byte 0, not at the end where the write left off.
    require(lseek(fd, 0, SEEK_SET) == 0, "the input can be rewound");
}

bool is_token(const char *text) {
    static const char separators[] = "()<>@,;:\\\"/[]?={} \t";
    // An empty name or method is not a token.
    if (*text == '\0') {
        return false;
    }
    for (const char *c = text; *c != '\0'; ++c) {
        unsigned char u = static_cast<unsigned char>(*c);
        // Bytes up to 32 are controls or space, and bytes from 127 up are DEL or outside ASCII.
        // The loop stops before NUL, so strchr never matches the separators' terminator.
        if (u <= 32 || u >= 127 || std::strchr(separators, u) != nullptr) {
            return false;
        }
    }
    return true;
}

// "HTTP/" and two numbers, the first 1; the reader takes each number as
// sscanf's %u does, leading zeros and all.
bool is_http_1(const char *protocol) {
    if (std::strncmp(protocol, "HTTP/", 5) != 0) {
        return false;
    }
    const char *c = protocol + 5;
    // Leading zeros of the major number are skipped, so "HTTP/001.1" passes, just as %u reads 1.
    while (*c == '0') {
        ++c;
    }
    // After the zeros the major must be exactly 1, followed by '.' and at least one digit.
    // "HTTP/10.1" fails at the '0' after the 1, and "HTTP/1." fails for want of a digit.
    if (*c++ != '1' || *c++ != '.' || !std::isdigit(static_cast<unsigned char>(*c))) {
        return false;
    }
    while (std::isdigit(static_cast<unsigned char>(*c))) {
        ++c;
    }
    // Anything after the minor digits, such as a trailing space, rejects the protocol.
    return *c == '\0';
}

bool has_dot_segment(const std::string &path) {
    // Walks the segments between slashes. For "/a/../b" they are "", "a" and "..", and the third
    // returns true.
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        std::string segment =
            path.substr(start, slash == std::string::npos ? slash : slash - start);
        if (segment == "." || segment == "..") {
            return true;
        }
        if (slash == std::string::npos) {
            return false;
        }
        start = slash + 1;
    }
}

// Assumes c is a hex digit; letters of either case map to 10 through 15.
int hex_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c))
               ? c - '0'
               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// The decoding of a path that holds only good escapes of neither '/' nor NUL.
std::string plainly_decoded(const std::string &path) {
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%') {
            // Each escape gives one byte from its two digits, so "%41" yields 4*16+1 = 65. i+1 and
            // i+2 are in range only under the stated precondition.
            decoded += static_cast<char>(hex_digit(path[i + 1]) * 16 + hex_digit(path[i + 2]));
            i += 2;
        } else {
            decoded += path[i];
        }
    }
    return decoded;
}

void check_path_functions(const std::string &text) {
    // Works on copies of the whole remaining input, not on a parsed target, so the path functions
    // see arbitrary bytes.
    std::string path = text;
    int status = httpd::unescape_path(path);
    require(status == 0 || status == HTTP_BAD_REQUEST || status == HTTP_NOT_FOUND,
            "decoding answers 0, 400 or 404");
    require(path.size() <= text.size(), "decoding never lengthens a path");
    if (status == 0) {
        // Only a 0 answer is compared, because plainly_decoded needs every '%' to be followed by
        // two hex digits.
        require(path == plainly_decoded(text), "a good path decodes escape by escape");
    }
    std::string normal = text;
    httpd::remove_dot_segments(normal);
    require(normal.size() <= text.size(), "normalising never lengthens a path");
    require(!has_dot_segment(normal), "no dot segment is left");
    std::string again = normal;
    // The normaliser's own output must be a fixed point.
    httpd::remove_dot_segments(again);
    require(again == normal, "normalising twice changes nothing more");
}

int count_entry(void *count, const char *, const char *) {
    // Returns 1 so that ap_table_do goes on to the next entry; the total then counts every field.
    ++*static_cast<int *>(count);
    return 1;
}

// Called by ap_table_do for each header entry. Returning 1 keeps the walk going over all entries.
int check_header(void *, const char *name, const char *value) {
    require(is_token(name), "a header's name is a token");
    size_t length = std::strlen(value);
    require(std::strchr(value, '\n') == nullptr, "a header's value holds no line feed");
    require(length == 0 || (value[0] != ' ' && value[0] != '\t'),
            "a header's value begins with no blank");
    require(length == 0 || value[length - 1] != '\t', "a header's value ends with no tab");
    // A trailing space is allowed only after a comma, as in "a, ", where a repeat with an empty
    // value was joined to an earlier one.
    require(length == 0 || value[length - 1] != ' ' || (length >= 2 && value[length - 2] == ','),
            "a header's value ends with a blank only where an empty repeat was joined to it");
    return 1;
}

void check_read_request(request_rec *r) {
    require(is_token(r->method), "the method is a token");
    require(r->uri != nullptr && r->uri[0] == '/', "the path begins with '/'");
    require(!has_dot_segment(r->uri), "the path has no dot segment");
    require(is_http_1(r->protocol), "the protocol is HTTP/1.x");
    // Apache encodes the version as major*1000+minor, so HTTP/1.0 is 1000 and HTTP/1.1 is 1001.
    require(r->proto_num >= 1000 && r->proto_num <= 1999, "the protocol number is 1.x");
    require(std::strchr(r->the_request, '\n') == nullptr, "the request line holds no line feed");
    // From 1001 on, that is HTTP/1.1 and later minors, a host name must have been set.
    require(r->proto_num < 1001 || r->hostname != nullptr, "an HTTP/1.1 request names its host");
    require(r->hostname == nullptr || (std::strpbrk(r->hostname, "/\\") == nullptr &&
                                       std::strstr(r->hostname, "..") == nullptr),
            "the host name holds no slash, backslash or \"..\"");
    ap_table_do(check_header, nullptr, r->headers_in, nullptr);
    int fields = 0;
    ap_table_do(count_entry, &fields, r->headers_in, nullptr);
    require(fields <= 100, "at most 100 header fields");
    const array_header *entries = ap_table_elts(r->headers_in);
    const auto *entry = reinterpret_cast<const table_entry *>(entries->elts);
    // Strict order under strcasecmp proves two things: the entries are sorted, and no name appears
    // twice in any mix of case.
    for (int i = 1; i < entries->nelts; ++i) {
        require(strcasecmp(entry[i - 1].key, entry[i].key) < 0,
                "the headers stand sorted by name, each name once");
    }
    require(ap_table_get(r->headers_in, "Content-Length") == nullptr ||
                ap_table_get(r->headers_in, "Transfer-Encoding") == nullptr,
            "no length beside a transfer coding");
}

bool is_known_reason(const std::string &text) {
    for (const char *reason : vrel_errors) {
        if (text == reason) {
            return true;
        }
    }
    return false;
}

// The log holds nothing, or exactly one line "[date] <reason> from <client>".
void check_log(int status, const std::string &log_file) {
    std::string log = fuzz::read_file(log_file);
    if (status != HTTP_FORBIDDEN) {
        require(log.empty(), "a request that goes on leaves no log line");
        return;
    }
    // Non-empty, with its only line feed at the end, means exactly one whole line.
    require(!log.empty() && log.find('\n') == log.size() - 1, "a stop leaves one whole line");
    size_t close = log.find("] ");
    // The client text matches the remote_ip that make_request sets. rfind finds the occurrence
    // that ends the line.
    size_t from = log.rfind(" from 127.0.0.1\n");
    require(
        log[0] == '[' && close != std::string::npos && from != std::string::npos && from > close,
        "the line is \"[date] reason from client\"");
    require(is_known_reason(log.substr(close + 2, from - close - 2)), "the line names a reason");
}

void check_inspection(request_rec *r, const std::string &log_file) {
    // Copies are taken before the hook runs, so any change it makes to these strings can be
    // detected.
    std::string uri = r->uri;
    std::string target = r->unparsed_uri;
    // The pointer itself is kept as well, so repointing args at equal text still fails.
    const char *args_before = r->args;
    std::string args = r->args == nullptr ? "" : r->args;
    int status = vrel_check_request(r);
    require(status == OK || status == 1 || status == HTTP_FORBIDDEN,
            "the hook answers 0, 1 or 403");
    require(uri == r->uri, "the hook leaves the path as it was");
    require(target == r->unparsed_uri, "the hook leaves the target as the client sent it");
    require(r->args == args_before && (r->args == nullptr || args == r->args),
            "the hook leaves the query string as the client sent it");
    check_log(status, log_file);
    auto &pages = httpd::state_of(r).custom_responses;
    if (status != HTTP_FORBIDDEN) {
        require(pages.empty(), "a request that goes on gets no block page");
        return;
    }
    require(pages.size() == 1 && pages.count(HTTP_FORBIDDEN) == 1, "a stop sets the 403 page");
    const std::string &page = pages[HTTP_FORBIDDEN];
    require(page.size() <= 1023 && page.compare(0, 7, "<HTML>\n") == 0,
            "the page is whole and at most 1023 bytes");
}

struct Site {
    server_rec server{};
    std::string log_file;
    std::string tmp_dir;
};

Site &site() {
    // Built once per process. The log path and the body directory are then shared by every run.
    static Site made = [] {
        Site s;
        s.server.server_hostname = const_cast<char *>("localhost");
        s.server.port = 8080;
        s.server.timeout = 5;
        const std::string &dir = fuzz::scratch_dir();
        // Copies at most one byte less than the size of the global path, so its last byte is never
        // written.
        std::strncpy(path, dir.c_str(), sizeof path - 1);
        s.log_file = dir + "/vrel.log";
        s.tmp_dir = dir + "/tmp";
        // mkdir must succeed, which holds because this runs only on the first call.
        require(mkdir(s.tmp_dir.c_str(), 0700) == 0, "the body directory can be made");
        // Error-log output goes to /dev/null, apart from the module log that check_log reads.
        httpd::set_error_log(open("/dev/null", O_WRONLY | O_CLOEXEC));
        return s;
    }();
    return made;
}

request_rec *make_request(pool *p, server_rec *server) {
    // The connection lives in the request's pool and goes with it at ap_destroy_pool.
    auto *conn = static_cast<conn_rec *>(ap_pcalloc(p, sizeof(conn_rec)));
    conn->pool = p;
    conn->server = server;
    // Every request reads from the one memory file, which set_connection_input must already have
    // filled and rewound.
    conn->client = httpd::buff_create(p, connection_input(), server->timeout);
    conn->remote_ip = ap_pstrdup(p, "127.0.0.1");
    conn->local_ip = ap_pstrdup(p, "127.0.0.1");
    return httpd::make_request(conn);
}

bool directory_is_empty(const std::string &dir) {
    DIR *d = opendir(dir.c_str());
    require(d != nullptr, "the body directory can be listed");
    bool empty = true;
    while (dirent *entry = readdir(d)) {
        // Any entry other than "." and ".." makes the directory non-empty.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
        }
    }
    closedir(d);
    return empty;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Site &s = site();
    FuzzedDataProvider input(data, size);
    // Settings are drawn before the rest is taken, since nothing is left after
    // ConsumeRemainingBytesAsString.
    choose_settings(input);
    std::string bytes = input.ConsumeRemainingBytesAsString();
    check_path_functions(bytes);
    set_connection_input(bytes);
    // The log is emptied before each request, so check_log sees only this request's line.
    fuzz::write_file(s.log_file, "", 0, 0644);

    // Each request gets a fresh pool, destroyed below before the body directory is checked.
    pool *p = ap_make_sub_pool(nullptr);
    request_rec *r = make_request(p, &s.server);
    int status = httpd::read_request(r);
    const int known[] = {OK,
                         httpd::no_request,
                         HTTP_BAD_REQUEST,
                         HTTP_NOT_FOUND,
                         HTTP_REQUEST_TIME_OUT,
                         HTTP_REQUEST_URI_TOO_LARGE,
                         HTTP_VERSION_NOT_SUPPORTED};
    require(std::find(std::begin(known), std::end(known), status) != std::end(known),
            "the reader answers a known status");
    // Only a request read with OK has its record checked and inspected. Any other known answer
    // ends the run.
    if (status == OK) {
        check_read_request(r);
        check_inspection(r, s.log_file);
    }
    ap_destroy_pool(p);
    // Checked after ap_destroy_pool, so a body file that outlives the request's pool fails the
    // run.
    require(directory_is_empty(s.tmp_dir), "no captured body stays on disk");
    return 0;
}
