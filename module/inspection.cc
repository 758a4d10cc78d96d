// The road of one request through the protections: method, headers (with
// the host of an absolute request target), URI (with its path and fragment
// as sent), query string, body. The first finding stops the request with
// 403. The body is read and judged once for the client's whole request:
// sub-requests and internal redirects take the verdict of the chain's first
// request to reach the hook, and a redirect's handler is checked for what
// the requests before it named.

#include <cstring>
#include <initializer_list>

#include "httpd.h"
#include "http_config.h"
#include "http_protocol.h"

#include "block_page.h"
#include "body_capture.h"
#include "checks.h"
#include "inspection.h"
#include "measured.h"
#include "request_chain.h"
#include "settings.h"

namespace {

constexpr int no_finding = -1;

// Lengths are compared with their limits as signed numbers, so a negative
// limit makes even an empty text too long.
bool longer_than(size_t length, int limit) {
    return static_cast<long long>(length) > limit;
}

// A text measured once: every test of it is given its length.
struct Text {
    const char *bytes;
    size_t length;
};

Text measured(const char *text) {
    return {text, strlen(text)};
}

// One test of a text: a content check under its part switch (on when equal
// to 1), or, where check is null, the Longurl limit named by field.
struct StageTest {
    int reason;
    int (*check)(const char *text, size_t n);
    int vrel_settings::*field;
};

bool hits(const StageTest &test, Text text) {
    if (test.check == nullptr) {
        return vrel_conf.longurl_enabled != 0 && longer_than(text.length, vrel_conf.*test.field);
    }
    return vrel_conf.*test.field == 1 && test.check(text.bytes, text.length) == 1;
}

template <size_t N>
int first_finding(const StageTest (&tests)[N], Text text) {
    for (const StageTest &test : tests) {
        if (hits(test, text)) {
            return test.reason;
        }
    }
    return no_finding;
}

// Where a text hits two protections, the earlier row names the reason.
const StageTest uri_length_test = {VREL_TOO_LONG, nullptr, &vrel_settings::max_size_url};

// After the length limit; under their CheckUri switches, they also check
// the parts of the target as sent.
const StageTest uri_tests[] = {
    {VREL_FORBIDDEN_WORD, vrel::check_forbidden_words, &vrel_settings::fwords_check_uri},
    {VREL_DIRECTORY_TRAVERSAL, vrel::check_dotdot, &vrel_settings::dotdot_check_uri},
    {VREL_SHELLCODE, vrel::check_shellcode, &vrel_settings::shellcodes_check_uri},
    {VREL_NON_PRINTABLE, vrel::check_printable, &vrel_settings::printable_check_uri},
};

const StageTest query_tests[] = {
    {VREL_FORBIDDEN_WORD, vrel::check_forbidden_words, &vrel_settings::fwords_check_get_args},
    {VREL_TOO_LONG, nullptr, &vrel_settings::max_size_get},
    {VREL_DIRECTORY_TRAVERSAL, vrel::check_dotdot, &vrel_settings::dotdot_check_get_args},
    {VREL_SHELLCODE, vrel::check_shellcode, &vrel_settings::shellcodes_check_get_args},
    {VREL_NON_PRINTABLE, vrel::check_printable, &vrel_settings::printable_check_get_args},
};

const StageTest body_tests[] = {
    {VREL_FORBIDDEN_WORD, vrel::check_forbidden_words, &vrel_settings::fwords_check_post_args},
    {VREL_TOO_LONG, nullptr, &vrel_settings::max_size_post},
    {VREL_DIRECTORY_TRAVERSAL, vrel::check_dotdot, &vrel_settings::dotdot_check_post_args},
    {VREL_SHELLCODE, vrel::check_shellcode, &vrel_settings::shellcodes_check_post_args},
    {VREL_NON_PRINTABLE, vrel::check_printable, &vrel_settings::printable_check_post_args},
};

// After the length limits, which a header's name and value pass together.
const StageTest header_tests[] = {
    {VREL_FORBIDDEN_WORD, vrel::check_forbidden_words, &vrel_settings::fwords_check_headers},
    {VREL_SHELLCODE, vrel::check_shellcode, &vrel_settings::shellcodes_check_headers},
    {VREL_NON_PRINTABLE, vrel::check_printable, &vrel_settings::printable_check_headers},
    {VREL_DIRECTORY_TRAVERSAL, vrel::check_dotdot, &vrel_settings::dotdot_check_headers},
};

bool too_long_in_a_header(Text text, int limit) {
    return vrel_conf.longheaders_enabled == 1 && longer_than(text.length, limit);
}

bool header_too_long(Text name, Text value) {
    return too_long_in_a_header(name, vrel_conf.max_size_key) ||
           too_long_in_a_header(value, vrel_conf.max_size_value);
}

int header_finding(Text name, Text value) {
    if (header_too_long(name, value)) {
        return VREL_HEADER_TOO_LONG;
    }
    for (const StageTest &test : header_tests) {
        if (hits(test, name) || hits(test, value)) {
            return test.reason;
        }
    }
    return no_finding;
}

// The user and host of an absolute request target reach the handler as a
// Host header's value would, and are checked as one.
int target_host_finding(const char *hostinfo) {
    if (hostinfo == nullptr) {
        return no_finding;
    }
    const Text value = measured(hostinfo);
    return too_long_in_a_header(value, vrel_conf.max_size_value)
               ? VREL_HEADER_TOO_LONG
               : first_finding(header_tests, value);
}

// Room on the stack for the decoded copy of an ordinary query string.
constexpr size_t short_query = 4096;

// The checks see a decoded copy; the request keeps the query string as the
// client sent it, for the handler to decode once. A short one is copied to
// the stack, a longer one to the request's pool.
int query_finding(request_rec *r) {
    const Text sent = measured(r->args);
    char local[short_query];
    char *query = sent.length < short_query
                      ? local
                      : static_cast<char *>(ap_palloc(r->pool, static_cast<int>(sent.length) + 1));
    memcpy(query, sent.bytes, sent.length + 1);
    return first_finding(query_tests, {query, vrel::decode(query, sent.length)});
}

int uri_finding(const char *uri) {
    const Text text = measured(uri);
    return hits(uri_length_test, text) ? uri_length_test.reason : first_finding(uri_tests, text);
}

// Whether a target is, as sent, the URI already checked and nothing more:
// its path is the URI byte for byte (so it held no escape, which decoding
// would have changed, and no dot segment) and it has no fragment. The
// common case, which needs no copy.
bool sent_as_checked(const char *target, const char *uri) {
    size_t path_length = strcspn(target, "?#");
    return strncmp(target, uri, path_length) == 0 && uri[path_length] == '\0' &&
           strchr(target + path_length, '#') == nullptr;
}

// A script's REQUEST_URI is the target as the client sent it: its path as
// it was before the server decoded it and removed its dot segments, and its
// fragment, which the server sets aside. Both pass the URI's checks, decoded
// as the query string is, in copies of the module's own.
int sent_target_finding(request_rec *r) {
    uri_components sent;
    if (r->unparsed_uri == nullptr || sent_as_checked(r->unparsed_uri, r->uri) ||
        ap_parse_uri_components(r->pool, r->unparsed_uri, &sent) != HTTP_OK) {
        return no_finding;
    }
    for (char *part : {sent.path, sent.fragment}) {
        if (part == nullptr) {
            continue;
        }
        int reason = first_finding(uri_tests, {part, vrel::decode(part, strlen(part))});
        if (reason != no_finding) {
            return reason;
        }
    }
    return no_finding;
}

// What a request names: the host of an absolute target, the URI, the
// target as sent and the query string.
int target_finding(request_rec *r) {
    int reason = target_host_finding(r->parsed_uri.hostinfo);
    if (reason != no_finding) {
        return reason;
    }
    reason = uri_finding(r->uri);
    if (reason != no_finding) {
        return reason;
    }
    reason = sent_target_finding(r);
    if (reason != no_finding || r->args == nullptr) {
        return reason;
    }
    return query_finding(r);
}

// An internal redirect hands the handler what the requests before it named
// (the redirect's environment carries their query strings), and those may
// never have reached the hook: a request refused before the fixups is
// redirected to its error document.
int redirected_target_finding(request_rec *r) {
    for (request_rec *before = r->prev; before != nullptr; before = before->prev) {
        int reason = target_finding(before);
        if (reason != no_finding) {
            return reason;
        }
    }
    return no_finding;
}

// Whether no body of the announced length could pass MaxSizePost: decoding
// leaves no less than a third of a text. Counted in 64 bits, where three
// times any limit fits.
bool cannot_pass(long announced) {
    if (vrel_conf.longurl_enabled == 0 || vrel_conf.max_size_post < 0) {
        return false;
    }
    return static_cast<long long>(announced) > 3LL * vrel_conf.max_size_post + 2;
}

// The body's verdict for the whole request.
struct BodyVerdict {
    int result;            // OK, HTTP_FORBIDDEN, or 1 when the body cannot be read
    int reason;            // the block reason of a 403
    bool ends_connection;  // the body stays unread, or was read only in part
};

// Sets up the reading of the body on the chain's first request, weighs its
// announced length before a byte of it is read, then reads it and inspects
// its decoded memory copy; the file that the handler reads keeps the body as
// sent. A body too long to pass whatever it holds stays unread, and the
// connection closes after the answer rather than read it only to drop it;
// so it does after a body whose reading the server would not set up, which
// the server could neither read away nor tell from the next request.
BodyVerdict judge_body(request_rec *r) {
    request_rec *first = vrel::chain_first(r);
    if (ap_setup_client_block(first, REQUEST_CHUNKED_ERROR) != 0) {
        return {1, no_finding, true};
    }
    if (cannot_pass(first->remaining)) {
        return {HTTP_FORBIDDEN, VREL_TOO_LONG, true};
    }
    char *body = nullptr;
    int length = 0;
    if (vrel::capture_body(r, &body, &length) != 0) {
        return {1, no_finding, true};
    }
    if (body == nullptr) {
        return {OK, no_finding, false};
    }
    const size_t decoded = vrel::decode(body, length > 0 ? static_cast<size_t>(length) : 0);
    int reason = first_finding(body_tests, {body, decoded});
    return {reason == no_finding ? OK : HTTP_FORBIDDEN, reason, false};
}

// The verdict lives in the chain's first request, in the slot of the
// module's record. Without the record linked (the checks called on their
// own) every request stands alone and none is known.
const BodyVerdict *known_verdict(request_rec *first, module *record) {
    if (record == nullptr) {
        return nullptr;
    }
    return static_cast<const BodyVerdict *>(ap_get_module_config(first->request_config, record));
}

void keep_verdict(request_rec *first, module *record, const BodyVerdict &verdict) {
    auto *kept = static_cast<BodyVerdict *>(ap_palloc(first->pool, sizeof(BodyVerdict)));
    *kept = verdict;
    ap_set_module_config(first->request_config, record, kept);
}

// Whether the client announced a body, by its length or a transfer coding,
// that nothing has read: the filter reads one only at the body stage, once
// for the whole chain, and leaves a verdict that says whether it did.
// Before that, the server's own set-up tells whether there is a body, as
// when it reads one away; one it cannot set up stays unread.
bool body_unread(request_rec *r) {
    request_rec *first = vrel::chain_first(r);
    const BodyVerdict *known = known_verdict(first, ap_find_linked_module(VREL_MODULE_NAME));
    if (known != nullptr) {
        return known->ends_connection;
    }
    if (ap_setup_client_block(first, REQUEST_CHUNKED_PASS) != OK) {
        return true;
    }
    return first->read_chunked != 0 || first->remaining > 0;
}

// A stop before the body stage. A body still unread makes the answer the
// connection's last: the server would otherwise read it away before it
// answers, or, where it cannot set up that reading, take the body for the
// next request.
int stop_before_body(request_rec *r, int reason) {
    if (body_unread(r)) {
        vrel::end_connection_after_answer(r);
    }
    vrel_raise_error(r, reason);
    return HTTP_FORBIDDEN;
}

// Answers r with the verdict, wherever in the chain r stands.
int answer(request_rec *r, const BodyVerdict &verdict) {
    if (verdict.ends_connection) {
        vrel::end_connection_after_answer(r);
    }
    if (verdict.result == HTTP_FORBIDDEN) {
        vrel::set_block_page(r, verdict.reason);
    }
    return verdict.result;
}

// A stopped body leaves one log line, however many requests of the chain
// answer with its verdict.
int check_body(request_rec *r) {
    if (ap_find_linked_module("mod_ssl.c") != nullptr) {
        return OK;
    }
    if (ap_table_get(r->headers_in, "Content-Length") == nullptr) {
        return OK;
    }
    request_rec *first = vrel::chain_first(r);
    module *record = ap_find_linked_module(VREL_MODULE_NAME);
    const BodyVerdict *known = known_verdict(first, record);
    if (known != nullptr) {
        return answer(r, *known);
    }
    const BodyVerdict verdict = judge_body(r);
    if (record != nullptr) {
        keep_verdict(first, record, verdict);
    }
    if (verdict.result == HTTP_FORBIDDEN) {
        vrel::log_block(r, verdict.reason);
    }
    return answer(r, verdict);
}

}  // namespace

int vrel_request(request_rec *r) {
    if (vrel_conf.enabled == 0) {
        return OK;
    }
    return vrel_check_request(r);
}

int vrel_check_request(request_rec *r) {
    if (vrel_check_method(r->method) == 1) {
        return stop_before_body(r, VREL_METHOD_NOT_ALLOWED);
    }

    int reason = no_finding;
    ap_table_do(vrel_check_header, &reason, r->headers_in, static_cast<const char *>(nullptr));
    if (reason != no_finding) {
        return stop_before_body(r, reason);
    }

    reason = target_finding(r);
    if (reason != no_finding) {
        return stop_before_body(r, reason);
    }

    reason = redirected_target_finding(r);
    if (reason != no_finding) {
        return stop_before_body(r, reason);
    }
    return check_body(r);
}

int vrel_check_header(void *reason, const char *name, const char *value) {
    int finding = header_finding(measured(name), measured(value));
    if (finding == no_finding) {
        return 1;
    }
    *static_cast<int *>(reason) = finding;
    return 0;
}
