// apxs against the installed tree: installing a module file and writing its
// lines into httpd.conf, and refusing bad input with httpd.conf untouched.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server_tree.h"

namespace {

using server_tree::apxs;
using server_tree::entries;
using server_tree::kConf;
using server_tree::kLibexec;
using server_tree::kRoot;
using server_tree::read_file;
using server_tree::write_file;
using Names = std::vector<std::string>;

const std::string kProbe = PROBE_MODULE;  // record probe_module, file probe_module.so
// apxs keeps the source file's own name under libexec; TakesTheNameFromTheFileWithoutN shows this
// with mod_probe.so.
const std::string kInstalledProbe = kLibexec + "/probe_module.so";
// The record name is probe_module and the path is relative to the server root, as both apxs writes
// it and httpd -t accepts it.
const std::string kProbeLine = "LoadModule probe_module libexec/probe_module.so\n";

using ApxsTest = server_tree::InstalledTree;

// A failed stat is recorded as a test failure but still returns the zero-initialised struct, so
// the comparisons that follow run on zeros and not on indeterminate values.
struct stat status_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(ApxsTest, InstallsAndActivatesTellingWhatItDoes) {
    // For -a the expected output is one line on the install, with source, destination and mode
    // 0755, then one on activating; for -A the second line says preparing instead.
    auto result = apxs({"-n", "probe", "-i", "-a", kProbe});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output, "[installing " + kProbe + " as " + kInstalledProbe +
                                 ", mode 0755]\n"
                                 "[activating module `probe' in " +
                                 kConf + "]\n");
    // The installed copy is compared byte for byte with its source.
    EXPECT_EQ(read_file(kInstalledProbe), read_file(kProbe));

    result = apxs({"-n", "probe", "-i", "-A", kProbe});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output, "[installing " + kProbe + " as " + kInstalledProbe +
                                 ", mode 0755]\n"
                                 "[preparing module `probe' in " +
                                 kConf + "]\n");
}

// Without -n the name is taken from the file: mod_probe.so gives the record probe_module and keeps
// mod_probe.so as the path. The leading newline in the search makes sure the line starts a line of
// its own.
TEST_F(ApxsTest, TakesTheNameFromTheFileWithoutN) {
    const std::string source = kRoot + "/mod_probe.so";
    write_file(source, read_file(kProbe));
    auto result = apxs({"-i", "-a", source});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_NE(read_file(kConf).find("\nLoadModule probe_module libexec/mod_probe.so\n"),
              std::string::npos);
}

TEST_F(ApxsTest, InstallsANewFileRenamedOverTheOld) {
    const std::string source = kRoot + "/probe_module.so";
    write_file(source, read_file(kProbe));
    // With the source at 0600, an installed mode of 0755 can only come from apxs and not from the
    // source's bits.
    ASSERT_EQ(chmod(source.c_str(), 0600), 0);
    ASSERT_EQ(apxs({"-n", "probe", "-i", source}).exit_status, 0);
    // A different inode after the second install shows that the new file was created apart and
    // renamed over the old one; afterwards libexec must hold the final name alone.
    const ino_t first = status_of(kInstalledProbe).st_ino;

    auto result = apxs({"-n", "probe", "-i", source});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    const struct stat second = status_of(kInstalledProbe);
    EXPECT_NE(second.st_ino, first) << "the old file is replaced, not written over";
    EXPECT_EQ(second.st_mode & 07777, 0755u);
    EXPECT_EQ(entries(kLibexec), Names{"probe_module.so"}) << "no temporary file is left";
}

TEST_F(ApxsTest, KeepsTheModeAndOwnerOfHttpdConf) {
    // Changing the owner to uid and gid 1 needs a privileged test process. After its rewrite, apxs
    // must leave both ids and mode 0640 as they were.
    ASSERT_EQ(chmod(kConf.c_str(), 0640), 0);
    ASSERT_EQ(chown(kConf.c_str(), 1, 1), 0);
    ASSERT_EQ(apxs({"-n", "probe", "-i", "-a", kProbe}).exit_status, 0);
    const struct stat st = status_of(kConf);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1u);
    EXPECT_EQ(st.st_gid, 1u);
    // Finding just these two names in conf shows that the rewrite left no temporary file behind.
    EXPECT_EQ(entries(kRoot + "/conf"), (Names{"httpd.conf", "httpd.conf.default"}))
        << "no temporary file is left";
}

TEST_F(ApxsTest, RewritesTheFileALinkNames) {
    const std::string real = kRoot + "/conf/site.conf";
    // httpd.conf becomes a relative symlink to site.conf. apxs must write the new line into the
    // target and keep the link itself, which lstat checks without following it.
    ASSERT_EQ(rename(kConf.c_str(), real.c_str()), 0);
    ASSERT_EQ(symlink("site.conf", kConf.c_str()), 0);
    ASSERT_EQ(apxs({"-n", "probe", "-i", "-a", kProbe}).exit_status, 0);
    struct stat st {};
    ASSERT_EQ(lstat(kConf.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_NE(read_file(real).find(kProbeLine), std::string::npos);
}

TEST_F(ApxsTest, DefaultConfigurationGetsOneLoadModuleLine) {
    // After two -a runs the file must be the shipped text plus exactly one line at its end, so the
    // second run adds nothing.
    const std::string shipped = read_file(kConf);
    ASSERT_EQ(apxs({"-n", "probe", "-i", "-a", kProbe}).exit_status, 0);
    ASSERT_EQ(apxs({"-n", "probe", "-i", "-a", kProbe}).exit_status, 0);
    EXPECT_EQ(read_file(kConf), shipped + kProbeLine);
}

// The command lines of the installer (from its distribution directory) and
// of the console's Enable and Disable, on the filter module itself.
TEST_F(ApxsTest, RunsTheCommandLinesOfTheInstallerAndTheConsole) {
    // The module is placed twice: under dist/bin for the relative path run from dist, and under
    // /etc/vrel for the absolute paths. /etc/vrel must already exist, since write_file creates no
    // directories.
    const std::string shipped = read_file(kConf);
    const std::string dist = kRoot + "/dist";
    ASSERT_EQ(mkdir(dist.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dist + "/bin").c_str(), 0755), 0);
    write_file(dist + "/bin/mod_vrel.so", read_file(VREL_MODULE));
    write_file("/etc/vrel/mod_vrel.so", read_file(VREL_MODULE));
    const std::string vrel_line = "LoadModule vrel_module libexec/mod_vrel.so\n";
    // Each step is a whole shell line, so the cd applies to its apxs. conf is the full expected
    // httpd.conf after that step: the line added, then commented out with "#", then active again
    // in the same place.
    const struct {
        std::string command;
        std::string conf;
    } steps[] = {
        {"cd " + dist + " && " + server_tree::kApxs + " -n vrel -a -i bin/mod_vrel.so",
         shipped + vrel_line},
        {server_tree::kApxs + " -n vrel -i -A /etc/vrel/mod_vrel.so", shipped + "#" + vrel_line},
        {server_tree::kApxs + " -n vrel -i -a /etc/vrel/mod_vrel.so", shipped + vrel_line},
    };
    // Running each command through /bin/sh -c is what makes the cd and the && in the first step
    // work.
    for (const auto &step : steps) {
        auto result = veldgard::test::run_command("/bin/sh", {"-c", step.command});
        EXPECT_EQ(result.exit_status, 0) << step.command << ": " << result.output;
        EXPECT_EQ(read_file(kConf), step.conf) << step.command;
        // After every step httpd's own -t check must accept the file, so each form apxs writes is
        // valid to the server.
        result = veldgard::test::run_httpd({"-t"});
        EXPECT_EQ(result.output, "Syntax OK\n") << step.command;
    }
}

// before is written into httpd.conf, then apxs -n probe -i runs once per option in order, and the
// file must then equal after.
struct EditCase {
    const char *name;
    std::string before;
    std::vector<std::string> options;  // one apxs run each
    std::string after;
};

// kLoad is the LoadModule line and kAdd the AddModule line for probe. kAdd is added only when the
// file keeps a module list.
const std::string kLoad = "LoadModule probe_module libexec/probe_module.so\n";
const std::string kAdd = "AddModule mod_probe.c\n";

// Together these cases fix the editing rules. A new line goes after the last LoadModule line,
// counting commented ones, or at the end of the file, adding a newline if the last line lacks one.
// Toggling happens in place with a bare "#". The directive matches in any case, and a second line
// for the same module is removed. A name that merely starts the same is left alone. AddModule is
// written only next to an active ClearModuleList or AddModule. Lines ending in CR LF are kept,
// while new lines end in LF. For example, -a, -A, -a on "Listen 8080\n" adds kLoad at the end,
// comments it out, then activates it again.
const EditCase kEditCases[] = {
    {"a new line goes after the last LoadModule line, commented or not",
     "Listen 8080\n# LoadModule foo_module libexec/mod_foo.so\nDocumentRoot htdocs\n",
     {"-a"},
     "Listen 8080\n# LoadModule foo_module libexec/mod_foo.so\n" + kLoad + "DocumentRoot htdocs\n"},
    {"-a twice leaves one line",
     "LoadModule x_module libexec/x.so\nListen 8080\n",
     {"-a", "-a"},
     "LoadModule x_module libexec/x.so\n" + kLoad + "Listen 8080\n"},
    {"-A comments an active line out where it stands",
     "LoadModule probe_module libexec/old.so\nListen 8080\n",
     {"-A"},
     "#" + kLoad + "Listen 8080\n"},
    {"-a activates a commented-out line where it stands",
     "# LoadModule probe_module libexec/probe_module.so\nLoadModule x_module libexec/x.so\n",
     {"-a"},
     kLoad + "LoadModule x_module libexec/x.so\n"},
    {"-a, -A, -a", "Listen 8080\n", {"-a", "-A", "-a"}, "Listen 8080\n" + kLoad},
    {"a file without LoadModule lines gets the line at its end",
     "Listen 8080\nUser nobody",
     {"-a"},
     "Listen 8080\nUser nobody\n" + kLoad},
    {"an empty file", "", {"-A"}, "#" + kLoad},
    {"the directive's name in any case",
     "  loadmodule probe_module libexec/probe_module.so\n",
     {"-A"},
     "#" + kLoad},
    {"further lines for the module fold into the first",
     kLoad + "Listen 8080\n#" + kLoad,
     {"-A"},
     "#" + kLoad + "Listen 8080\n"},
    {"another module whose name begins the same stays",
     "LoadModule probe2_module libexec/mod_probe2.so\n",
     {"-a"},
     "LoadModule probe2_module libexec/mod_probe2.so\n" + kLoad},
    {"with ClearModuleList, AddModule after the last AddModule line, once",
     "LoadModule x_module libexec/x.so\nClearModuleList\nAddModule mod_x.c\nListen 8080\n",
     {"-a", "-a"},
     "LoadModule x_module libexec/x.so\n" + kLoad + "ClearModuleList\nAddModule mod_x.c\n" + kAdd +
         "Listen 8080\n"},
    {"-A comments out both lines of the pair",
     kLoad + "ClearModuleList\n" + kAdd,
     {"-A"},
     "#" + kLoad + "ClearModuleList\n#" + kAdd},
    {"with ClearModuleList and no AddModule line, AddModule after ClearModuleList",
     "LoadModule x_module libexec/x.so\nClearModuleList\nListen 8080\n",
     {"-a"},
     "LoadModule x_module libexec/x.so\n" + kLoad + "ClearModuleList\n" + kAdd + "Listen 8080\n"},
    {"an active AddModule line without ClearModuleList keeps a module list too",
     "AddModule mod_x.c\n",
     {"-a"},
     "AddModule mod_x.c\n" + kLoad + kAdd},
    {"lines ended by CR LF",
     "LoadModule x_module libexec/x.so\r\nClearModuleList\r\n",
     {"-a"},
     "LoadModule x_module libexec/x.so\r\n" + kLoad + "ClearModuleList\r\n" + kAdd},
    {"commented-out ClearModuleList and AddModule lines do not",
     "#ClearModuleList\n#AddModule mod_x.c\n",
     {"-a"},
     "#ClearModuleList\n#AddModule mod_x.c\n" + kLoad},
};

TEST_F(ApxsTest, WritesTheModuleLinesInPlace) {
    // Each case rewrites httpd.conf first, so its result does not depend on the case before it;
    // libexec keeps the installed file between cases.
    for (const EditCase &c : kEditCases) {
        write_file(kConf, c.before);
        for (const std::string &option : c.options) {
            auto result = apxs({"-n", "probe", "-i", option, kProbe});
            EXPECT_EQ(result.exit_status, 0) << c.name << ": " << option << ": " << result.output;
        }
        EXPECT_EQ(read_file(kConf), c.after) << c.name;
    }
}

// args go to apxs as they stand; exit_status and the whole output are what apxs must give.
struct BadCase {
    const char *name;
    std::vector<std::string> args;
    int exit_status;
    std::string output;
};

// Every malformed command line gets kUsage with exit 2, while exit 1 goes to a well-formed command
// whose file, name or configuration is refused.
const std::string kUsage = "usage: apxs -i [-a | -A] [-n NAME] FILE\n";
const std::string kPage = kRoot + "/htdocs/index.html";

// Without -n, probe_module.so gives the record probe_module_module, which the file does not hold.
// For "a b.so" the file does not exist, yet the name error is reported, so the file-name check
// comes before the existence check.
const BadCase kBadCases[] = {
    {"no arguments", {}, 2, kUsage},
    {"an unknown option", {"-x", "-i", kProbe}, 2, kUsage},
    {"-n without its name", {"-i", "-n"}, 2, kUsage},
    {"-a with -A", {"-n", "probe", "-i", "-a", "-A", kProbe}, 2, kUsage},
    {"-a without -i", {"-n", "probe", "-a", kProbe}, 2, kUsage},
    {"no file", {"-n", "probe", "-i", "-a"}, 2, kUsage},
    {"two files", {"-n", "probe", "-i", "-a", kProbe, kProbe}, 2, kUsage},
    {"a missing file",
     {"-i", "-a", "/nonexistent/mod_probe.so"},
     1,
     "apxs: /nonexistent/mod_probe.so: no such file\n"},
    {"a directory", {"-n", "probe", "-i", "-a", "/tmp"}, 1, "apxs: /tmp: not a regular file\n"},
    {"not a shared object",
     {"-n", "probe", "-i", "-a", kPage},
     1,
     "apxs: " + kPage + ": not a shared object\n"},
    {"a module of another name",
     {"-n", "vrel", "-i", "-a", kProbe},
     1,
     "apxs: " + kProbe + ": no module record vrel_module in it\n"},
    {"a name taken from the file that holds no record",
     {"-i", "-a", kProbe},
     1,
     "apxs: " + kProbe + ": no module record probe_module_module in it\n"},
    {"a name that is no identifier",
     {"-n", "a b", "-i", "-a", kProbe},
     1,
     "apxs: invalid module name 'a b'; name it with -n\n"},
    {"a file name the configuration cannot carry",
     {"-n", "probe", "-i", "-a", kRoot + "/a b.so"},
     1,
     "apxs: unusable module file name 'a b.so'\n"},
};

// The cases run one after another on the same tree, with no reinstall between them. An unchanged
// httpd.conf and an empty libexec after each case show that every refusal happens before anything
// is installed or written.
TEST_F(ApxsTest, RefusesBadInputLeavingEverythingAsItWas) {
    const std::string shipped = read_file(kConf);
    for (const BadCase &c : kBadCases) {
        auto result = apxs(c.args);
        EXPECT_EQ(result.exit_status, c.exit_status) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(read_file(kConf), shipped) << c.name;
        EXPECT_EQ(entries(kLibexec), Names{}) << c.name;
    }
}

// A missing httpd.conf is detected before the module file is copied, so libexec stays empty.
TEST_F(ApxsTest, RefusesWithoutHttpdConf) {
    ASSERT_EQ(unlink(kConf.c_str()), 0);
    auto result = apxs({"-n", "probe", "-i", "-a", kProbe});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "apxs: " + kConf + ": no such file\n");
    EXPECT_EQ(entries(kLibexec), Names{}) << "nothing is installed";
}

TEST_F(ApxsTest, RefusesAConfigurationItCannotWrite) {
    const std::string conf_dir = kRoot + "/conf";
    const std::string shipped = read_file(kConf);
    // Bind-mounting conf onto itself and then remounting it read-only makes the directory
    // unwritable even to a privileged process, which permission bits alone would not stop. Doing
    // this needs the right to mount.
    ASSERT_EQ(mount(conf_dir.c_str(), conf_dir.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, conf_dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              0);
    auto result = apxs({"-n", "probe", "-i", "-a", kProbe});
    // The mount is undone at once, before any check, so TearDown and later tests find conf
    // writable again.
    EXPECT_EQ(umount(conf_dir.c_str()), 0);

    EXPECT_EQ(result.exit_status, 1);
    // The message names the conf directory and not the file, and the empty libexec shows this
    // check also runs before installing.
    EXPECT_EQ(result.output, "apxs: " + conf_dir + ": cannot write there\n");
    EXPECT_EQ(read_file(kConf), shipped);
    EXPECT_EQ(entries(kLibexec), Names{}) << "nothing is installed";
}

}  // namespace
