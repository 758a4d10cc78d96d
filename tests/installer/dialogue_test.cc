// The installer's dialogue as a person meets it on a terminal, the layout it
// leaves, and what the Apache user can then do to that layout. Runs in the
// sandbox with the stand-in server installed.
#include <pwd.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http_test.h"
#include "installation.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_installation;
using testing_terminal::end_of_input;
using testing_terminal::terminal;

// The first screen the installer prints, ending at the apxs prompt that waits for a line.
const std::string banner =
    "\n\n\t\tVeldgard (VREL) Installation\n"
    "--------------------------------------------------------------\n\n"
    "*.- Installing Veldgard for Apache\n"
    "Please enter the path of apxs binary.\n"
    "[/usr/local/apache/bin/apxs]: ";
const std::string apxs_prompt = "[/usr/local/apache/bin/apxs]: ";
const std::string user_question = "\nPlease enter the user that runs Apache-Webserver:\n[nobody]: ";
// A refusal repeats the prompt, so the next step expects both together.
const std::string apxs_refused = "File does not exist. Please try again.\n" + apxs_prompt;
const std::string user_refused =
    "User does not exist in this system. Please try again.\n[nobody]: ";

std::string installing_as(const std::string &user) {
    return "\n*.- Installing VREL directories with " + user + " perms\n";
}

uid_t uid_of(const char *user) {
    const passwd *entry = getpwnam(user);
    // An unknown user gives (uid_t)-1, which no expected owner matches.
    return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
}

// A file of the sandbox's /etc changed for one test and put back after it.
class changed_file {
   public:
    // saved_ is declared after path_, so path_ is set before the file is read. The write comes
    // only after the old contents are saved.
    changed_file(std::string path, const std::string &contents)
        : path_(std::move(path)), saved_(read_file(path_)) {
        write_file(path_, contents);
    }
    // Restores the saved text on destruction, also when an assertion ends the test early.
    ~changed_file() { write_file(path_, saved_); }

   private:
    std::string path_;
    std::string saved_;
};

// /etc/passwd without the line of user.
std::string passwd_without(const std::string &user) {
    std::string kept;
    std::string all = read_file("/etc/passwd");
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        end = end == std::string::npos ? all.size() : end + 1;
        std::string line = all.substr(start, end - start);
        // rfind at 0 tests for the prefix "user:", so "nobody:..." is dropped but "nobody2:..." is
        // kept.
        if (line.rfind(user + ":", 0) != 0) {
            // Lines keep their line feeds, so the kept text is the file less whole lines.
            kept += line;
        }
        start = end;
    }
    return kept;
}

class InstallerDialogue : public ::testing::Test {
   protected:
    // Runs once per suite: the server tree is installed once, while each test starts and ends with
    // no installation.
    static void SetUpTestSuite() {
        require_sandbox();
        ASSERT_TRUE(install_server_tree());
    }
    void SetUp() override { remove_installation(); }
    void TearDown() override { remove_installation(); }
};

// One exchange at the terminal: wait for a text, then type keys.
struct step {
    std::string expect;
    std::string keys;
};

struct dialogue_case {
    const char *name;
    std::vector<step> steps;
    int status;
};

void play(const dialogue_case &c) {
    terminal installer({dist_dir + "/installer"}, dist_dir);
    // Each step waits for its text before typing, so keys reach the installer only after the
    // question they answer.
    for (const step &s : c.steps) {
        // On a miss this returns from play only, and the message shows what the installer printed
        // instead.
        ASSERT_TRUE(installer.expect(s.expect)) << c.name << ": waited for \"" << s.expect
                                                << "\", the rest is \"" << installer.rest() << "\"";
        installer.type(s.keys);
    }
    EXPECT_EQ(installer.wait_exit(), c.status) << c.name << ": " << installer.output();
}

TEST_F(InstallerDialogue, EnterAtBothPromptsInstallsWithTheDefaults) {
    terminal installer({dist_dir + "/installer"}, dist_dir);
    ASSERT_TRUE(installer.expect(banner)) << installer.output();
    installer.type("\n");
    // The default apxs path is echoed into the command the installer runs.
    ASSERT_TRUE(installer.expect(
        "\nExecuting: /usr/local/apache/bin/apxs -n vrel -a -i bin/mod_vrel.so\n"));
    ASSERT_TRUE(installer.expect(user_question)) << installer.output();
    installer.type("\n");
    EXPECT_EQ(installer.wait_exit(), 0);
    // After exit, nothing may have been printed beyond the user line and the config notice.
    EXPECT_EQ(installer.rest(), installing_as("nobody") + "\n*.- Installing default config file\n");

    std::string httpd_conf = read_file("/usr/local/apache/conf/httpd.conf");
    EXPECT_NE(httpd_conf.find("\nLoadModule vrel_module libexec/mod_vrel.so\n"), std::string::npos)
        << httpd_conf;
    EXPECT_EQ(read_file("/usr/local/apache/libexec/mod_vrel.so"),
              read_file(dist_dir + "/bin/mod_vrel.so"));
}

TEST_F(InstallerDialogue, RefusedAnswersAreAskedAgainAndOddOnesTakenAsTheyCome) {
    // A directory passes the apxs check. After end of input, the user question takes its default
    // without any key being typed.
    const dialogue_case cases[] = {
        {"a missing apxs path repeats its question",
         {{apxs_prompt, "/no/such/apxs\n"},
          {apxs_refused, "\n"},
          {user_question, "\n"},
          {installing_as("nobody"), ""}},
         0},
        {"a directory is accepted as the apxs path",
         {{apxs_prompt, "/usr/local/apache/bin\n"},
          {"\nExecuting: /usr/local/apache/bin -n vrel -a -i bin/mod_vrel.so\n", ""},
          {user_question, "\n"},
          {installing_as("nobody"), ""}},
         0},
        {"an unknown user repeats its question",
         {{apxs_prompt, "\n"},
          {user_question, "no-such-vrel-user\n"},
          {user_refused, "root\n"},
          {installing_as("root"), ""}},
         0},
        {"an answer that ends at end of input keeps its last character",
         {{apxs_prompt, "\n"},
          {user_question, std::string("root") + end_of_input + end_of_input},
          {installing_as("root"), ""}},
         0},
        {"after end of input the following question takes its default",
         {{apxs_prompt, std::string("/usr/local/apache/bin") + end_of_input + end_of_input},
          {"\nExecuting: /usr/local/apache/bin -n vrel -a -i bin/mod_vrel.so\n", ""},
          {user_question + installing_as("nobody"), ""}},
         0},
    };
    for (const dialogue_case &c : cases) {
        play(c);
        // Each case installs, so the next one must start from no installation.
        remove_installation();
    }
}

TEST_F(InstallerDialogue, EndOfInputWithARefusedDefaultStopsWithStatusOne) {
    {
        // With the default apxs hidden, end of input at the refused prompt has no default left to
        // take.
        fs::rename("/usr/local/apache/bin/apxs", "/usr/local/apache/bin/apxs.hidden");
        // play's assertions return only from play, so the rename back below still runs when a step
        // fails.
        play({"no apxs at the default path",
              {{apxs_prompt, "/no/such/apxs\n"},
               {apxs_refused, end_of_input},
               {"\nEnd of input: /usr/local/apache/bin/apxs does not exist. Installation "
                "stopped.\n",
                ""}},
              1});
        fs::rename("/usr/local/apache/bin/apxs.hidden", "/usr/local/apache/bin/apxs");
    }
    {
        // Only the user file answers, so nobody is not made up by another source.
        changed_file sources("/etc/nsswitch.conf", "passwd: files\ngroup: files\n");
        // Destroyed in reverse order, so /etc/passwd is restored before nsswitch.conf.
        changed_file passwd("/etc/passwd", passwd_without("nobody"));
        play({"no user nobody",
              {{apxs_prompt, "\n"},
               {user_question, end_of_input},
               {"\nEnd of input: user nobody does not exist in this system. Installation "
                "stopped.\n",
                ""}},
              1});
    }
    // A stop before installing must leave /etc/vrel with no entries.
    EXPECT_TRUE(fs::is_empty("/etc/vrel")) << "nothing is installed after a stop";
}

TEST_F(InstallerDialogue, AUserNameReachesTheShellAsOneWord) {
    // A name that holds a command substitution. The passwd line below gives it uid 4711.
    const std::string user = "vrel$(touch /etc/vrel/injected)";
    changed_file passwd("/etc/passwd", read_file("/etc/passwd") + user +
                                           ":x:4711:4711::/nonexistent:/usr/sbin/nologin\n");
    play({"a user name holding a command",
          {{apxs_prompt, "\n"}, {user_question, user + "\n"}, {installing_as(user), ""}},
          0});
    // If the shell had run the substitution, this file would exist.
    EXPECT_FALSE(fs::exists("/etc/vrel/injected"));
    struct stat status {};
    ASSERT_EQ(stat("/etc/vrel/tmp", &status), 0);
    // /etc/vrel/tmp belongs to 4711, so the whole name reached the ownership change.
    EXPECT_EQ(status.st_uid, 4711u);
}

TEST(DistributionDirectory, HoldsWhatTheInstallerNeedsAndNothingElse) {
    const struct {
        const char *path;
        bool executable;
    } expected[] = {
        {"INSTALL", false},   {"bin/mod_vrel.so", true}, {"conf/vrel.conf", false},
        {"dorv-admin", true}, {"installer", true},
    };
    std::vector<std::string> found;
    // Lists files only, recursively, as paths relative to the distribution directory.
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dist_dir)) {
        if (!entry.is_directory()) {
            found.push_back(fs::relative(entry.path(), dist_dir).string());
        }
    }
    // expected is already in byte order ("INSTALL" comes before "bin/" because 'I' sorts before
    // 'b'), so sorting found lets the two lists be compared whole.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (const auto &e : expected) {
        names.push_back(e.path);
        fs::perms perms = fs::status(dist_dir + "/" + e.path).permissions();
        // Only the owner's execute bit is compared.
        EXPECT_EQ((perms & fs::perms::owner_exec) != fs::perms::none, e.executable) << e.path;
    }
    EXPECT_EQ(found, names);
}

// One row of the layout that a run as root leaves.
struct layout_row {
    const char *path;
    fs::file_type kind;
    uid_t owner;
    int mode;              // -1: whatever creating or copying gave it
    std::string contents;  // of a file
};

// Each row names its own entry: a symbolic link in its place is wrong.
void expect_layout(const std::vector<layout_row> &rows) {
    for (const layout_row &row : rows) {
        struct stat status {};
        // lstat and symlink_status look at the entry itself, so a link at the path fails even when
        // its target would match.
        ASSERT_EQ(lstat(row.path, &status), 0) << row.path;
        EXPECT_EQ(fs::symlink_status(row.path).type(), row.kind) << row.path;
        EXPECT_EQ(status.st_uid, row.owner) << row.path;
        if (row.mode >= 0) {
            // 07777 keeps the setuid, setgid and sticky bits along with the permissions.
            EXPECT_EQ(status.st_mode & 07777, static_cast<unsigned>(row.mode)) << row.path;
        }
        if (row.kind == fs::file_type::regular) {
            EXPECT_EQ(read_file(row.path), row.contents) << row.path;
        }
    }
}

// The layout of a run as root with the defaults on a host where the system
// was never installed.
std::vector<layout_row> fresh_layout() {
    // Looked up at call time, so the owner matches the sandbox's current entry for nobody.
    const uid_t nobody = uid_of("nobody");
    return {
        {"/etc/vrel", fs::file_type::directory, 0, 0711, ""},
        {"/etc/vrel/tmp", fs::file_type::directory, nobody, 0700, ""},
        {"/etc/vrel/vrel.log", fs::file_type::regular, nobody, -1, "#VREL LOG FILE\n"},
        {"/etc/vrel/mod_vrel.so", fs::file_type::regular, 0, -1,
         read_file(dist_dir + "/bin/mod_vrel.so")},
        {"/usr/local/bin/dorv-admin", fs::file_type::regular, 0, -1,
         read_file(dist_dir + "/dorv-admin")},
        {"/etc/vrel/vrel.conf", fs::file_type::regular, 0, 0400,
         read_file(dist_dir + "/conf/vrel.conf")},
    };
}

TEST_F(InstallerDialogue, RunsLeaveTheLayoutAndKeepTheAdministratorsBackup) {
    const std::string own_conf = "<CHECK Method>\nEnabled 0\n</CHECK>\n";
    std::vector<layout_row> layout = fresh_layout();
    for (const layout_row &row : layout) {
        // Every regular file must expect non-empty contents, so an emptied file cannot pass the
        // contents check.
        ASSERT_TRUE(row.kind != fs::file_type::regular || !row.contents.empty()) << row.path;
    }
    std::string output;

    ASSERT_EQ(install_with_defaults(output), 0) << output;
    expect_layout(layout);
    EXPECT_FALSE(fs::exists("/etc/vrel/vrel.conf.bak")) << "no backup without an earlier file";

    // The administrator's own configuration, which the next run must move aside.
    write_file("/etc/vrel/vrel.conf", own_conf);
    ASSERT_EQ(install_with_defaults(output), 0) << output;
    // Index 2 is the log; each run appends one more header line.
    layout[2].contents = "#VREL LOG FILE\n#VREL LOG FILE\n";
    // The second run keeps the earlier configuration as vrel.conf.bak and installs its own.
    layout.push_back({"/etc/vrel/vrel.conf.bak", fs::file_type::regular, 0, -1, own_conf});
    expect_layout(layout);

    ASSERT_EQ(install_with_defaults(output), 0) << output;
    // After the third run, the backup still holds the administrator's file, not the configuration
    // the second run installed.
    layout[2].contents += "#VREL LOG FILE\n";
    expect_layout(layout);
}

// What the Apache user can do to /etc/vrel: the status of script run by
// /bin/sh as that user.
int as_apache_user(const std::string &script) {
    // setpriv runs the script as nobody and nogroup with no supplementary groups, so it has only
    // that user's rights.
    return veldgard::test::run_command(
               "/usr/bin/setpriv",
               {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "/bin/sh", "-c", script})
        .exit_status;
}

// What lstat and reading show of path: kind, owner, mode and contents (of a
// file) or target (of a symbolic link).
std::string description_of(const std::string &path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return "missing";
    }
    // st_mode also holds the file type bits, so a change of kind changes the description too.
    std::string text = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid);
    if (S_ISREG(status.st_mode)) {
        text += " " + read_file(path);
    } else if (S_ISLNK(status.st_mode)) {
        text += " -> " + fs::read_symlink(path).string();
    }
    return text;
}

std::map<std::string, std::string> descriptions_of(const std::vector<std::string> &paths) {
    std::map<std::string, std::string> descriptions;
    for (const std::string &path : paths) {
        descriptions[path] = description_of(path);
    }
    return descriptions;
}

// The directory itself followed by its direct entries, without recursion.
std::vector<std::string> entries_of(const char *directory) {
    std::vector<std::string> paths = {directory};
    for (const fs::directory_entry &entry : fs::directory_iterator(directory)) {
        paths.push_back(entry.path());
    }
    return paths;
}

TEST_F(InstallerDialogue, TheApacheUserCannotChangeTheBaseDirectory) {
    std::string output;
    ASSERT_EQ(install_with_defaults(output), 0) << output;
    const struct {
        const char *name;
        const char *script;
    } attacks[] = {
        {"renames its own module over mod_vrel.so",
         "echo planted > /etc/vrel/tmp/own.so && mv -f /etc/vrel/tmp/own.so /etc/vrel/mod_vrel.so"},
        {"replaces the log by a symbolic link", "ln -sf /etc/passwd /etc/vrel/vrel.log"},
        {"links the backup to a root file", "ln -sf /etc/passwd /etc/vrel/vrel.conf.bak"},
        {"links the configuration to a root file", "ln -sf /etc/passwd /etc/vrel/vrel.conf"},
        {"moves the configuration away", "mv /etc/vrel/vrel.conf /etc/vrel/tmp/"},
    };
    // Taken once, so every script is compared with the same state.
    const std::map<std::string, std::string> before = descriptions_of(entries_of("/etc/vrel"));
    for (const auto &attack : attacks) {
        // Each script must fail and leave every entry of /etc/vrel as it was.
        EXPECT_NE(as_apache_user(attack.script), 0) << attack.name;
        EXPECT_EQ(descriptions_of(entries_of("/etc/vrel")), before) << attack.name;
    }
    // Both writes must still succeed, so the locked-down directory keeps the log and the body
    // directory writable for the Apache user.
    EXPECT_EQ(as_apache_user("echo line >> /etc/vrel/vrel.log && echo body > /etc/vrel/tmp/body"),
              0)
        << "the server's children still write the log and their body files";
}

// Root files that links planted in /etc/vrel name.
const std::string victims = "/etc/veldgard-victims";

TEST_F(InstallerDialogue, ARunOverAnOlderLayoutTakesItBackAndWritesThroughNoPlantedLink) {
    const struct {
        const char *name;
        bool as_root;  // what this kernel lets only root plant
        std::string script;
    } cases[] = {
        {"symbolic links at every name that root writes", false,
         "cd /etc/vrel && rm -rf tmp && ln -s " + victims + "/dir tmp && ln -sf " + victims +
             "/log vrel.log && ln -sf " + victims + "/conf vrel.conf && ln -sf " + victims +
             "/bak vrel.conf.bak && ln -sf " + victims + "/module mod_vrel.so"},
        {"a fifo, a directory and the Apache user's own files", false,
         "cd /etc/vrel && rm -rf tmp vrel.log mod_vrel.so vrel.conf && echo planted > tmp && "
         "mkfifo vrel.log && echo planted > mod_vrel.so && mkdir vrel.conf && "
         "echo planted > vrel.conf.bak"},
        {"a hard link at the log to a root file", true,
         "echo victim > /etc/vrel/victim && ln -f /etc/vrel/victim /etc/vrel/vrel.log"},
    };
    // Root-owned targets that planted links point at. Their descriptions must be unchanged after
    // the run.
    fs::create_directory(victims);
    fs::create_directory(victims + "/dir");
    for (const char *name : {"log", "conf", "bak", "module"}) {
        write_file(victims + "/" + name, "victim\n");
    }
    std::string output;
    for (const auto &c : cases) {
        ASSERT_EQ(install_with_defaults(output), 0) << output;
        // The layout of earlier installers: the directory was the Apache user's.
        ASSERT_EQ(chown("/etc/vrel", uid_of("nobody"), 0), 0);
        // With nobody as owner and mode 0700, the Apache user can plant entries as it could under
        // that layout.
        ASSERT_EQ(chmod("/etc/vrel", 0700), 0);
        // Cases marked as_root are planted by a root shell; the others are planted by the Apache
        // user.
        int planted = c.as_root
                          ? veldgard::test::run_command("/bin/sh", {"-c", c.script}).exit_status
                          : as_apache_user(c.script);
        ASSERT_EQ(planted, 0) << c.name;
        // The victims' entries plus /etc/vrel/victim, which only the hard-link case makes. For the
        // other cases it is described as "missing".
        std::vector<std::string> targets = entries_of(victims.c_str());
        targets.push_back("/etc/vrel/victim");
        const std::map<std::string, std::string> before = descriptions_of(targets);

        ASSERT_EQ(install_with_defaults(output), 0) << c.name << ": " << output;
        SCOPED_TRACE(c.name);
        expect_layout(fresh_layout());
        // symlink_status also sees a dangling link, so no planted backup of any kind may remain.
        EXPECT_FALSE(fs::exists(fs::symlink_status("/etc/vrel/vrel.conf.bak")))
            << "nothing of the Apache user's is kept as the backup";
        // No target changed, so the run wrote through none of the planted names.
        EXPECT_EQ(descriptions_of(targets), before);
        // Removed so that the next case installs into an empty sandbox.
        remove_installation();
    }
    fs::remove_all(victims);
}

}  // namespace
