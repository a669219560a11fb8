// The program's own files: write_file_safely (temporary names, permissions, failures that keep the
// target, symbolic links), the configuration directory, reading a file under its dotted name,
// saving the tables, and the URL history file.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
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

TEST_F(FilesTest, WriteReplacesTheTargetWithMode0600AndLeavesNoTemporaryFile) {
    std::string target = dir + "/norvo.cfg";
    write_file(target, "old");
    chmod(target.c_str(), 0644);
    EXPECT_EQ(write_file_safely(target.c_str(), "new text\r\n", 1), 0);
    EXPECT_EQ(read_file(target), "new text\r\n");
    EXPECT_EQ(mode_of(target), 0600);
    EXPECT_EQ(leftovers({"norvo.cfg"}), "");
    // A name without a dot gets the number appended to the whole name.
    EXPECT_EQ(write_file_safely((dir + "/plain").c_str(), "x", 0), 0);
    EXPECT_EQ(read_file(dir + "/plain"), "x");
    EXPECT_EQ(leftovers({"norvo.cfg", "plain"}), "");
}

TEST_F(FilesTest, WriteSkipsTemporaryNamesThatExist) {
    std::string target = dir + "/norvo.cfg";
    write_file(dir + "/norvo.c0", "someone else's");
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

} // namespace
} // namespace norvo
