// file:// URLs on a tree the test makes: the bytes of regular files, directory pages (order, columns,
// escaping), the redirect that adds "/", FIFOs refused without blocking, names with ':' and '%',
// anonymous mode and the access check of documents. (A sparse file past 2 GiB is read through the
// program in tests/e2e/test_large_objects.py.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "app/options.h"
#include "core/memory.h"
#include "core/options.h"
#include "net/cache.h"
#include "net/load_request.h"
#include "net/local_file.h"
#include "net/scheduler.h"
#include "net/states.h"
#include "net_fixture.h"
#include "played_server.h"

namespace norvo::test {
namespace {

void write_file(const std::string &path, const std::string &bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Sets the access and the modification time alike. A symbolic link is stamped itself; the file it
// points to keeps its time.
void set_mtime(const std::string &path, std::time_t t) {
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// 2001-03-01 12:00:00 UTC.
constexpr std::time_t march_2001 = 983448000;

class LocalFileTest : public NetTest {
  protected:
    std::string root;
    std::string saved_tz;
    // Tells an unset TZ from one set to an empty string, so that TearDown restores the right one
    // of the two.
    bool had_tz = false;

    void SetUp() override {
        NetTest::SetUp();
        reset_options_for_tests();
        if (const char *tz = std::getenv("TZ")) {
            had_tz = true;
            saved_tz = tz;
        }
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ; TearDown does the same after restoring the old
        // one.
        tzset();
        // mkdtemp writes the real name over the X characters, so this must be a writable array,
        // and root is copied from it only afterwards.
        char pattern[] = "/tmp/norvo-local-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        // Done here and not at the end of the test that sets it, because a failed ASSERT leaves a
        // test early.
        anonymous_mode = 0;
        release_cached_objects(fetched);
        NetTest::TearDown();
    }

    // URLs whose cached objects TearDown lets go of.
    std::vector<std::string> fetched;

    // Fetches the URL and answers its final state; the object, when there is one, in *object.
    int fetch(const std::string &url, cached_object **object = nullptr, int allow_bits = 2) {
        // Noted before the load starts, so a fetch that fails is covered too.
        fetched.push_back(url);
        watcher &w = watchers[0];
        watch(&w);
        fetch_url(url.c_str(), nullptr, &w.status, 0, 3, 0, allow_bits, 0);
        // A negative state is final, success included; zero or more means the load is still under
        // way.
        EXPECT_TRUE(pump_until([&] { return w.status.state < 0; }));
        int state = w.status.state;
        if (object) {
            *object = nullptr;
            // A return of 0 means found, and the lookup adds a lock that is dropped at once. The
            // caller only borrows the object and gets a null pointer when there is none.
            if (!find_cached_object(url.c_str(), object)) (*object)->lock_count--;
        }
        return state;
    }
};

TEST_F(LocalFileTest, RegularFileArrivesWholeWithAnEmptyHead) {
    std::string bytes(100000, 'x');
    // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zero bytes and line ends
    // among them, so any treatment of the data as text would show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(root + "/data.bin", bytes);
    write_file(root + "/empty", "");
    cached_object *o = nullptr;
    ASSERT_EQ(fetch("file://" + root + "/data.bin", &o), state_ok);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_bytes(o), bytes);
    // The head must be an empty string, not a null pointer.
    EXPECT_STREQ(o->head, "");
    EXPECT_EQ(o->incomplete, 0);
    EXPECT_EQ(o->length, 100000);

    ASSERT_EQ(fetch("file://" + root + "/empty", &o), state_ok);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_bytes(o), "");
    EXPECT_STREQ(o->head, "");
    EXPECT_EQ(o->incomplete, 0);
}

TEST_F(LocalFileTest, AFileOfManyBlocksIsKeptAsOneChunkOfItsSize) {
    // 20 blocks of reading and a piece: one chunk that grew, trimmed to the file when it ended, so
    // that formatting it takes no joined copy.
    std::string bytes(20 * 65536 + 1234, 'x');
    // The i / 65536 term makes the blocks differ. Without it the pattern would repeat every 256
    // bytes, so every block would be alike and a swapped or doubled one would go unnoticed; with
    // it, block 3 starts with byte 3.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 65536);
    write_file(root + "/big.html", bytes);
    cached_object *o = nullptr;
    ASSERT_EQ(fetch("file://" + root + "/big.html", &o), state_ok);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(object_bytes(o), bytes);
    // The list ends at its end() marker, so a first chunk whose next is end() is the only one. It
    // must hold all 1311954 bytes with nothing allocated beyond them.
    cache_chunk *first = o->chunks.next;
    ASSERT_NE(first, o->chunks.end());
    EXPECT_EQ(first->next, o->chunks.end());
    EXPECT_EQ(first->used, static_cast<int>(bytes.size()));
    EXPECT_EQ(first->allocated, first->used);
}

TEST_F(LocalFileTest, PathsOfFileUrls) {
    // One letter and a colon right after the slash count as a drive, and the slash goes; "/ab:/x"
    // and "/srv/a:b.txt" stay as they are. %41%2f decodes to "A/", %00 vanishes, the malformed %zz
    // and %4 are kept literally, and POST data after byte 1 is cut off.
    const struct {
        const char *url, *path;
    } cases[] = {
        {"file:///c:/dos/", "c:/dos/"},
        {"file:///C:", "C:"},
        {"file:///srv/a:b.txt", "/srv/a:b.txt"},
        {"file:///ab:/x", "/ab:/x"},
        {"file:///autoexec.bat", "/autoexec.bat"},
        {"file:///x%41%2f", "/xA/"},
        {"file:///a%00b", "/ab"},
        {"file:///p%zz%4", "/p%zz%4"},
        {"file:///r.txt\001post=1", "/r.txt"},
        {"file://", ""},
    };
    for (const auto &c : cases) {
        char *path = local_file_path(c.url);
        EXPECT_STREQ(path, c.path) << c.url;
        mem_free(path);
    }
}

TEST_F(LocalFileTest, DirectoryWithoutSlashRedirects) {
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
    cached_object *o = nullptr;
    std::string url = "file://" + root + "/dir";
    ASSERT_EQ(fetch(url, &o), state_ok);
    ASSERT_NE(o, nullptr);
    // The redirect is a successful, complete object of length 0 that carries only the new URL.
    ASSERT_NE(o->redirect_url, nullptr);
    EXPECT_EQ(std::string(o->redirect_url), url + "/");
    EXPECT_EQ(o->length, 0);
    EXPECT_EQ(o->incomplete, 0);
}

TEST_F(LocalFileTest, LoadRequestFollowsTheRedirectToThePage) {
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
    write_file(root + "/dir/f", "1");
    load_request *request = nullptr;
    std::string url = "file://" + root + "/dir";
    // This load goes round fetch(), so both the redirecting URL and the page it leads to are
    // listed by hand.
    fetched.push_back(url);
    fetched.push_back(url + "/");
    start_load_request(
        nullptr, url.c_str(), nullptr, 0, 3, 2, [](load_request *, void *) { return 0; }, nullptr, &request);
    ASSERT_TRUE(pump_until([&] { return request && request->state < 0; }));
    EXPECT_EQ(request->state, -3);
    EXPECT_EQ(std::string(request->current_url), url + "/");
    ASSERT_NE(request->data_object, nullptr);
    EXPECT_NE(object_bytes(request->data_object).find("<a href=\"./f\">f</a>"), std::string::npos);
    // data_object is reached through the request, so the checks come before the drop, and the drop
    // before TearDown releases the cached objects.
    drop_load_request(&request);
    run_deferred_calls();
}

TEST_F(LocalFileTest, DirectoryPageGolden) {
    // Directories come first with ".." leading, then the rest by byte value, so "B" precedes "a
    // b". In the links # and % become %23 and %25, the characters special to HTML become numeric
    // entities in link and text alike, and a blank turns into &nbsp; in the text only.
    std::string d = root + "/list/";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "zsub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((d + "Asub").c_str(), 0755), 0);
    write_file(d + "b.txt", "12345");
    write_file(d + "a b", "");
    write_file(d + "x#%y", "1");
    write_file(d + "q<&>\"'", "22");
    write_file(d + "B", "333");
    // A link is listed with the data of its target, the 5 bytes of b.txt; one that leads nowhere
    // gets a question mark and no size or date.
    ASSERT_EQ(symlink("b.txt", (d + "link").c_str()), 0);
    ASSERT_EQ(symlink("missing", (d + "dangling").c_str()), 0);
    for (const char *name : {"zsub", "Asub", "b.txt", "a b", "x#%y", "q<&>\"'", "B", "link"})
        set_mtime(d + name, march_2001);
    // Making entries changes the time of the directory that holds them, so the directories are
    // stamped last. root is the one shown as "..".
    set_mtime(d, march_2001);
    set_mtime(root, march_2001);
    cached_object *o = nullptr;
    ASSERT_EQ(fetch("file://" + d, &o), state_ok);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->head, "\r\nContent-Type: text/html\r\n");
    // A directory's size depends on the file system: it is matched as digits.
    std::string want = "<html><head><title>" + d + "</title></head><body><h2>Directory " + d +
                       "</h2>\n<pre>"
                       "d SIZE Mar  1  2001 <a href=\"./../\">..</a>\n"
                       "d SIZE Mar  1  2001 <a href=\"./Asub/\">Asub</a>\n"
                       "d SIZE Mar  1  2001 <a href=\"./zsub/\">zsub</a>\n"
                       "-        3 Mar  1  2001 <a href=\"./B\">B</a>\n"
                       "-        0 Mar  1  2001 <a href=\"./a b\">a&nbsp;b</a>\n"
                       "-        5 Mar  1  2001 <a href=\"./b.txt\">b.txt</a>\n"
                       "?                       <a href=\"./dangling\">dangling</a>\n"
                       "-        5 Mar  1  2001 <a href=\"./link\">link</a>\n"
                       "-        2 Mar  1  2001 <a href=\"./q&#60;&#38;&#62;&#34;&#39;\">"
                       "q&#60;&#38;&#62;&#34;&#39;</a>\n"
                       "-        1 Mar  1  2001 <a href=\"./x%23%25y\">x#%y</a>\n"
                       "</pre></body></html>\n";
    std::string got = object_bytes(o);
    // Only directory lines begin with d before the size, so the sizes of files are still compared
    // exactly.
    std::string normalised = std::regex_replace(got, std::regex("d +[0-9]+ Mar"), "d SIZE Mar");
    EXPECT_EQ(normalised, want);
}

TEST_F(LocalFileTest, DatesOfRecentOldAndFutureFiles) {
    std::time_t now = std::time(nullptr);
    struct stat info {};
    info.st_mode = S_IFREG | 0644;
    // Nine digits, one more than the padded size column holds: the column must grow, not cut the
    // number.
    info.st_size = 123456789;
    // A file 30 days old, or 30 minutes ahead of the clock, shows its time of day; one 200 days
    // old or 2 hours ahead shows its year. The extra blank before the year makes it as wide as
    // hh:mm, so names stay in line.
    const struct {
        long long offset;
        const char *pattern;
    } cases[] = {
        {-30LL * 86400, "^- 123456789 [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9] $"},
        {-200LL * 86400, "^- 123456789 [A-Z][a-z]{2} [ 1-3][0-9]  (19|20)[0-9]{2} $"},
        {2 * 3600, "^- 123456789 [A-Z][a-z]{2} [ 1-3][0-9]  (19|20)[0-9]{2} $"},
        {1800, "^- 123456789 [A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9] $"},
    };
    for (const auto &c : cases) {
        // The same now goes into the file time and into the call, so the age is exactly the offset
        // however slowly the test runs.
        info.st_mtime = static_cast<std::time_t>(now + c.offset);
        char *prefix = dir_entry_line_prefix(&info, now);
        EXPECT_TRUE(std::regex_match(prefix, std::regex(c.pattern))) << prefix;
        mem_free(prefix);
    }
    info.st_mtime = march_2001;
    info.st_size = 7;
    info.st_mode = S_IFIFO | 0644;
    char *prefix = dir_entry_line_prefix(&info, now);
    EXPECT_STREQ(prefix, "p        7 Mar  1  2001 ");
    mem_free(prefix);
    // Without file data the prefix is a question mark and blanks, as wide as a normal one.
    prefix = dir_entry_line_prefix(nullptr, now);
    EXPECT_STREQ(prefix, "?                       ");
    mem_free(prefix);
}

TEST_F(LocalFileTest, ManyEntriesComeSortedDirectoriesFirst) {
    std::string d = root + "/many/";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    for (int i = 0; i < 600; ++i) {
        char name[32];
        // 7919 and 600 have no common factor, so the numbers 0 to 599 each come up once but out of
        // order: 0, 119, 238 and so on. Files are thus not created in the order the page must
        // show.
        std::snprintf(name, sizeof name, "f%04d", (i * 7919) % 600);
        write_file(d + name, "");
        // Six directories, at i = 0, 100 and so on to 500. Their "zz" would sort them after the
        // files by name alone, so only the rule that directories go first can put them ahead.
        if (i % 100 == 0) {
            ASSERT_EQ(mkdir((d + "zz" + name).c_str(), 0755), 0);
        }
    }
    cached_object *o = nullptr;
    ASSERT_EQ(fetch("file://" + d, &o), state_ok);
    std::string page = object_bytes(o);
    std::size_t at = page.find("./../");
    ASSERT_NE(at, std::string::npos);
    std::size_t last_dir = page.rfind("/\">zz");
    std::size_t first_file = page.find("./f0000\"");
    ASSERT_NE(last_dir, std::string::npos);
    ASSERT_NE(first_file, std::string::npos);
    EXPECT_LT(at, last_dir);
    EXPECT_LT(last_dir, first_file);
    std::size_t previous = first_file;
    for (int i = 1; i < 600; ++i) {
        char link[32];
        // The closing quote makes the whole name match. Each link must lie further on than the one
        // before, which proves order and completeness together.
        std::snprintf(link, sizeof link, "./f%04d\"", i);
        std::size_t p = page.find(link);
        ASSERT_NE(p, std::string::npos) << link;
        EXPECT_LT(previous, p) << link;
        previous = p;
    }
}

TEST_F(LocalFileTest, RootDirectoryHasNoParentEntry) {
    cached_object *o = nullptr;
    ASSERT_EQ(fetch("file:///", &o), state_ok);
    std::string page = object_bytes(o);
    EXPECT_EQ(page.find("./../"), std::string::npos);
    // /tmp is sure to be there, since SetUp made the test tree inside it.
    EXPECT_NE(page.find("<a href=\"./tmp/\">tmp</a>"), std::string::npos);
}

TEST_F(LocalFileTest, NamesWithColonAndPercent) {
    write_file(root + "/a:b.txt", "colon");
    write_file(root + "/p%41", "percent");
    ASSERT_EQ(mkdir((root + "/%41").c_str(), 0755), 0);
    cached_object *o = nullptr;
    ASSERT_EQ(fetch("file://" + root + "/a:b.txt", &o), state_ok);
    EXPECT_EQ(object_bytes(o), "colon");
    // %25 stands for a percent sign, so the path decodes once to "p%41", the name on disk, and
    // must not be decoded again to "pA".
    ASSERT_EQ(fetch("file://" + root + "/p%2541", &o), state_ok);
    EXPECT_EQ(object_bytes(o), "percent");
    // The directory %41 on disk: its title decodes the name once more.
    ASSERT_EQ(fetch("file://" + root + "/%2541/", &o), state_ok);
    std::string page = object_bytes(o);
    // rfind with position 0 matches only at the very start of the page.
    EXPECT_EQ(page.rfind("<html><head><title>" + root + "/A/</title>", 0), 0u) << page;
}

TEST_F(LocalFileTest, FifoAndDevicesAreRefusedWithoutReading) {
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0644), 0);
    // No writer ever opens the FIFO: reading it would block the program.
    EXPECT_EQ(fetch("file://" + root + "/fifo"), state_unknown_file_type);
    EXPECT_EQ(fetch("file:///dev/null"), state_unknown_file_type);
    // Failures of the system arrive as negated errno values.
    EXPECT_EQ(fetch("file://" + root + "/missing"), -ENOENT);
    write_file(root + "/plain", "x");
    EXPECT_EQ(fetch("file://" + root + "/plain/below"), -ENOTDIR);
}

TEST_F(LocalFileTest, AnonymousModeTouchesNothing) {
    write_file(root + "/f", "x");
    anonymous_mode = 1;
    cached_object *o = nullptr;
    // The file exists and is readable, so it is the mode that refuses it, and no cache entry may
    // be left behind.
    EXPECT_EQ(fetch("file://" + root + "/f", &o), state_bad_url);
    EXPECT_EQ(o, nullptr);
}

TEST_F(LocalFileTest, DocumentsMayPointAtLocalFilesOnlyWhenAllowed) {
    write_file(root + "/f", "x");
    // The two fetches differ only in the allow bits, so the refusal comes from them, and it must
    // not spoil the later permitted load.
    EXPECT_EQ(fetch("file://" + root + "/f", nullptr, 0), state_local_files_not_allowed);
    EXPECT_EQ(fetch("file://" + root + "/f", nullptr, 2), state_ok);
}

TEST_F(LocalFileTest, CompareDirEntries) {
    // The fields are plain char pointers, hence the casts; the test itself neither writes to nor
    // frees the literals.
    auto pair = [](const char *prefix, const char *name) {
        return dir_entry_pair{const_cast<char *>(prefix), const_cast<char *>(name)};
    };
    // Only a prefix starting with d counts as a directory; the question mark sorts by name among
    // the files. Names compare by byte, so "B" comes before "a".
    const struct {
        dir_entry_pair a, b;
        int sign;
    } cases[] = {
        {pair("d ", ".."), pair("d ", "A"), -1}, {pair("- ", "a"), pair("d ", ".."), 1},
        {pair("d ", "z"), pair("- ", "a"), -1},  {pair("- ", "B"), pair("- ", "a"), -1},
        {pair("? ", "b"), pair("- ", "a"), 1},   {pair("- ", "same"), pair("- ", "same"), 0},
    };
    for (const auto &c : cases) {
        int r = compare_dir_entries(&c.a, &c.b);
        // Only the sign of the result matters, so it is reduced to -1, 0 or 1: a 5 gives 1 - 0 and
        // a -3 gives 0 - 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a.name << " " << c.b.name;
    }
}

} // namespace
} // namespace norvo::test
