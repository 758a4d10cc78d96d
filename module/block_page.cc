// The block reasons, the log line that every stopped request leaves, and
// the HTML page sent as the body of its 403 answer.

#include <cstddef>
#include <memory>
#include <new>

#include "httpd.h"
#include "http_core.h"

#include "block_page.h"
#include "event_log.h"
#include "request_chain.h"

const char *const vrel_errors[VREL_REASONS] = {
    "ERROR: Request too long",
    "ERROR: Directory Traversal Request",
    "ERROR: HTTP header too long",
    "ERROR: Forbidden word found in request",
    "ERROR: Shellcode found in request",
    "ERROR: Non-Printable characters found in request",
    "ERROR: Method not allowed in request",
};

namespace {

// Where the page's logo links to and where the logo image comes from; both
// are set when the module is built.
constexpr char block_page_link[] = VREL_BLOCK_PAGE_LINK;
constexpr char block_page_logo[] = VREL_BLOCK_PAGE_LOGO;

// Fill-ins: the reason, the link, the logo, the server's name, the version
// token. The two addresses are fill-ins rather than part of the format so
// that a "%" in them is taken as it stands.
constexpr char page_template[] =
    "<HTML>\n"
    "<HEaD><TITlE>%s</TiTLE></HEAD>\n"
    "<BODY BGCOLOR=\"#FFFFFF\" cOLOR=\"#000000\" LINK=\"#0000FF\" VLINK=\"#0000FF\" "
    "ALINK=\"#0000FF\">\n"
    "<BR><CeNTER><A HREF=\"%s\">\n"
    "<IMG BORDER=\"0\" ALT=\"TALVEX\" SRC=\"%s?site=%s\"></A>\n"
    "<BR><BR><B>ERROR</B>: Your request was identified as a potential threat to this server and "
    "therefore has been stopped.\n"
    "<BR><BR>If you feel this is incorrect, please contact this site administrator.\n"
    "<BR><BR><BR>Site secured by <B>Veldgard -- %s</B>\n"
    "</CENTER></BODY>\n"
    "</HTML>\n";

constexpr size_t log_message_size = 512;
constexpr size_t page_size = 1025;

// Room for the encoded server name: the page holds at most 1023 characters,
// so a longer name could never show in full anyway.
constexpr size_t site_size = page_size - 1;

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Percent-encodes every byte of name outside the URI's unreserved set into
// site (site_size bytes), stopping before an escape that would not fit. The
// name may come from the client's Host header, and so must not be able to
// leave the logo's address in the page.
void encode_site(const char *name, char *site) {
    static const char hex[] = "0123456789ABCDEF";
    size_t out = 0;
    for (const char *in = name; *in != '\0'; ++in) {
        unsigned char c = static_cast<unsigned char>(*in);
        size_t needed = is_unreserved(c) ? 1 : 3;
        if (out + needed >= site_size) {
            break;
        }
        if (needed == 1) {
            site[out++] = static_cast<char>(c);
            continue;
        }
        site[out++] = '%';
        site[out++] = hex[c >> 4];
        site[out++] = hex[c & 0x0F];
    }
    site[out] = '\0';
}

}  // namespace

void vrel::log_block(request_rec *r, int reason) {
    const char *client = ap_get_remote_host(r->connection, r->per_dir_config, REMOTE_NAME);
    char message[log_message_size] = {};
    ap_snprintf(message, sizeof message - 1, "%s from %s", vrel_errors[reason], client);
    my_info(message);
}

void vrel::set_block_page(request_rec *r, int reason) {
    std::unique_ptr<char[]> page(new (std::nothrow) char[page_size]());
    if (page == nullptr) {
        // Without memory for the page the server's own 403 text goes out.
        return;
    }
    char site[site_size];
    encode_site(ap_get_server_name(r), site);
    ap_snprintf(page.get(), page_size - 1, page_template, vrel_errors[reason], block_page_link,
                block_page_logo, site, vrel_version);
    for_each_to_first(
        r, [&page](request_rec *q) { ap_custom_response(q, HTTP_FORBIDDEN, page.get()); });
}

void vrel_raise_error(request_rec *r, int reason) {
    vrel::log_block(r, reason);
    vrel::set_block_page(r, reason);
}
