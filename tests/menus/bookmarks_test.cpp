// The bookmarks: the file written from a tree and read back (hostile titles and URLs in several code
// pages, foreign files of the same shape), the default tree, a file that cannot be read, a save killed
// half-way, an outside change while the manager is open, the edit dialog, "Add" and searching.
#include "menus/bookmarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/codepages.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "core/strings.h"
#include "dialogs/dialog_fixture.h"
#include "view/session.h"

namespace norvo {
namespace {

const std::string header =
    "<HTML>\n<HEAD>\n<!-- This is an automatically generated file.\nIt will be read and "
    "overwritten.\nDo Not Edit! -->\n<TITLE>Norvo bookmarks</TITLE>\n</HEAD>\n<H1>Norvo "
    "bookmarks</H1>\n\n<DL><P>\n";
const std::string footer = "</DL><P>\n</HTML>\n";

std::uint64_t clock_now = 0;
std::uint64_t test_clock() {
    return clock_now;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Appends a node at the end of the tree; url null makes a closed folder.
bookmark_node *add(int depth, const char *title, const char *url) {
    return append_bookmark_node(mem_strdup(title), mem_strdup(url ? url : ""), depth, !url);
}

// The tree as lines "depth F title" or "depth B title | url"; parents are checked on the way.
std::string tree() {
    std::string s;
    for (list_item *p = bookmark_list.next; p != &bookmark_list; p = p->next) {
        auto *n = reinterpret_cast<bookmark_node *>(p);
        list_item *want = p->parent;
        EXPECT_TRUE(want == &bookmark_list ? p->depth == 0 : want->depth == p->depth - 1) << n->title;
        s += std::to_string(p->depth) + (p->flags & list_item_folder ? " F " : " B ") + n->title;
        if (!(p->flags & list_item_folder)) s += std::string(" | ") + n->url;
        s += "\n";
    }
    return s;
}

std::string file_text(int page) {
    char *t = bookmark_file_text(page);
    std::string s = t;
    mem_free(t);
    return s;
}

void parse(const std::string &text) {
    parse_bookmark_text(text.c_str(), 0);
}

struct Bookmarks : testing::DialogFixture {
    std::string dir, path;

    void SetUp() override {
        DialogFixture::SetUp();
        char pattern[] = "/tmp/norvo-bookmarks-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/bookmark.htm";
        copy_bounded(bookmarks_file, path.c_str(), option_text_size);
        bookmarks_codepage = utf8_codepage;
        bookmark_list_spec.codepage = utf8_codepage;
        clock_now = 1000;
        set_interval_clock_hook(test_clock);
        run_due_timers();
    }
    void TearDown() override {
        close_all_terminals();
        bookmark_list_spec.modified = 0;
        bookmark_list_spec.cursor = bookmark_list_spec.first_shown = nullptr;
        bookmarks_shutdown();
        set_interval_clock_hook(nullptr);
        bookmarks_file[0] = 0;
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        DialogFixture::TearDown();
    }
    // Writes the tree in memory now, as a change would.
    void save() {
        bookmark_list_spec.modified = 1;
        write_bookmarks(nullptr);
        EXPECT_EQ(bookmark_list_spec.modified, 0);
    }
    void reread() {
        free_bookmark_tree();
        read_bookmarks(nullptr);
    }
};

TEST_F(Bookmarks, WritesNestedListsClosingEachLevelOnce) {
    add(0, "F", nullptr);
    add(1, "in", "http://a/");
    add(0, "top", "http://b/");
    add(0, "E", nullptr);
    add(0, "last", "http://c/");
    add(0, "G", nullptr);
    add(1, "H", nullptr);
    add(2, "deep", "http://d/");
    EXPECT_EQ(file_text(utf8_codepage), header +
                                            "    <DT><H3>F</H3>\n<DL>\n"
                                            "    <DT><A HREF=\"http://a/\">in</A>\n"
                                            "</DL>\n"
                                            "    <DT><A HREF=\"http://b/\">top</A>\n"
                                            "    <DT><H3>E</H3>\n<DL>\n"
                                            "</DL>\n"
                                            "    <DT><A HREF=\"http://c/\">last</A>\n"
                                            "    <DT><H3>G</H3>\n<DL>\n"
                                            "    <DT><H3>H</H3>\n<DL>\n"
                                            "    <DT><A HREF=\"http://d/\">deep</A>\n"
                                            "</DL>\n</DL>\n" +
                                            footer);
    std::string before = tree();
    save();
    reread();
    EXPECT_EQ(tree(), before);
}

TEST_F(Bookmarks, EscapesTitlesAsTextAndUrlsAsAttributeValues) {
    add(0, "a\"b<c>d&e=f</DL>", "http://h/?q=\"</DL>\"&amp;x=1 <b>");
    add(0, "x", " http://h/ ");
    const int latin1 = find_codepage_by_name("ISO-8859-1"), latin2 = find_codepage_by_name("ISO-8859-2");
    add(0, "caf\xC3\xA9 \xE2\x82\xAC", "http://h/\xC3\xBC?\xE2\x82\xAC");
    add(0, "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD \xE4\xB8\xAD", "http://h/");
    const std::string lines = "    <DT><A HREF=\"http://h/?q=&quot;&lt;/DL&gt;&quot;&amp;amp;x=1 &lt;b&gt;\">"
                              "a&quot;b&lt;c&gt;d&amp;e&equals;f&lt;/DL&gt;</A>\n"
                              "    <DT><A HREF=\"%20http://h/%20\">x</A>\n";
    EXPECT_EQ(file_text(latin1),
              header + lines +
                  "    <DT><A HREF=\"http://h/\xFC?&#8364;\">caf\xE9 &#8364;</A>\n"
                  "    <DT><A HREF=\"http://h/\">&#381;lu&#357;ou&#269;k\xFD &#20013;</A>\n" +
                  footer);
    EXPECT_EQ(file_text(latin2), header + lines +
                                     "    <DT><A HREF=\"http://h/\xFC?&#8364;\">caf\xE9 &#8364;</A>\n"
                                     "    <DT><A HREF=\"http://h/\">\xAElu\xBBou\xE8k\xFD &#20013;</A>\n" +
                                     footer);
}

TEST_F(Bookmarks, HostileTitlesAndUrlsReadBackToTheSameBytes) {
    const struct {
        const char *title, *url;
    } entries[] = {
        {"quotes \" and ' and &quot; &amp; &#65; &nosuch;", "http://h/a?b=\"c\"&d='e'&amp;f"},
        {"<A HREF=\"http://evil/\">x</A></DL></DL><DT>", "http://h/</A></DL>\"><DT><A HREF=\"y"},
        {"equals = ; semicolon & end &", "http://h/?a=1&b=2#frag"},
        {"control \x02\x1b\x7f bytes", "http://h/\x02\x1b?\x7f"},
        {"<!-- not a comment --> <?pi?> -->", "http://h/<!--x-->"},
        {"non-ASCII caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD \xC2\xA0nbsp \xF0\x9F\x98\x80",
         "http://h/caf\xC3\xA9/\xE4\xB8\xAD?\xE2\x82\xAC"},
        {"", ""},
        {"inner  spaces   kept", "http://h/a b  c"},
    };
    for (const char *page_name : {"UTF-8", "ISO-8859-1", "ISO-8859-2", "us-ascii", "KOI8-R"}) {
        SCOPED_TRACE(page_name);
        bookmarks_codepage = find_codepage_by_name(page_name);
        free_bookmark_tree();
        add(0, "folder \"<&>\"", nullptr);
        for (const auto &e : entries) add(1, e.title, e.url);
        add(0, "after the folder", "http://h/after");
        const std::string before = tree();
        save();
        reread();
        EXPECT_EQ(tree(), before);
    }
}

TEST_F(Bookmarks, ReadsFilesOfTheSameShapeFromElsewhere) {
    parse("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>x</TITLE>\n<H1>Bookmarks</H1>\n"
          "text before <a href=\"http://ignored/\">no DT</a>\n"
          "<DL><p>\n"
          "  <DT><H2 ADD_DATE=\"1\">Two &amp; more</H2>\n"
          "  <DL><p>\n"
          "    <DT><A NAME=x>noref</A><A HREF=\"http://b/?x=1&amp;y=&#50;\">B <b>bold</b></A>\n"
          "  </DL><p>\n"
          "  <DT></DL><h4>Four</h4>\n"
          "  <DL></DL>\n"
          "  <DT><a href=http://c/ ADD_DATE=\"1\">C &lt;&gt; D</a>\n"
          "</DL>\n"
          "<DT><A HREF=\"http://after/\">after the end</A>\n");
    EXPECT_EQ(tree(), "0 F Two & more\n"
                      "1 B B <b>bold</b> | http://b/?x=1&y=2\n"
                      "0 F Four\n"
                      "0 B C <> D | http://c/\n");
    // Folders read from a file start closed; nothing is marked.
    for (list_item *p = bookmark_list.next; p != &bookmark_list; p = p->next)
        EXPECT_EQ(p->flags & (list_item_open | list_item_marked), 0);

    free_bookmark_tree();
    // A bookmark cut off by the end of the file is dropped.
    parse("<DL><DT><A HREF=\"http://a/\">a</A><DT><A HREF=\"http://cut/\">cut");
    EXPECT_EQ(tree(), "0 B a | http://a/\n");
}

TEST_F(Bookmarks, FirstStartWithoutFileWritesTheNineDefaults) {
    bookmarks_startup();
    const std::string defaults = tree();
    EXPECT_EQ(std::count(defaults.begin(), defaults.end(), '\n'), 9);
    EXPECT_EQ(defaults.substr(0, 27), "0 F Norvo\n1 F English\n2 B C");
    EXPECT_EQ(bookmark_list_spec.modified, 0);
    reread();
    EXPECT_EQ(tree(), defaults);
}

TEST_F(Bookmarks, FileThatExistsButCannotBeReadIsNeverReplaced) {
    const struct {
        const char *what;
        void (*make)(const std::string &path);
    } cases[] = {
        {"fifo", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
        {"file over the size limit",
         [](const std::string &p) {
             int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(ftruncate(fd, (64L << 20) + 1), 0);
             close(fd);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rmdir(path.c_str());
        unlink(path.c_str());
        c.make(path);
        struct stat before, after;
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        bookmarks_startup();
        EXPECT_EQ(tree(), "");
        // An edit is not saved over it either, and stays unsaved.
        add(0, "new", "http://new/");
        mark_list_modified(&bookmark_list_spec);
        write_bookmarks(nullptr);
        EXPECT_EQ(bookmark_list_spec.modified, 1);
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        // Once it is gone, the tree in memory is saved.
        if (S_ISDIR(before.st_mode))
            rmdir(path.c_str());
        else
            unlink(path.c_str());
        write_bookmarks(nullptr);
        EXPECT_EQ(bookmark_list_spec.modified, 0);
        EXPECT_EQ(read_file(path), header + "    <DT><A HREF=\"http://new/\">new</A>\n" + footer);
        bookmark_list_spec.modified = 0;
        free_bookmark_tree();
        unlink(path.c_str());
    }
}

TEST_F(Bookmarks, FileWithoutReadPermissionIsNeverReplaced) {
    const std::string old = header + "    <DT><A HREF=\"http://old/\">old</A>\n" + footer;
    write_file(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    // Root reads any file: the child gives up its rights first.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) || setuid(65534))) _exit(2);
        bookmarks_startup();
        if (bookmark_list.next != &bookmark_list) _exit(3);
        add(0, "new", "http://new/");
        mark_list_modified(&bookmark_list_spec);
        write_bookmarks(nullptr);
        _exit(bookmark_list_spec.modified == 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0u);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(read_file(path), old);
}

TEST_F(Bookmarks, FailuresAreShownOnTheSessionsTerminalAndTheChangeWaits) {
    session ses{};
    ses.term = t.term;
    // A write into a folder that is not there fails; the change stays unsaved until a later try works.
    const std::string folder = dir + "/later", inside = folder + "/bookmark.htm";
    copy_bounded(bookmarks_file, inside.c_str(), option_text_size);
    add(0, "a", "http://a/");
    bookmark_list_spec.modified = 1;
    write_bookmarks(&ses);
    EXPECT_EQ(top_title(), "Bookmark error");
    EXPECT_EQ(top_message(), "Unable to write to bookmark file " + inside + ": " + std::strerror(ENOENT));
    EXPECT_EQ(bookmark_list_spec.modified, 1);
    key(key_escape);
    EXPECT_EQ(top_title(), "");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    write_bookmarks(&ses);
    EXPECT_EQ(bookmark_list_spec.modified, 0);
    EXPECT_EQ(top_title(), "");
    EXPECT_EQ(read_file(inside), header + "    <DT><A HREF=\"http://a/\">a</A>\n" + footer);

    // A file that cannot be read is named, and so is what becomes of it.
    free_bookmark_tree();
    ASSERT_EQ(unlink(inside.c_str()), 0);
    ASSERT_EQ(mkfifo(inside.c_str(), 0600), 0);
    read_bookmarks(&ses);
    EXPECT_EQ(top_title(), "Bookmark error");
    EXPECT_EQ(top_message(), "Unable to read bookmark file " + inside + ": " + std::strerror(EINVAL) +
                                 ". The file is left as it is; the bookmarks are not saved to it.");
    EXPECT_EQ(tree(), "");
}

TEST_F(Bookmarks, SaveKilledHalfWayLeavesTheOldOrTheNewFile) {
    // Two trees of about a megabyte each; the child writes them in turn until it is killed.
    for (int i = 0; i < 12000; ++i)
        add(0, ("title number " + std::to_string(i)).c_str(), "http://h/a/long/path");
    const std::string first = file_text(utf8_codepage);
    save();
    free_bookmark_tree();
    for (int i = 0; i < 12000; ++i) add(0, ("other " + std::to_string(i)).c_str(), "http://h/b");
    const std::string second = file_text(utf8_codepage);
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The file as the previous child left it is the one this program last read.
            reread();
            for (int n = 0;; ++n) {
                free_bookmark_tree();
                for (int i = 0; i < 12000; ++i)
                    add(0, ((n % 2 ? "title number " : "other ") + std::to_string(i)).c_str(),
                        n % 2 ? "http://h/a/long/path" : "http://h/b");
                bookmark_list_spec.modified = 1;
                write_bookmarks(nullptr);
            }
        }
        usleep(static_cast<useconds_t>(20000 + round * 17000));
        kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
        const std::string now = read_file(path);
        EXPECT_TRUE(now == first || now == second) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST_F(Bookmarks, SaveThroughASymbolicLinkReplacesItsTarget) {
    const std::string real = dir + "/real.htm";
    write_file(real, "");
    ASSERT_EQ(symlink("real.htm", path.c_str()), 0);
    bookmarks_startup();
    add(0, "a", "http://a/");
    save();
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(real), header + "    <DT><A HREF=\"http://a/\">a</A>\n" + footer);
}

TEST_F(Bookmarks, ChangeIsSavedAMomentLaterAndOutsideEditsAreKept) {
    add(0, "Ours", "http://ours/");
    save();
    open_bookmark_manager(t.term, nullptr, nullptr);
    ASSERT_EQ(bookmark_list_spec.open, 1);

    // Another program replaces the file while the manager is open.
    const std::string theirs = header + "    <DT><A HREF=\"http://theirs/\">Theirs</A>\n" + footer;
    write_file(dir + "/other", theirs);
    ASSERT_EQ(rename((dir + "/other").c_str(), path.c_str()), 0);

    // A change in the manager is written a moment later, with the outside bookmark kept in a folder.
    add(0, "Mine", "http://mine/");
    mark_list_modified(&bookmark_list_spec);
    EXPECT_TRUE(bookmark_save_pending());
    clock_now += 200;
    run_due_timers();
    EXPECT_EQ(read_file(path), theirs);
    clock_now += 200;
    run_due_timers();
    EXPECT_FALSE(bookmark_save_pending());
    const std::string merged = "0 B Ours | http://ours/\n0 B Mine | http://mine/\n0 F Changed outside\n"
                               "1 B Theirs | http://theirs/\n";
    EXPECT_EQ(tree(), merged);
    EXPECT_EQ(read_file(path), file_text(utf8_codepage));
    EXPECT_EQ(bookmark_list_spec.modified, 0);

    // Closing without further changes writes nothing; an outside edit after that is read when the
    // manager opens again.
    key(key_escape);
    ASSERT_EQ(bookmark_list_spec.open, 0);
    write_file(path, theirs);
    open_bookmark_manager(t.term, nullptr, nullptr);
    EXPECT_EQ(tree(), "0 B Theirs | http://theirs/\n");
}

TEST_F(Bookmarks, EditDialogKeepsTheBytesOfFieldsLeftAlone) {
    // A terminal in ISO 8859-1 cannot show the CJK characters, and the title is longer than a field.
    t.term->default_codepage = find_codepage_by_name("ISO-8859-1");
    std::string title = "Caf\xC3\xA9 ";
    for (int i = 0; i < 400; ++i) title += "\xE4\xB8\xAD";
    bookmark_node *node = add(0, title.c_str(), "http://h/\xE4\xB8\xAD");
    save();
    open_bookmark_manager(t.term, nullptr, nullptr);
    key(key_down);
    type("e");
    ASSERT_EQ(top_title(), "Edit bookmark");
    key(key_enter);
    EXPECT_EQ(node->title, title);
    EXPECT_EQ(node->url, std::string("http://h/\xE4\xB8\xAD"));

    // Changing the URL changes only the URL.
    type("e");
    ASSERT_EQ(top_title(), "Edit bookmark");
    key(key_tab);
    key(key_end);
    type("x");
    key(key_enter);
    EXPECT_EQ(node->title, title);
    EXPECT_EQ(node->url, std::string("http://h/***x"));
    // Changing the title converts what was typed from the terminal's page.
    type("e");
    key(key_end);
    for (int i = 0; i < 1100; ++i) key(key_backspace);
    type("na\xEFve");
    key(key_enter);
    EXPECT_EQ(node->title, std::string("na\xC3\xAFve"));
    EXPECT_EQ(bookmark_list_spec.modified, 1);
    EXPECT_TRUE(bookmark_save_pending());
}

TEST_F(Bookmarks, AddFillsInTheRealUrlWithoutItsPassword) {
    const struct {
        const char *history_url, *want;
    } cases[] = {
        {"http://user:secret@127.0.0.1:8080/a?b#c", "http://user@127.0.0.1:8080/a?b#c"},
        {"ftp://anonymous:@127.0.0.1/pub/", "ftp://anonymous@127.0.0.1/pub/"},
        {"http://127.0.0.1/form\001application/x-www-form-urlencoded\n6133", "http://127.0.0.1/form"},
        {"http://xn--caf-dma.example/", "http://xn--caf-dma.example/"},
    };
    for (const auto &c : cases) {
        location loc{};
        loc.url = const_cast<char *>(c.history_url);
        session ses{};
        ses.history_first = &loc;
        ses.term = t.term;
        auto *defaults = static_cast<char **>(bookmark_list_spec.default_for_new(&ses));
        list_item *item = bookmark_list_spec.new_item(defaults);
        mem_free(defaults);
        auto *node = reinterpret_cast<bookmark_node *>(item);
        EXPECT_EQ(node->url, std::string(c.want));
        EXPECT_EQ(node->title, std::string("")); // no document shown
        item->next = nullptr;
        bookmark_list_spec.delete_item(item);
    }
}

TEST_F(Bookmarks, SearchMatchesTitleOrUrlAndNeverStopsOnTheHead) {
    add(0, "caf\xC3\xA9 folder", nullptr);
    bookmark_node *url_only = add(1, "nothing here", "http://Example.ORG/");
    bookmark_node *title = add(0, "Caf\xC3\xA9 two", "http://h/");
    const struct {
        list_item *start;
        const char *text;
        int direction;
        list_item *want;
    } cases[] = {
        {&bookmark_list, "EXAMPLE.ORG", 1, &url_only->head},
        {&title->head, "CAF\xC3\x89", 1, bookmark_list.next},
        {bookmark_list.next, "CAF\xC3\x89", -1, &title->head},
        {&title->head, "CAF\xC3\x89 TWO", 1, &title->head},
        {&bookmark_list, "BOOKMARKS", 1, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bookmark_list_spec.find_item(c.start, c.text, c.direction), c.want) << c.text;
}

TEST_F(Bookmarks, ChangingFileOrCodePage) {
    add(0, "caf\xC3\xA9", "http://h/");
    save();
    // Only the code page: the tree is written again in it.
    const int latin1 = find_codepage_by_name("ISO-8859-1");
    change_bookmark_file(nullptr, path.c_str(), latin1);
    EXPECT_EQ(read_file(path), header + "    <DT><A HREF=\"http://h/\">caf\xE9</A>\n" + footer);
    // The name of an existing file: it is loaded, and the tree in memory is dropped unsaved.
    const std::string other = dir + "/other.htm";
    write_file(other, header + "    <DT><A HREF=\"http://o/\">other \xE9</A>\n" + footer);
    add(0, "unsaved", "http://u/");
    bookmark_list_spec.modified = 1;
    change_bookmark_file(nullptr, other.c_str(), latin1);
    EXPECT_EQ(tree(), "0 B other \xC3\xA9 | http://o/\n");
    EXPECT_EQ(read_file(path), header + "    <DT><A HREF=\"http://h/\">caf\xE9</A>\n" + footer);
    EXPECT_EQ(std::string(bookmarks_file), other);
}

} // namespace
} // namespace norvo
