// httpd [-d ServerRoot] [-f file] [-t] [-F]
//
//   -d dir   the ServerRoot (default /usr/local/apache)
//   -f file  the configuration file, relative to ServerRoot unless absolute
//            (default conf/httpd.conf)
//   -t       reads the configuration and loads the modules, then says
//            "Syntax OK" and exits 0, or names the error and exits 1
//   -F       stays in the foreground instead of detaching
//
// Without -t the server starts; without -F the starting process exits once
// the server is up (0), or with the reason it could not start (1). SIGHUP
// restarts the server, SIGTERM stops it.
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

#include "process.h"

namespace {

// Memory that a request frees stays with the process for the next request,
// as Apache 1.3's pools keep their blocks. Left to its defaults, the C
// library gives the top of the heap back after each request that used more
// than 128 KiB (a form body, its decoded copy and the echoed answer) and the
// next one faults it in again; on a virtual machine each such shrink also
// flushes every processor's address cache, which costs more than the
// request's own work. Blocks up to the mapping threshold come from the heap.
void keep_freed_memory() {
    constexpr int mapped_from = 4 << 20;
    mallopt(M_MMAP_THRESHOLD, mapped_from);
    mallopt(M_TRIM_THRESHOLD, 2 * mapped_from);
}

void usage() {
    std::fprintf(stderr, "Usage: httpd [-d ServerRoot] [-f file] [-t] [-F]\n");
}

}  // namespace

int main(int argc, char **argv) {
    keep_freed_memory();
    httpd::Options options;
    int option;
    while ((option = ::getopt(argc, argv, "d:f:tF")) != -1) {
        switch (option) {
            case 'd':
                options.server_root = optarg;
                break;
            case 'f':
                options.config_file = optarg;
                break;
            case 't':
                options.test_only = true;
                break;
            case 'F':
                options.foreground = true;
                break;
            default:
                usage();
                return 1;
        }
    }
    if (optind != argc) {
        usage();
        return 1;
    }
    httpd::Server server(std::move(options));
    return server.start();
}
