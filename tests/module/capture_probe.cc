// A test module that runs the body capture from its fixups hook and writes
// what it saw to /etc/vrel/probe/report, while the request is still going:
// the result, the memory copy, the connection's input (its name and its
// type, size, mode and link count), its process id, and the entries of
// /etc/vrel/tmp with their types, sizes and modes. Asked with the header
// "X-Premade: file" or "X-Premade: link", it first puts a regular file or a
// dangling link at the capture's first candidate name; with "X-Hold", it
// holds the request for a minute after the report. It also tells whether the
// C library's generator went on as if there had been no capture.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "httpd.h"
#include "http_config.h"

#include "body_capture.h"
#include "event_log.h"

extern "C" {
extern module MODULE_VAR_EXPORT capture_probe_module;
}

namespace {

const char probe_dir[] = "/etc/vrel/probe";

// The capture's first candidate name: its generator, std::minstd_rand, is
// seeded with the time.
std::string first_candidate(time_t seed) {
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(seed));
    long number =
        static_cast<long>(random()) ^ static_cast<long>(seed) ^ static_cast<long>(getpid());
    return std::string(path) + "/tmp/vrel_" + std::to_string(number) + ".dat";
}

// Whether the C library's generator goes on after the capture as it would
// have without it.
constexpr unsigned c_random_seed = 4242;

bool c_random_kept() {
    int next = rand();
    srand(c_random_seed);
    return next == rand();
}

void premake(const char *kind, const std::string &name) {
    if (strcmp(kind, "file") == 0) {
        FILE *file = fopen(name.c_str(), "w");
        if (file != nullptr) {
            fputs("premade\n", file);
            fclose(file);
        }
    } else if (strcmp(kind, "link") == 0) {
        if (symlink("/etc/vrel/probe/nowhere", name.c_str()) != 0) {
            perror("symlink");
        }
    }
}

// "type size mode" of a status.
std::string described(const struct stat &status) {
    char text[128];
    snprintf(text, sizeof text, "%s %lld %o",
             S_ISLNK(status.st_mode)   ? "link"
             : S_ISREG(status.st_mode) ? "file"
                                       : "other",
             static_cast<long long>(status.st_size), status.st_mode & 07777);
    return text;
}

// What the connection reads from: its name as the system shows it, and its
// status with the count of its names.
std::string input_report(request_rec *r) {
    int fd = r->connection->client->fd_in;
    char name[512] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(link.c_str(), name, sizeof name - 1) < 0) {
        return "";
    }
    struct stat status;
    if (fstat(fd, &status) != 0) {
        return "";
    }
    return std::string("input_name ") + name + "\ninput " + described(status) + " " +
           std::to_string(status.st_nlink) + "\n";
}

std::string temporary_entries() {
    std::string text;
    std::string dir = std::string(path) + "/tmp";
    DIR *entries = opendir(dir.c_str());
    if (entries == nullptr) {
        return text;
    }
    while (dirent *entry = readdir(entries)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        struct stat status;
        if (lstat((dir + "/" + entry->d_name).c_str(), &status) != 0) {
            continue;
        }
        text += std::string("entry ") + entry->d_name + " " + described(status) + "\n";
    }
    closedir(entries);
    return text;
}

void write_file(const std::string &name, const std::string &data) {
    FILE *file = fopen(name.c_str(), "w");
    if (file != nullptr) {
        fwrite(data.data(), 1, data.size(), file);
        fclose(file);
    }
}

void probe_init(server_rec *, pool *) {
    strncpy(path, "/etc/vrel", sizeof path - 1);
}

int probe_fixups(request_rec *r) {
    time_t before = time(nullptr);
    std::string first = first_candidate(before);
    const char *premade = ap_table_get(r->headers_in, "X-Premade");
    if (premade != nullptr) {
        premake(premade, first);
    }

    char *body = nullptr;
    int length = 0;
    srand(c_random_seed);
    int result = vrel_read_post(r, &body, &length);
    bool same_second = time(nullptr) == before;

    std::string report = "result " + std::to_string(result) + "\n";
    report += std::string("c_random ") + (c_random_kept() ? "kept" : "moved") + "\n";
    report += "length " + std::to_string(length) + "\n";
    report += std::string("body ") + (body == nullptr ? "null" : "set") + "\n";
    if (body != nullptr) {
        report += std::string("terminated ") + (body[length] == '\0' ? "yes" : "no") + "\n";
        write_file(std::string(probe_dir) + "/copy", std::string(body, length));
    }
    if (same_second) {
        report += "first " + first.substr(first.rfind('/') + 1) + "\n";
    }
    report += input_report(r);
    report += "pid " + std::to_string(getpid()) + "\n";
    report += temporary_entries();
    write_file(std::string(probe_dir) + "/report", report);
    if (ap_table_get(r->headers_in, "X-Hold") != nullptr) {
        sleep(60);
    }
    return result == 0 ? OK : result;
}

}  // namespace

module MODULE_VAR_EXPORT capture_probe_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,
    "capture_probe.c",
    nullptr,
    nullptr,
    MODULE_MAGIC_COOKIE,
    probe_init,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    probe_fixups,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
