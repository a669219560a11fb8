// The program's own files: write_file_safely (temporary names, permissions, failures that keep the
// target, symbolic links), the configuration directory, reading a file under its dotted name,
// saving the tables, and the URL history file.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/config.h"
#include "app/options.h"
#include "config_test_support.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/os.h"
#include "dialogs/message_box.h"
#include "view/help_dialogs.h"

namespace norvo {
namespace {

using namespace test;

class FilesTest : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        reset_all_options();
        init_utf8_codepage_index();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        reset_all_options();
        remove_tree(dir);
    }
    // Names in the directory other than the given ones.
    std::string leftovers(std::initializer_list<std::string> expected) {
        std::string found;
        std::string command = "ls -A '" + dir + "'";
        FILE *p = popen(command.c_str(), "r");
        char line[512];
        while (p && fgets(line, sizeof line, p)) {
            std::string name(line);
            name.pop_back();
            bool known = false;
            for (const auto &e : expected) known |= e == name;
            if (!known) found += name + " ";
        }
        if (p) pclose(p);
        return found;
    }
};

TEST_F(FilesTest, WriteReplacesTheTargetKeepingItsModeAndLeavesNoTemporaryFile) {
    std::string target = dir + "/norvo.cfg";
    write_file(target, "old");
    chmod(target.c_str(), 0644);
    EXPECT_EQ(write_file_safely(target.c_str(), "new text\r\n", 1), 0);
    EXPECT_EQ(read_file(target), "new text\r\n");
    EXPECT_EQ(mode_of(target), 0644);
    EXPECT_EQ(leftovers({"norvo.cfg"}), "");
    // A new file gets 0600.
    EXPECT_EQ(write_file_safely((dir + "/norvo.his").c_str(), "h", 0), 0);
    EXPECT_EQ(mode_of(dir + "/norvo.his"), 0600);
    remove_file_retry((dir + "/norvo.his").c_str());
    // A name without a dot gets the number appended to the whole name.
    EXPECT_EQ(write_file_safely((dir + "/plain").c_str(), "x", 0), 0);
    EXPECT_EQ(read_file(dir + "/plain"), "x");
    EXPECT_EQ(leftovers({"norvo.cfg", "plain"}), "");
}

TEST_F(FilesTest, WriteSkipsTemporaryNamesThatExist) {
    std::string target = dir + "/norvo.cfg";
    // Not of the kind a killed writer leaves behind (mode 0600), so not taken for stale.
    write_file(dir + "/norvo.c0", "someone else's");
    chmod((dir + "/norvo.c0").c_str(), 0644);
    mkdir((dir + "/norvo.c1").c_str(), 0700);
    EXPECT_EQ(write_file_safely(target.c_str(), "saved", 1), 0);
    EXPECT_EQ(read_file(target), "saved");
    EXPECT_EQ(read_file(dir + "/norvo.c0"), "someone else's");
    EXPECT_EQ(leftovers({"norvo.cfg", "norvo.c0", "norvo.c1"}), "");
}

TEST_F(FilesTest, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
    // A non-empty directory where the file should go: the rename over it fails.
    std::string target = dir + "/norvo.cfg";
    mkdir(target.c_str(), 0700);
    write_file(target + "/inside", "kept");
    int result = write_file_safely(target.c_str(), "text", 1);
    EXPECT_LT(result, 0);
    EXPECT_EQ(read_file(target + "/inside"), "kept");
    EXPECT_EQ(leftovers({"norvo.cfg"}), "");
    // A directory that does not exist: nothing is created.
    EXPECT_EQ(write_file_safely((dir + "/missing/norvo.cfg").c_str(), "text", 0), -ENOENT);
}

TEST_F(FilesTest, FailedWriteKeepsTheOldContents) {
    // A file size limit makes the write itself fail (EFBIG), also for root.
    std::string target = dir + "/cookies.txt";
    write_file(target, "old cookies");
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = write_file_safely(target.c_str(), "a text longer than four bytes", 1);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, -EFBIG);
    EXPECT_EQ(read_file(target), "old cookies");
    EXPECT_EQ(leftovers({"cookies.txt"}), "");
}

TEST_F(FilesTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
    mkdir((dir + "/real").c_str(), 0700);
    std::string real = dir + "/real/bookmark.htm";
    write_file(real, "old");
    chmod(real.c_str(), 0644);
    std::string link = dir + "/bookmark.htm";
    ASSERT_EQ(symlink("real/bookmark.htm", link.c_str()), 0);
    EXPECT_EQ(write_file_safely(link.c_str(), "new", 1), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(mode_of(real), 0644);
    EXPECT_EQ(leftovers({"real", "bookmark.htm"}), "");
}

// Whatever is not a regular file stays as it is: devices, FIFOs and dangling links, also behind links.
TEST_F(FilesTest, WriteReplacesOnlyRegularFiles) {
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    bool have_device = mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const struct {
        const char *name, *link_to; // the link's target, or none for the thing itself
        mode_t type;                // what stat (following links) of the name finds, 0 for nothing
    } cases[] = {
        {"fifo", nullptr, S_IFIFO},      {"norvo.his", "fifo", S_IFIFO},
        {"norvo.cfg", "null", S_IFCHR},  {"cookies.txt", "missing/cookies.txt", 0},
        {"bookmark.htm", "gone.htm", 0},
    };
    for (const auto &c : cases) {
        if (!have_device && c.type == S_IFCHR) continue;
        std::string path = dir + "/" + c.name;
        if (c.link_to) {
            ASSERT_EQ(symlink(c.link_to, path.c_str()), 0);
        }
        EXPECT_LT(write_file_safely(path.c_str(), "replaced", 1), 0) << c.name;
        struct stat st;
        if (c.link_to) {
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.name;
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name;
        }
        if (c.type) {
            EXPECT_TRUE(!stat(path.c_str(), &st) && (st.st_mode & S_IFMT) == c.type) << c.name;
        } else {
            EXPECT_NE(stat(path.c_str(), &st), 0) << c.name << ": nothing was made where the link points";
        }
    }
    EXPECT_EQ(leftovers({"fifo", "null", "norvo.his", "norvo.cfg", "cookies.txt", "bookmark.htm"}), "");
}

// A writer killed between creating its temporary file and the rename leaves the file behind; the next
// write removes such files, but not one that a live writer holds (locked) or one of another kind.
TEST_F(FilesTest, WriteRemovesStaleTemporaryFilesOnly) {
    std::string target = dir + "/norvo.his";
    write_file(target, "old");
    for (const char *name : {"norvo.h0", "norvo.h1", "norvo.h2", "norvo.h4", "norvo.h"}) {
        write_file(dir + "/" + name, "stale");
        chmod((dir + "/" + name).c_str(), 0600);
    }
    int live = open((dir + "/norvo.h2").c_str(), O_RDONLY);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    EXPECT_EQ(write_file_safely(target.c_str(), "new", 0), 0);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(read_file(dir + "/norvo.h2"), "stale") << "a live writer's file stays";
    EXPECT_EQ(leftovers({"norvo.his", "norvo.h2", "norvo.h"}), "");
    close(live);
    EXPECT_EQ(write_file_safely(target.c_str(), "newer", 0), 0);
    EXPECT_EQ(leftovers({"norvo.his", "norvo.h"}), "") << "a name without a number is not ours";
}

TEST_F(FilesTest, ReadWholeFileReadsOnlyRegularFilesOfBoundedSize) {
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (dir + "/null").c_str()), 0);
    write_file(dir + "/huge", "");
    ASSERT_EQ(truncate((dir + "/huge").c_str(), whole_file_limit + 1), 0);
    const struct {
        const char *name;
        int error;
        const char *text;    // what is read, or none
        const char *message; // the end of the message after the path, or none
    } cases[] = {
        {"fifo", EINVAL, nullptr, ": not a regular file\n"},
        {"zero", EINVAL, nullptr, ": not a regular file\n"},
        {"huge", EFBIG, nullptr, ": larger than 64 MB\n"},
        {"null", 0, "", nullptr},
        {"missing", ENOENT, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        int error = -1;
        alarm(10); // a read that blocks ends the test rather than hanging it
        testing::internal::CaptureStderr();
        char *text = read_whole_file(path.c_str(), &error);
        std::string message = testing::internal::GetCapturedStderr();
        alarm(0);
        EXPECT_EQ(error, c.error) << c.name;
        if (c.text) {
            EXPECT_STREQ(text, c.text) << c.name;
        } else {
            EXPECT_EQ(text, nullptr) << c.name;
        }
        if (text) mem_free(text);
        EXPECT_EQ(message, c.message ? "Can't read " + path + c.message : "") << c.name;
    }
}

TEST_F(FilesTest, ReadWholeFileTurnsNulBytesIntoBlanks) {
    write_file(dir + "/f", std::string("a\0b", 3));
    char *text = read_whole_file((dir + "/f").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a b");
    mem_free(text);
    EXPECT_EQ(read_whole_file((dir + "/none").c_str()), nullptr);
}

class ConfigDirectoryTest : public FilesTest {
  protected:
    std::string saved_home;
    bool had_home = false;
    void SetUp() override {
        FilesTest::SetUp();
        if (const char *home = std::getenv("HOME")) {
            had_home = true;
            saved_home = home;
        }
        setenv("HOME", (dir + "///").c_str(), 1);
        unsetenv("CONFIG_DIR");
    }
    void TearDown() override {
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        else
            unsetenv("HOME");
        unsetenv("CONFIG_DIR");
        FilesTest::TearDown();
    }
};

TEST_F(ConfigDirectoryTest, IsMadeInHomeWithMode0700AndFoundAgain) {
    setup_config_directory();
    ASSERT_NE(config_directory, nullptr);
    EXPECT_EQ(std::string(config_directory), dir + "/norvo.cfg/");
    EXPECT_EQ(config_dir_is_new, 1);
    EXPECT_EQ(mode_of(dir + "/norvo.cfg"), 0700);
    EXPECT_NE(std::string(system_name_text), "");

    chmod((dir + "/norvo.cfg").c_str(), 0755);
    setup_config_directory();
    EXPECT_EQ(config_dir_is_new, 0);
    EXPECT_EQ(mode_of(dir + "/norvo.cfg"), 0700);
}

// The mode is set only on a directory of the user's own, never through a link.
TEST_F(ConfigDirectoryTest, ModeOfALinkedOrForeignDirectoryIsKept) {
    mkdir((dir + "/shared").c_str(), 0700);
    chmod((dir + "/shared").c_str(), 01777);
    ASSERT_EQ(symlink("shared", (dir + "/norvo.cfg").c_str()), 0);
    setup_config_directory();
    ASSERT_NE(config_directory, nullptr);
    EXPECT_EQ(std::string(config_directory), dir + "/norvo.cfg/");
    EXPECT_EQ(config_dir_is_new, 0);
    EXPECT_EQ(mode_of(dir + "/shared"), 01777);

    if (geteuid() != 0) return; // only root can give a directory away
    unlink((dir + "/norvo.cfg").c_str());
    mkdir((dir + "/norvo.cfg").c_str(), 0755);
    chmod((dir + "/norvo.cfg").c_str(), 0755);
    ASSERT_EQ(chown((dir + "/norvo.cfg").c_str(), 65534, 65534), 0);
    setup_config_directory();
    EXPECT_EQ(mode_of(dir + "/norvo.cfg"), 0755);
}

TEST_F(ConfigDirectoryTest, ConfigDirNamesADirectoryBelowHome) {
    mkdir((dir + "/conf").c_str(), 0755);
    setenv("CONFIG_DIR", "conf//", 1);
    setup_config_directory();
    ASSERT_NE(config_directory, nullptr);
    EXPECT_EQ(std::string(config_directory), dir + "/conf/norvo/");
    EXPECT_EQ(mode_of(dir + "/conf/norvo"), 0700);
}

TEST_F(ConfigDirectoryTest, FilesAreReadInOrderAndUnderTheirDottedNames) {
    setup_config_directory();
    ASSERT_NE(config_directory, nullptr);
    std::string cfg = config_directory;
    write_file(cfg + ".norvo.cfg", "max_connections 9\r\nretries 5\r\n");
    write_file(cfg + "html.cfg", "html_margin 1\r\n");
    write_file(cfg + "user.cfg", "retries 7\r\n");
    load_all_config_files();
    EXPECT_EQ(max_connections, 9);
    EXPECT_EQ(retries, 7) << "user.cfg is read last";
    EXPECT_EQ(html_options.html_margin, 1);
}

TEST_F(ConfigDirectoryTest, SavingWritesBothTablesAndNeverUserCfg) {
    setup_config_directory();
    ASSERT_NE(config_directory, nullptr);
    std::string cfg = config_directory;
    write_file(cfg + "user.cfg", "retries 7\n");
    max_connections = 11;
    save_main_config(nullptr);
    save_html_config(nullptr);
    std::string saved = read_file(cfg + "norvo.cfg");
    EXPECT_NE(saved.find("\r\nmax_connections 11\r\n"), std::string::npos);
    EXPECT_EQ(read_file(cfg + "html.cfg").rfind("# This file", 0), 0u);
    EXPECT_EQ(read_file(cfg + "user.cfg"), "retries 7\n");
    EXPECT_EQ(mode_of(cfg + "norvo.cfg"), 0600);

    max_connections = 3;
    apply_config_file(config_directory, "norvo.cfg");
    EXPECT_EQ(max_connections, 11);
    // Without a directory nothing is written anywhere, the current directory included.
    EXPECT_EQ(save_config_table(nullptr, "norvo.cfg", main_options, nullptr), -1);
}

TEST_F(ConfigDirectoryTest, HistoryFileKeepsOnlyLinesThatCanBeReadBack) {
    setup_config_directory();
    ASSERT_NE(config_directory, nullptr);
    std::string his = std::string(config_directory) + "norvo.his";
    write_file(his, "http://one/\r\n\r\nhttp://two/\n\n\rhttp://user:secret@three/\r leading\rhttp://four/");
    read_history_file();
    EXPECT_EQ(url_history.count, 5);
    EXPECT_STREQ(url_history.lines.next->text, "http://four/");
    remember_input(nullptr, &url_history, "http://bad\x01line/");
    remember_input(nullptr, &url_history, "http://user@five/");
    write_history_file();
    // A line that cannot be taken as a URL (the control byte) counts as one with a password.
    EXPECT_EQ(read_file(his), "http://one/\r\nhttp://two/\r\nhttp://four/\r\nhttp://user@five/\r\n");

    save_url_history = 0;
    remember_input(nullptr, &url_history, "http://six/");
    write_history_file();
    EXPECT_EQ(read_file(his).find("six"), std::string::npos);
    save_url_history = 1;
    anonymous_mode = 1;
    write_history_file();
    EXPECT_EQ(read_file(his).find("six"), std::string::npos);
    free_input_histories();
    read_history_file();
    EXPECT_EQ(url_history.count, 0) << "an anonymous run reads no history";
}

// A history that exists but cannot be read is not replaced at exit by this run's lines alone. Run by
// an unprivileged user (root reads every file) in a child process.
TEST_F(ConfigDirectoryTest, UnreadableHistoryIsNotWrittenBack) {
    setup_config_directory();
    ASSERT_NE(config_directory, nullptr);
    std::string his = std::string(config_directory) + "norvo.his";
    write_file(his, "http://kept/\r\n");
    chmod(his.c_str(), 0600);
    chmod(dir.c_str(), 0777);
    chmod(config_directory, 0777);
    if (geteuid() != 0) chmod(his.c_str(), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) || setuid(65534))) _exit(2);
        testing::internal::CaptureStderr();
        read_history_file();
        std::string message = testing::internal::GetCapturedStderr();
        remember_input(nullptr, &url_history, "http://new/");
        write_history_file();
        _exit(message == "Can't read " + his + ": Permission denied\n" ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    chmod(his.c_str(), 0600);
    EXPECT_EQ(read_file(his), "http://kept/\r\n");
    EXPECT_EQ(leftovers({"norvo.cfg"}), "");
}

} // namespace
} // namespace norvo
