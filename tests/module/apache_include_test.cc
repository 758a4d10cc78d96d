// Building mod_vrel.so for an installed server: the build setting
// VELDGARD_APACHE_INCLUDE takes the module's API headers from a directory
// outside the source tree. Here that directory is a copy of the stand-in's
// headers, so the module it builds must load in the stand-in and stop
// requests there as the default build does.

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter_site.h"
#include "http_test.h"
#include "module_test_files.h"

namespace {

namespace fs = std::filesystem;
using filter_test::FilterSite;
using filter_test::SiteOptions;
using veldgard::test::CommandResult;
using veldgard::test::run_command;

const std::chrono::milliseconds kBuildTime(300000);

CommandResult configure(const fs::path &build, const fs::path &include) {
    return run_command(
        CMAKE_COMMAND,
        {"-S", VELDGARD_SOURCE_DIR, "-B", build.string(), "-DCMAKE_BUILD_TYPE=Release",
         "-DVELDGARD_APACHE_INCLUDE=" + include.string()},
        kBuildTime);
}

// CMake wraps its messages: the text with every run of white space as one
// blank.
std::string joined(const std::string &text) {
    std::string out;
    for (char c : text) {
        bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}

TEST(ApacheIncludeTest, ADirectoryWithoutHttpdHeaderIsRefusedAtConfigureTime) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.dir().empty());
    const fs::path dir = scratch.dir();
    fs::create_directory(dir / "include");

    CommandResult configured = configure(dir / "build", dir / "include");

    EXPECT_NE(configured.exit_status, 0);
    EXPECT_NE(joined(configured.output)
                  .find("VELDGARD_APACHE_INCLUDE must name the include directory of "
                        "an Apache 1.3, holding httpd.h"),
              std::string::npos)
        << configured.output;
}

TEST(ApacheIncludeTest, ModuleBuiltAgainstHeadersElsewhereStopsRequestsInTheServer) {
    ScratchDir scratch;
    ASSERT_FALSE(scratch.dir().empty());
    const fs::path dir = scratch.dir();
    const fs::path include = dir / "apache" / "include";
    fs::create_directories(include.parent_path());
    fs::copy(fs::path(VELDGARD_SOURCE_DIR) / "webserver" / "include", include,
             fs::copy_options::recursive);

    const fs::path build = dir / "build";
    CommandResult configured = configure(build, include);
    ASSERT_EQ(configured.exit_status, 0) << configured.output;
    EXPECT_NE(
        configured.output.find("mod_vrel is built against the headers in " + include.string()),
        std::string::npos)
        << configured.output;
    CommandResult built = run_command(
        CMAKE_COMMAND, {"--build", build.string(), "--target", "mod_vrel", "-j", "2"}, kBuildTime);
    ASSERT_EQ(built.exit_status, 0) << built.output;
    const fs::path module = build / "module" / "mod_vrel.so";
    ASSERT_TRUE(fs::exists(module));

    SiteOptions options;
    options.vrel_conf = "<CHECK DotDot>\nEnabled 1\nCheckGetArgs 1\n</CHECK>\n";
    options.httpd_conf = "LoadModule vrel_module " + module.string();
    FilterSite site(options);

    EXPECT_EQ(site.send(filter_test::get("/index.html?q=home")).status, 200);
    EXPECT_EQ(site.send(filter_test::get("/index.html?file=../etc/passwd")).status, 403);
    std::vector<std::string> log = site.log_lines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(filter_test::without_time_stamp(log[0]),
              "ERROR: Directory Traversal Request from 127.0.0.1");
}

}  // namespace
