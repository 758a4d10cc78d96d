// Random streams of pipelined requests, each sent on one connection to a
// site with the module off and then with it on. What the handlers receive
// and the answers, in their order, are the same both ways, but for the
// requests that the module stops and those whose body the server refuses to
// set up. VELDGARD_STREAMS and VELDGARD_STREAM_SEED choose how many streams
// and which; a difference prints the stream and a shorter one that still
// shows it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "filter_site.h"
#include "http_test.h"

namespace filter_test {
namespace {

// A stop for each place a request can carry what the module looks for: a
// forbidden word in a header, the URI, the query or the body, a traversal
// in the query, a method outside the list. A body of 100,000 bytes passes
// the length limit, and no clean text holds a '.', a '_' or a '%'.
const char stream_conf[] = R"(<CHECK ForbiddenWords>
Enabled 1
CheckUri 1
CheckHeaders 1
CheckGetArgs 1
CheckPostArgs 1
Word cmd.exe
Word xp_cmdshell
</CHECK>
<CHECK DotDot>
Enabled 1
CheckUri 0
CheckHeaders 0
CheckGetArgs 1
CheckPostArgs 0
</CHECK>
<CHECK Method>
Enabled 1
Method GET
Method HEAD
Method POST
</CHECK>
<CHECK Longurl>
Enabled 1
MaxSizeUrl 1024
MaxSizeGet 2048
MaxSizePost 200000
</CHECK>
)";

// The site's echo as a CGI script that tells its answer's length, as the
// stand-in's echo does, so that an HTTP/1.0 connection kept alive goes on
// after it.
const char echo_with_length[] =
    "#!/bin/sh\n"
    "printf 'Content-Type: application/octet-stream\\r\\n'\n"
    "printf 'Content-Length: %s\\r\\n' \"${CONTENT_LENGTH:-0}\"\n"
    "printf 'X-Echo-Args: %s\\r\\n\\r\\n' \"$QUERY_STRING\"\n"
    "exec head -c \"${CONTENT_LENGTH:-0}\"\n";

int setting(const char *name, int fallback) {
    const char *value = getenv(name);
    return value != nullptr && *value != '\0' ? atoi(value) : fallback;
}

// What the module does with a request.
enum class Verdict {
    passes,          // nothing: the answer is the one without the module
    stopped,         // 403, its body read whole or none sent: the connection goes on
    stopped_unread,  // 403 before its body is read: the connection ends
    refused,         // the server refuses to set its body up: 500, the connection ends
};

struct Request {
    std::string head;          // as sent, up to the blank line
    std::string body;          // the bytes after the head, chunk lines and all
    std::string shown;         // the body as printed
    std::vector<size_t> cuts;  // where its writes end, when the stream is split
    bool head_only = false;
    // The server tells no error page's length, so that one ends the
    // connection of an HTTP/1.0 request other than HEAD.
    bool error_page_closes = false;
    Verdict verdict = Verdict::passes;
    std::string why;
};

struct Stream {
    int number = 0;
    bool split = false;  // each request in many writes, rather than all in one
    std::vector<Request> requests;
};

// The announced length as the server reads the header's value
// (ap_setup_client_block): blanks skipped, nothing left means no body, else
// a whole decimal number, not negative. Nothing when it refuses the value.
std::optional<long> announced(const std::string &value) {
    if (value.find_first_not_of(" \t") == std::string::npos) {
        return 0;
    }
    char *end = nullptr;
    errno = 0;
    long length = strtol(value.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || length < 0) {
        return std::nullopt;
    }
    return length;
}

// A body as printed: its size, how it was sent, and its first bytes.
std::string abbreviated(const std::string &body, const std::string &sent = "") {
    const size_t shown = 6;
    std::string text = "<" + std::to_string(body.size()) + (body.size() == 1 ? " byte" : " bytes");
    text += sent;
    if (body.empty()) {
        return text + ">";
    }
    return text + ": " + (body.size() <= shown + 3 ? body : body.substr(0, shown) + "...") + ">";
}

enum class Stop { none, method, header, uri, query_word, query_dotdot, body_word };
const char *const stop_names[] = {
    "",
    "stopped for its method",
    "stopped for a word in a header",
    "stopped for a word in the URI",
    "stopped for a word in the query",
    "stopped for a traversal in the query",
    "stopped for a word in the body, read whole",
};

// Each stream from a generator of its own, so that one stream is the same
// whatever the count.
class Generator {
   public:
    Generator(uint32_t seed, int number) {
        std::seed_seq seeds{seed, static_cast<uint32_t>(number)};
        random_.seed(seeds);
    }

    Stream stream(int number) {
        Stream stream;
        stream.number = number;
        stream.split = chance(30);
        for (size_t count = 1 + below(6); count > 0; --count) {
            stream.requests.push_back(request());
        }
        stream.requests.push_back(last_request());
        return stream;
    }

   private:
    size_t below(size_t n) { return random_() % n; }
    bool chance(size_t percent) { return below(100) < percent; }
    template <typename T>
    T one_of(std::initializer_list<T> items) {
        return items.begin()[below(items.size())];
    }

    std::string clean(size_t size) {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string text;
        text.reserve(size);
        while (text.size() < size) {
            text += letters[below(sizeof letters - 1)];
        }
        return text;
    }

    size_t body_size() {
        size_t around = one_of<size_t>({0, 1, 4096, 8192, 65536, 100000});
        if (around > 1 && around < 100000) {
            around = around - 1 + below(3);
        }
        return around;
    }

    Request request();
    Request last_request();
    std::vector<std::string> length_values(size_t size);
    std::vector<size_t> cuts(size_t size);

    std::mt19937_64 random_;
};

std::vector<size_t> Generator::cuts(size_t size) {
    std::vector<size_t> ends;
    for (size_t pieces = 1 + below(8); pieces > 1; --pieces) {
        ends.push_back(1 + below(size - 1));
    }
    ends.push_back(size);
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    return ends;
}

// Every stream ends with a request that ends the connection: the real
// server drops the answers still in its buffer when it meets the end of the
// input on a connection that it keeps.
Request Generator::last_request() {
    Request request;
    request.head = "GET /index.html HTTP/1.0\r\n\r\n";
    request.shown = abbreviated("");
    request.cuts = cuts(request.head.size());
    return request;
}

// The Content-Length headers' values for a body of size bytes: mostly
// forms that the server takes, some that it refuses.
std::vector<std::string> Generator::length_values(size_t size) {
    const std::string n = std::to_string(size);
    if (chance(12)) {
        char hex[32];
        snprintf(hex, sizeof hex, "0x%zx", size);
        return one_of<std::vector<std::string>>(
            {{n + "x"}, {"-" + n}, {n + " " + n}, {hex}, {n, n}});
    }
    if (size == 0) {
        return {one_of<std::string>({"0", "", " 0"})};
    }
    return {one_of<std::string>({n, "+" + n, " " + n, "00" + n})};
}

Request Generator::request() {
    Request request;
    const Stop stop = chance(60) ? Stop::none : static_cast<Stop>(1 + below(6));
    const bool http11 = chance(60);
    const std::string method = stop == Stop::method
                                   ? one_of<const char *>({"PUT", "DELETE"})
                                   : one_of<const char *>({"GET", "HEAD", "POST", "POST"});
    request.head_only = method == "HEAD";
    request.error_page_closes = !http11 && !request.head_only;

    const bool to_echo = chance(75);
    const bool with_body = method == "POST" || chance(25);
    std::string target = to_echo ? "/echo" : "/index.html";
    if (stop == Stop::uri) {
        target += "/cmd.exe";
    }
    if (stop == Stop::query_word) {
        target += "?q=" + clean(3) + "xp_cmdshell";
    } else if (stop == Stop::query_dotdot) {
        target += "?f=../" + clean(4);
    } else if (chance(50)) {
        target += "?q=" + clean(1 + below(20));
    }
    std::string head =
        method + " " + target + (http11 ? " HTTP/1.1\r\nHost: filter.test\r\n" : " HTTP/1.0\r\n");
    if (!http11 && chance(80)) {
        head += "Connection: Keep-Alive\r\n";
    }
    if (http11 && chance(8)) {
        head += "Connection: close\r\n";
    }
    // Only the echo reads a body that waits for its interim answer: the page
    // leaves it unread, and the server without the module then ends the
    // connection, or even reads the body as the next request, where the
    // module has read it.
    if ((to_echo || !with_body) && chance(15)) {
        head += "Expect: 100-continue\r\n";
    }
    if (stop == Stop::header) {
        head += "X-Note: a cmd.exe\r\n";
    } else if (chance(30)) {
        head += "X-Note: " + clean(8) + "\r\n";
    }

    const size_t size = with_body ? body_size() : 0;
    std::string content = "a=" + clean(size < 2 ? 0 : size - 2);
    content.resize(size);
    std::string word;
    if (stop == Stop::body_word && size >= 16) {
        const size_t at = 2 + below(size - 9);
        content.replace(at, 7, "cmd.exe");
        word = " cmd.exe at " + std::to_string(at);
    }

    // Chunks, beside which the server drops a Content-Length, or a
    // Content-Length.
    const bool chunked = with_body && http11 && chance(15);
    std::vector<std::string> lengths;
    if (chunked ? chance(30) : with_body) {
        lengths = chunked ? std::vector<std::string>{std::to_string(size)} : length_values(size);
    }
    std::string framing;
    std::string merged;
    for (const std::string &length : lengths) {
        framing += "Content-Length: " + length + "\r\n";
        merged += (merged.empty() ? "" : ", ") + length;
    }
    if (chunked) {
        framing += "Transfer-Encoding: chunked\r\n";
        size_t at = 0;
        int count = 0;
        while (at < size) {
            const size_t piece = std::min(size - at, 1 + below(size));
            char line[32];
            snprintf(line, sizeof line, "%zx\r\n", piece);
            request.body += line + content.substr(at, piece) + "\r\n";
            at += piece;
            ++count;
        }
        request.body += "0\r\n\r\n";
        request.shown = abbreviated(
            content, " in " + std::to_string(count) + (count == 1 ? " chunk" : " chunks"));
    } else {
        request.body = content;
        request.shown = abbreviated(content);
    }
    if (!word.empty()) {
        request.shown.insert(request.shown.size() - 1, word);
    }
    request.head = head + framing + "\r\n";

    const bool counted = !lengths.empty() && !chunked;
    const std::optional<long> length = counted ? announced(merged) : std::optional<long>(0);
    const bool body_sent = chunked || !length || *length > 0;
    if (stop != Stop::none && stop != Stop::body_word) {
        request.verdict = body_sent ? Verdict::stopped_unread : Verdict::stopped;
        request.why = std::string(stop_names[static_cast<int>(stop)]) +
                      (body_sent ? ", its body unread" : "");
    } else if (!length) {
        request.verdict = Verdict::refused;
        request.why = "Content-Length \"" + merged + "\" refused";
    } else if (!word.empty() && counted) {
        request.verdict = Verdict::stopped;
        request.why = stop_names[static_cast<int>(stop)];
    }
    request.cuts = cuts(request.head.size() + request.body.size());
    return request;
}

// One answer as the client read it.
struct Response {
    int status = 0;
    std::string connection;  // the Connection header, "" without one
    std::string args;        // X-Echo-Args: the query the echo received
    std::string body;
};

std::string value_or_empty(const std::string *value) {
    return value == nullptr ? "" : *value;
}

// The stream's bytes, in one write or in each request's pieces.
std::vector<std::string> writes(const Stream &stream) {
    std::vector<std::string> pieces;
    for (const Request &request : stream.requests) {
        const std::string bytes = request.head + request.body;
        if (!stream.split) {
            pieces.resize(1);
            pieces.front() += bytes;
            continue;
        }
        size_t from = 0;
        for (size_t end : request.cuts) {
            pieces.push_back(bytes.substr(from, end - from));
            from = end;
        }
    }
    return pieces;
}

// Sends the stream on one connection, in one write or with a pause between
// its writes, and ends the sending direction after it, while it reads the
// answers until the server closes the connection.
std::vector<Response> converse(const Stream &stream) {
    std::vector<Response> heard;
    veldgard::test::HttpConnection http;
    if (!http.connect(8080)) {
        return heard;
    }
    std::thread sender([&] {
        for (const std::string &bytes : writes(stream)) {
            if (stream.split) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!http.send(bytes)) {
                return;
            }
        }
        http.shutdown_send();
    });
    size_t finals = 0;
    for (;;) {
        const bool head = finals < stream.requests.size() && stream.requests[finals].head_only;
        std::optional<veldgard::test::HttpResponse> response =
            http.read_response(head, std::chrono::milliseconds(10000));
        if (!response) {
            break;
        }
        heard.push_back({response->status, value_or_empty(response->header("Connection")),
                         value_or_empty(response->header("X-Echo-Args")), response->body});
        finals += response->status >= 200 ? 1 : 0;
    }
    // A server that stops reading leaves the sender waiting: this ends it.
    http.shutdown_send();
    sender.join();
    return heard;
}

// The streams, a few at a time.
std::vector<std::vector<Response>> converse_all(const std::vector<Stream> &streams) {
    std::vector<std::vector<Response>> heard(streams.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&] {
            for (size_t k; (k = next++) < streams.size();) {
                heard[k] = converse(streams[k]);
            }
        });
    }
    for (std::thread &client : clients) {
        client.join();
    }
    return heard;
}

std::string shown(const Response &response) {
    std::string text = std::to_string(response.status);
    if (!response.connection.empty()) {
        text += " [" + response.connection + "]";
    }
    if (response.status / 100 == 2) {
        text += " args \"" + response.args + "\" " + abbreviated(response.body);
    }
    return text;
}

std::string shown(const std::vector<Response> &responses) {
    std::string text;
    for (const Response &response : responses) {
        text += (text.empty() ? "" : " | ") + shown(response);
    }
    return text.empty() ? "(none)" : text;
}

std::string with_line_ends_shown(const std::string &head) {
    std::string text;
    for (char c : head) {
        text += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    }
    return text;
}

std::string shown(const Stream &stream) {
    std::string text = "stream " + std::to_string(stream.number) + ", " +
                       std::to_string(stream.requests.size()) + " requests" +
                       (stream.split ? ", each in several writes" : ", in one write") + ":\n";
    int number = 0;
    for (const Request &request : stream.requests) {
        text += "  " + std::to_string(++number) + ". \"" + with_line_ends_shown(request.head) +
                "\" " + request.shown + (request.why.empty() ? "" : "  (" + request.why + ")") +
                "\n";
    }
    return text;
}

// The answer that the module on owes a request, given the answer without it.
struct Owed {
    Response answer;
    bool as_off;  // the whole answer as without the module, else its status and Connection
};

bool alike(const Owed &owed, const Response &got) {
    const Response &want = owed.answer;
    if (want.status != got.status || want.connection != got.connection) {
        return false;
    }
    return !owed.as_off || got.status / 100 != 2 ||
           (want.args == got.args && want.body == got.body);
}

std::vector<Response> finals(const std::vector<Response> &heard) {
    std::vector<Response> kept;
    for (const Response &response : heard) {
        if (response.status >= 200) {
            kept.push_back(response);
        }
    }
    return kept;
}

// The first way in which the answers with the module on stray from those
// without it, or "" when they do not. The rule, request by request, as long
// as the answers without the module go on:
// - a request that the module passes gets the same answer;
// - one that it stops before its body, which stays unread, gets 403 with
//   Connection: close, and nothing more comes;
// - one whose body the server refuses to set up gets 500 with
//   Connection: close, and nothing more comes;
// - one that it stops with its body read whole, or with none, gets 403 with
//   the Connection header of the answer without the module, and the rest
//   goes on; but where an error page ends the connection (HTTP/1.0), the
//   403 has Connection: close and nothing more comes.
// Interim answers are left out, but no request gets two.
std::string difference(const Stream &stream, const std::vector<Response> &off_heard,
                       const std::vector<Response> &on_heard) {
    size_t interim = 0;
    size_t answered = 0;
    for (const Response &response : on_heard) {
        interim = response.status < 200 ? interim + 1 : 0;
        answered += response.status < 200 ? 0 : 1;
        if (interim > 1) {
            return "request " + std::to_string(answered + 1) + " got two interim answers";
        }
    }
    const std::vector<Response> off = finals(off_heard);
    const std::vector<Response> on = finals(on_heard);
    std::vector<Owed> owed;
    for (size_t i = 0; i < stream.requests.size() && i < off.size(); ++i) {
        const Verdict verdict = stream.requests[i].verdict;
        if (verdict == Verdict::passes) {
            owed.push_back({off[i], true});
        } else if (verdict == Verdict::stopped && stream.requests[i].error_page_closes) {
            owed.push_back({{403, "close", "", ""}, false});
            break;
        } else if (verdict == Verdict::stopped) {
            owed.push_back({{403, off[i].connection, "", ""}, false});
        } else {
            owed.push_back({{verdict == Verdict::refused ? 500 : 403, "close", "", ""}, false});
            break;
        }
    }
    for (size_t i = 0; i < owed.size() || i < on.size(); ++i) {
        const std::string which = "answer " + std::to_string(i + 1);
        if (i >= on.size()) {
            return which + " missing: " + shown(owed[i].answer) + " was due";
        }
        if (i >= owed.size()) {
            return which + " " + shown(on[i]) + " is one too many";
        }
        if (!alike(owed[i], on[i])) {
            return which + " is " + shown(on[i]) + ", " + shown(owed[i].answer) + " was due";
        }
    }
    return "";
}

// The module reads its configuration at each start and restart, and turns
// itself off when others may read the file.
bool switch_module(FilterSite &site, bool on) {
    return chmod("/etc/vrel/vrel.conf", on ? 0400 : 0644) == 0 && site.restart();
}

struct Differing {
    Stream stream;
    std::vector<Response> off;
    std::vector<Response> on;
    std::string difference;
};

std::string shown(const Differing &found) {
    return shown(found.stream) + "  module off: " + shown(found.off) +
           "\n  module on:  " + shown(found.on) + "\n  " + found.difference + "\n";
}

// Runs the streams both ways, beginning with the module as it is (on or
// off, which module_on tells and the run leaves switched), and returns those
// that differ.
std::vector<Differing> differing(FilterSite &site, bool &module_on,
                                 const std::vector<Stream> &streams) {
    std::vector<std::vector<Response>> first = converse_all(streams);
    module_on = !module_on;
    EXPECT_TRUE(switch_module(site, module_on));
    std::vector<std::vector<Response>> second = converse_all(streams);
    const std::vector<std::vector<Response>> &off = module_on ? first : second;
    const std::vector<std::vector<Response>> &on = module_on ? second : first;
    std::vector<Differing> found;
    for (size_t k = 0; k < streams.size(); ++k) {
        std::string why = difference(streams[k], off[k], on[k]);
        if (!why.empty()) {
            found.push_back({streams[k], off[k], on[k], why});
        }
    }
    return found;
}

// The stream with requests left out, one at a time, as long as a
// difference stays; the last request, which ends the connection, stays.
Differing shrunk(FilterSite &site, bool &module_on, Differing found) {
    for (;;) {
        std::vector<Stream> shorter;
        for (size_t i = 0; i + 1 < found.stream.requests.size(); ++i) {
            Stream candidate = found.stream;
            candidate.requests.erase(candidate.requests.begin() + static_cast<long>(i));
            shorter.push_back(candidate);
        }
        if (shorter.empty()) {
            return found;
        }
        std::vector<Differing> still = differing(site, module_on, shorter);
        if (still.empty()) {
            return found;
        }
        found = still.front();
    }
}

class FramingDifferential : public EachServer {};
INSTANTIATE_FOR_EACH_SERVER(FramingDifferential);

TEST_P(FramingDifferential, ModuleChangesNothingButTheRequestsItStops) {
    const int count = setting("VELDGARD_STREAMS", 500);
    const uint32_t seed = static_cast<uint32_t>(setting("VELDGARD_STREAM_SEED", 1));
    std::vector<Stream> streams;
    for (int number = 0; number < count; ++number) {
        streams.push_back(Generator(seed, number).stream(number));
    }

    SiteOptions options = this->options(stream_conf);
    options.vrel_conf_mode = 0644;
    options.files = {{"cgi-bin/echo.cgi", echo_with_length}};
    // The real server ends a kept connection between two requests when it
    // stops a spare child: it keeps as many as the clients here need.
    options.httpd_conf = GetParam() == ServerKind::apache13
                             ? "StartServers 8\nMinSpareServers 8\nMaxSpareServers 16\n"
                             : "StartServers 8\n";
    FilterSite site(options);
    bool module_on = false;
    const std::vector<Differing> found = differing(site, module_on, streams);
    if (found.empty()) {
        return;
    }
    std::string report = std::to_string(found.size()) + " of " + std::to_string(count) +
                         " streams (seed " + std::to_string(seed) + ") differ. The first:\n";
    for (size_t i = 0; i < found.size() && i < 3; ++i) {
        report += shown(found[i]);
    }
    report += "Shrunk from the first:\n" + shown(shrunk(site, module_on, found.front()));
    ADD_FAILURE() << report;
}

}  // namespace
}  // namespace filter_test
