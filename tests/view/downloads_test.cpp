// Downloads: continuation names, durations, preparing and continuing files (64-bit sizes), the split
// into continuation parts when the file system refuses a larger file (never over an existing part),
// temporary files, a decode failure of a program download, and the what-to-do step.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/memory.h"
#include "core/strings.h"
#include "data/text_ids.h"
#include "dialogs/message_box.h"
#include "view/downloads.h"
#include "view/view_fixture.h"

namespace norvo {
namespace {

using testing::scripted_request;
using testing::view_fixture;

// A missing or unreadable file gives an empty string, so a comparison with expected bytes fails as
// an ordinary test failure.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream closes on return, so the bytes are there for the
// next call.
void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Copies the text and then frees it with mem_free, so a function that hands over an allocated
// string can be tested in one expression. The pointer must not be null, since std::string cannot
// be built from null.
std::string take(char *text) {
    std::string s = text;
    mem_free(text);
    return s;
}

// A name is counted up only if it ends in ".part-" followed by digits alone. "a.part-" and
// "c.part-1a" fail that and get a whole new suffix. In "b.part-3.part-99" the last number alone
// moves, from 99 to 100, gaining a digit.
TEST(NextPartName, NumbersCarryAndOtherSuffixesGetANewPart) {
    const struct {
        const char *name, *want;
    } cases[] = {
        {"a.zip", "a.zip.part-2"},
        {"a.zip.part-2", "a.zip.part-3"},
        {"a.part-9", "a.part-10"},
        {"a.part-199", "a.part-200"},
        {"a.part-x", "a.part-x.part-2"},
        {"a.part-", "a.part-.part-2"},
        {"b.part-3.part-99", "b.part-3.part-100"},
        {"c.part-1a", "c.part-1a.part-2"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(next_part_name(c.name)), c.want) << c.name;
}

// The day count appears from 86400 seconds on. 90061 is 86400 + 3600 + 60 + 1, hence "1d 1:01:01".
// 3000000000 does not fit a signed 32-bit integer: 34722 days take 2999980800 seconds and the
// remaining 19200 are 5:20:00.
TEST(DurationText, MinutesHoursAndDaysPastTwoGigaseconds) {
    const struct {
        std::int64_t seconds;
        const char *want;
    } cases[] = {
        {0, "0:00"},         {59, "0:59"},          {3599, "59:59"},       {3600, "1:00:00"},
        {86399, "23:59:59"}, {86400, "1d 0:00:00"}, {90061, "1d 1:01:01"}, {3000000000LL, "34722d 5:20:00"},
    };
    for (const auto &c : cases) EXPECT_EQ(take(format_duration_text(c.seconds)), c.want) << c.seconds;
}

// The window counts from where this download's fetch began (the bytes the connection received,
// over its elapsed time), never from the connection's start offset, which moves with each chunk.
TEST(DownloadWindow, SpeedsAndEstimatedTimeCountFromTheDownloadsStart) {
    // First case: 7700000 bytes in 36 s is 213 kB/s, and the missing 54300000 bytes at that rate
    // take 253 s, shown as 4:13. Second case: 2000000 bytes in 10 s is 200 kB/s, so the missing
    // 10000000 take 50 s. Had the start offset been subtracted, the first average would be 10000
    // bytes over 36 s.
    const struct {
        std::int64_t written;
        int size, position, start;
        std::uint64_t elapsed_ms;
        int sample; // each of the last ten seconds
        const char *want;
    } cases[] = {
        // 36 s into a 62 MB file: average over the whole, current over the last ten seconds.
        {7700000, 62000000, 7700000, 7690000, 36000, 200000,
         "Received 7.7 MB of 62 MB \nAverage speed 213 kB/s, current speed 200 kB/s\n"
         "Elapsed time 0:36, estimated time 4:13"},
        // Resumed at 50 MB: the 50 MB already on disk are no part of the speed.
        {52000000, 62000000, 2000000, 51990000, 10000, 200000,
         "Received 52 MB of 62 MB \nSpeed 200 kB/s\nElapsed time 0:10, estimated time 0:50"},
        // Size unknown: no "of" and no estimate.
        {1000000, -1, 1000000, 999000, 5000, 0, "Received 1.0 MB\nSpeed 200 kB/s\nElapsed time 0:05"},
    };
    view_fixture v(80, 25);
    for (const auto &c : cases) {
        transfer_progress p{};
        p.size = c.size;
        p.position = c.position;
        p.start = c.start;
        p.elapsed_ms = c.elapsed_ms;
        // With equal samples the expected current speed is the sample itself, 200000 giving 200
        // kB/s, whichever slot is the latest.
        for (auto &sample : p.samples) sample = c.sample;
        file_download d{};
        d.url = mem_strdup("http://127.0.0.1/big.bin");
        d.status.state = state_transferring;
        // The record borrows the progress from the stack. Both live for one round of the loop, so
        // the url is the one thing to free.
        d.status.progress = &p;
        d.written = c.written;
        std::string text = take(download_window_text(v.term(), &d));
        // The first line of the text is left out of the comparison. Without a newline, find gives
        // npos and npos + 1 wraps to 0, so the whole text would be compared.
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.want) << c.written;
        mem_free(d.url);
    }
}

// The tilde must be the first character and a slash or backslash must follow it. The separator is
// kept as written, so "~\x" becomes "/home/u\x".
TEST(HomePath, OnlyALeadingTildeSlashIsExpanded) {
    const char *old = std::getenv("HOME");
    // The value is copied before setenv, because the pointer from getenv may no longer be valid
    // once the variable changes.
    std::string saved = old ? old : "";
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(take(expand_home_path("~/x")), "/home/u/x");
    EXPECT_EQ(take(expand_home_path("~\\x")), "/home/u\\x");
    EXPECT_EQ(take(expand_home_path("~x")), "~x");
    EXPECT_EQ(take(expand_home_path("a/~/x")), "a/~/x");
    // An unset HOME is unset again rather than left empty, so later tests in this process see the
    // same environment.
    if (old)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

// Gives each test a terminal, a session and a directory of its own. The aliases below name the
// same fixture differently to group the tests.
struct download_files : ::testing::Test {
    view_fixture f{60, 20};
    session *ses = nullptr;
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X letters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/norvo-dltest-XXXXXX";
        dir = mkdtemp(pattern);
        ses = create_session(f.term(), nullptr);
        // With the terminal's current directory set here, a relative name such as "f" in
        // prepare_download_file lands in the test directory.
        copy_bounded(f.term()->cwd, dir.c_str(), sizeof f.term()->cwd);
    }
    void TearDown() override {
        // Downloads are cancelled while their session and directory still exist; the directory
        // goes last.
        cancel_all_downloads();
        free_session(ses);
        std::filesystem::remove_all(dir);
    }
    std::string path(const char *name) { return dir + "/" + name; }
    // A plain download record writing into the opened file.
    file_download *record(const char *name, int fd) {
        auto *d = static_cast<file_download *>(mem_calloc(sizeof(file_download)));
        // Linked to itself, the record is a list of one and stays out of the list of running
        // downloads.
        d->next = d->prev = d;
        d->url = mem_strdup("http://h/x");
        d->directory = mem_strdup(dir.c_str());
        d->file_name = mem_strdup(name);
        // A separate copy, because write_download_data puts another name here when it goes on in a
        // new part, while file_name stays.
        d->part_name = mem_strdup(name);
        d->descriptor = fd;
        d->session_id = ses->id;
        return d;
    }
    // The file is closed before its names are freed. RefusedSizeGoesOnInTheNextParts reads the
    // results only after this call.
    void free_record(file_download *d) {
        close_download_file(d);
        mem_free(d->url);
        mem_free(d->directory);
        mem_free(d->file_name);
        mem_free(d->part_name);
        mem_free(d);
    }
};

using PrepareDownload = download_files;

// The third argument selects the mode: 0 for a new file, 1 to overwrite, 2 to continue. The steps
// build on one another, each starting from the files the step before left behind.
TEST_F(PrepareDownload, ModesNewOverwriteAndContinue) {
    int fd = -1;
    char *part = nullptr;
    std::int64_t written = -1, start = -1;
    ASSERT_EQ(prepare_download_file(ses, "f", 0, &fd, &part, &written, &start), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(take(part), "f");
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    // The file is written beside its name and appears there once it is complete.
    EXPECT_FALSE(std::filesystem::exists(path("f")));
    // True puts the finished file in place under its name; false, used further down, drops it.
    EXPECT_EQ(finish_download_target(fd, true), 0);
    // A new file must not exist.
    EXPECT_EQ(prepare_download_file(ses, "f", 0, &fd, &part, &written, &start), -1);
    EXPECT_TRUE(message_box_open(f.term(), text_download_error, nullptr, nullptr));
    EXPECT_EQ(read_file(path("f")), "0123456789");
    // Continuing sums the file and its continuation part and writes into the part.
    write_file(path("f.part-2"), "abcde");
    // The 10 bytes of "f" and the 5 of "f.part-2" give 15 written. The part begins at offset 10,
    // which is what start reports.
    ASSERT_EQ(prepare_download_file(ses, "f", 2, &fd, &part, &written, &start), 0);
    EXPECT_EQ(written, 15);
    EXPECT_EQ(start, 10);
    EXPECT_EQ(take(part), "f.part-2");
    ASSERT_EQ(::write(fd, "XY", 2), 2);
    // A plain close is enough here, as continuing writes directly into the existing part.
    close(fd);
    EXPECT_EQ(read_file(path("f.part-2")), "abcdeXY");
    EXPECT_EQ(read_file(path("f")), "0123456789");
    // Overwriting keeps the old file until the new one is complete; a dropped one leaves it as it was.
    ASSERT_EQ(prepare_download_file(ses, "f", 1, &fd, &part, &written, &start), 0);
    mem_free(part);
    EXPECT_EQ(written, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    EXPECT_EQ(read_file(path("f")), "0123456789");
    EXPECT_EQ(finish_download_target(fd, false), 0);
    EXPECT_EQ(read_file(path("f")), "0123456789");
    ASSERT_EQ(prepare_download_file(ses, "f", 1, &fd, &part, &written, &start), 0);
    mem_free(part);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    EXPECT_EQ(finish_download_target(fd, true), 0);
    EXPECT_EQ(read_file(path("f")), "new");
    // Nothing is left beside it.
    int entries = 0;
    // Adds one for each name beginning with a dot, which is how a leftover working file would show
    // up.
    for (const auto &e : std::filesystem::directory_iterator(dir))
        entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0);
}

// 3 GiB and 2 GiB add up to 5368709120. Either size alone is already beyond a signed 32-bit
// integer, so a narrow type at any step would give a different sum.
TEST_F(PrepareDownload, ContinuedSizesPastTwoGibibytesAreExact) {
    // Sparse files: 3 GiB and 2 GiB.
    const std::int64_t three = 3LL << 30, two = 2LL << 30;
    int a = open(path("big").c_str(), O_WRONLY | O_CREAT, 0600);
    int b = open(path("big.part-2").c_str(), O_WRONLY | O_CREAT, 0600);
    // ftruncate sets the length without writing data, so the test needs hardly any disk space.
    // Where that is refused, it is skipped.
    if (ftruncate(a, three) || ftruncate(b, two)) GTEST_SKIP() << "no sparse files here";
    close(a);
    close(b);
    int fd = -1;
    char *part = nullptr;
    std::int64_t written = 0, start = 0;
    ASSERT_EQ(prepare_download_file(ses, "big", 2, &fd, &part, &written, &start), 0);
    close(fd);
    EXPECT_EQ(written, three + two);
    EXPECT_EQ(start, three);
    EXPECT_EQ(take(part), "big.part-2");
}

using ContinuationParts = download_files;

// The file system's limit on file size for this process, set for one test.
struct file_size_limit {
    rlimit saved{};
    explicit file_size_limit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, the signal leaves write to fail with an
        // error, which is the case under test.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        rlimit r = saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~file_size_limit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

// At 4096 bytes per file, 10000 bytes split into 4096, 4096 and 1808. The third part therefore
// begins at 8192.
TEST_F(ContinuationParts, RefusedSizeGoesOnInTheNextParts) {
    std::string bytes;
    // The repeating alphabet makes a lost or doubled byte at a part boundary visible when the
    // files are joined and compared.
    for (int i = 0; i < 10000; i++) bytes += static_cast<char>('a' + i % 26);
    int fd = open_download_target(dir.c_str(), ses, "s", 0);
    ASSERT_GE(fd, 0);
    file_download *d = record("s", fd);
    {
        // The inner block ends the limit right after the write, before any other file is handled.
        file_size_limit limit(4096);
        ASSERT_EQ(write_download_data(d, reinterpret_cast<const unsigned char *>(bytes.data()), 10000), 0);
    }
    EXPECT_EQ(d->written, 10000);
    EXPECT_EQ(d->part_start, 8192);
    EXPECT_STREQ(d->part_name, "s.part-3");
    free_record(d);
    EXPECT_EQ(read_file(path("s")) + read_file(path("s.part-2")) + read_file(path("s.part-3")), bytes);
    EXPECT_EQ(read_file(path("s")).size(), 4096u);
}

// The first 4096 of the 6000 bytes fit, and the other 1904 would need "t.part-2". That name is
// taken, so the write fails and shows the error instead of trying a higher number.
TEST_F(ContinuationParts, AnExistingPartIsNeverOverwritten) {
    write_file(path("t.part-2"), "keep");
    int fd = open_download_target(dir.c_str(), ses, "t", 0);
    ASSERT_GE(fd, 0);
    file_download *d = record("t", fd);
    std::string bytes(6000, 'z');
    {
        file_size_limit limit(4096);
        EXPECT_EQ(write_download_data(d, reinterpret_cast<const unsigned char *>(bytes.data()), 6000), -1);
    }
    EXPECT_TRUE(message_box_open(f.term(), text_download_error, nullptr, nullptr));
    EXPECT_EQ(read_file(path("t.part-2")), "keep");
    free_record(d);
}

using TemporaryFiles = download_files;

TEST_F(TemporaryFiles, PrivateUnpredictableAndKeepTheExtension) {
    setenv("TMPDIR", dir.c_str(), 1);
    char *a = nullptr, *b = nullptr;
    int fa = make_temporary_file(ses, "http://h/report.pdf", nullptr, &a);
    int fb = make_temporary_file(ses, "http://h/report.pdf", nullptr, &b);
    // Unset before the assertions, because a failing ASSERT leaves the test at once and would
    // carry the variable into later tests.
    unsetenv("TMPDIR");
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    close(fa);
    close(fb);
    std::string sa = take(a), sb = take(b);
    EXPECT_NE(sa, sb);
    for (const std::string &s : {sa, sb}) {
        // rfind from position 0 is a test for the prefix.
        EXPECT_EQ(s.rfind(dir + "/norvo", 0), 0u) << s;
        // The directory, a slash, "norvo" with 5 letters, 6 varying characters and ".pdf" with 4.
        EXPECT_EQ(s.size(), dir.size() + 1 + 5 + 6 + 4) << s;
        EXPECT_EQ(s.substr(s.size() - 4), ".pdf");
        struct stat st;
        ASSERT_EQ(stat(s.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << s;
    }
}

// A program download whose gzip body is broken: the error is shown, no program runs and the
// temporary file goes.
TEST_F(TemporaryFiles, DecodeFailureStartsNothingAndRemovesTheFile) {
    setenv("TMPDIR", dir.c_str(), 1);
    scripted_request page("http://h/x.txt",
                          "HTTP/1.1 200 OK\r\nContent-Type: text/x-thing\r\nContent-Encoding: gzip\r\n");
    // The explicit length of 10 is needed because the header contains zero bytes, at which a plain
    // literal would end.
    page.add(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + std::string(200, '\xff'));
    page.finish();
    page.r->status.cache_entry = page.object;
    ses->pending = page.r;
    // If the program ran, touch would leave "started" in the directory. The one check for an empty
    // directory thus covers both the program and the temporary file.
    ses->program = mem_strdup(("touch " + dir + "/started %").c_str());
    ses->program_flags = 0;
    ses->program_takes_url = 0;
    open_with_program(ses, "", 0);
    unsetenv("TMPDIR");
    EXPECT_EQ(ses->pending, nullptr);
    EXPECT_TRUE(is_download_list_end(first_download()));
    EXPECT_TRUE(message_box_open(f.term(), text_decompression_error, nullptr, nullptr));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    delete_cached_object(page.object);
}

using WhatToDo = download_files;

// An attachment disposition asks even for a type that could be shown, and its case does not
// matter. An unknown text subtype is still shown, while application/octet-stream asks.
TEST_F(WhatToDo, ShownAskedOrPlainByTypeAndDisposition) {
    const struct {
        const char *head;
        bool asks;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/x-unheard-of\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Disposition: attachment; filename=a.html\r\n",
         true},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Disposition: ATTACHMENT\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Disposition: inline\r\n", false},
    };
    for (const auto &c : cases) {
        scripted_request page("http://h/obj", c.head);
        page.add("bytes");
        page.finish();
        // The request is already finished when the upcall is called by hand, so the decision is
        // made within that call. It either moves the request to pending or adds the document to
        // the history.
        ses->loading = page.r;
        ses->action = decide_document_action;
        session_request_upcall(page.r, ses);
        EXPECT_EQ(ses->pending != nullptr, c.asks) << c.head;
        EXPECT_EQ(message_box_open(f.term(), text_unknown_type, nullptr, nullptr) != 0, c.asks) << c.head;
        if (ses->pending) {
            EXPECT_EQ(ses->loading, nullptr);
            drop_load_request(&ses->pending);
        } else {
            // ASSERT and not EXPECT, since the next line reads through this pointer.
            ASSERT_NE(ses->history_first, nullptr) << c.head;
            EXPECT_STREQ(ses->history_first->url, "http://h/obj");
        }
        // The question box goes before the next case.
        while (message_box_open(f.term(), text_unknown_type, nullptr, nullptr))
            remove_window(top_window(f.term()));
    }
}

} // namespace
} // namespace norvo
