// The boxes and questions of the Help and File menus: the exit question (asked without the at-once
// flag and then marked as asked, not asked with it), the Version and About boxes, the Resources box
// and its timer, clipboard files, proposed file names, Save URL as and the resize dialog.
#include "view/help_dialogs.h"

#include <gtest/gtest.h>

#include "core/texts.h"
#include "dialogs/message_box.h"
#include "view/session.h"
#include "view_fixture.h"

namespace norvo {
namespace {

TEST(ExitRequest, QuestionOnlyWithoutTheAtOnceFlag) {
    testing::view_fixture f(60, 12);
    session *ses = create_session(f.term(), nullptr);
    exit_request(f.term(), 1, ses);
    EXPECT_FALSE(message_box_open(f.term(), text_exit_norvo, nullptr, nullptr));
    EXPECT_EQ(ses->exit_confirmed, 0);
    exit_request(f.term(), 0, ses);
    EXPECT_TRUE(message_box_open(f.term(), text_exit_norvo, nullptr, nullptr));
    EXPECT_EQ(ses->exit_confirmed, 1);
    free_session(ses);
}

} // namespace
} // namespace norvo

// --- The boxes of the Help and File menus, the clipboard files, proposed file names -------------

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "core/os.h"
#include "data/text_ids.h"
#include "dialogs/dialog.h"
#include "net/cache.h"
#include "net/load_request.h"

namespace norvo {
namespace {

dialog_state *top_dialog(terminal *term) {
    ui_window *w = top_window(term);
    if (is_window_stack_end(term, w) || w->handler != dialog_window_handler) return nullptr;
    return static_cast<dialog_state *>(w->data);
}

std::string box_text(terminal *term) {
    std::string text;
    if (dialog_state *d = top_dialog(term))
        for (auto pieces = static_cast<const char *const *>(d->spec->udata); *pieces; ++pieces)
            text += translate_text(*pieces, term);
    return text;
}

TEST(VersionInformation, LabelsAlignedAndTheRealWordSizes) {
    testing::view_fixture f(78, 24);
    char *directory = mem_strdup("/home/u/norvo.cfg/");
    set_configuration_directory_source(&directory);
    show_version_info(f.term());
    const std::string text = box_text(f.term());
    const std::string word_size = std::string("Word size:                 Memory ") +
                                  std::to_string(sizeof(void *) * 8) + "-bit, file size " +
                                  std::to_string(sizeof(off_t) * 8) + "-bit\n";
    EXPECT_EQ(text.rfind("Norvo version:             2.22\nOperating system type:     ", 0), 0u) << text;
    EXPECT_NE(text.find(word_size), std::string::npos) << text;
    EXPECT_NE(text.find("\nIPv6:                      No\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nEncryption:                OpenSSL "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "Configuration directory:   /home/u/norvo.cfg/");
    remove_window(top_window(f.term()));
    mem_free(directory);
    directory = nullptr;
    show_version_info(f.term());
    const std::string none = box_text(f.term());
    EXPECT_EQ(none.substr(none.rfind('\n') + 1), "Configuration directory:   None");
    set_configuration_directory_source(nullptr);
}

TEST(AboutBox, VersionButtonOpensTheVersionBox) {
    testing::view_fixture f(78, 24);
    show_about(f.term());
    EXPECT_EQ(box_text(f.term()), "Norvo 2.22\n\nText and graphics WWW browser");
    dialog_state *about = top_dialog(f.term());
    ASSERT_EQ(about->count, 2);
    run_button_function(about, &about->items[1]);
    dialog_state *version = top_dialog(f.term());
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->spec->title, text_version_information);
}

std::uint64_t fake_now = 0;
std::uint64_t fake_clock() {
    return fake_now;
}

TEST(ResourceBox, TextFollowsTheFiguresWhileOpenAndTheTimerStopsWithTheBox) {
    // The loop counts timers down from its last run: the clock is set before the loop is reset.
    set_interval_clock_hook(fake_clock);
    fake_now = 1000;
    testing::view_fixture f(78, 24);
    // Earlier tests of the program may leave unlocked objects in the cache: the figures are counted
    // from what is there.
    const unsigned long bytes = cache_info(1), files = cache_info(2), locked = cache_info(3);
    const auto cache_line = [](unsigned long b, unsigned long n, unsigned long l) {
        return "\nMemory cache: " + std::to_string(b) + " bytes, " + std::to_string(n) + " files, " +
               std::to_string(l) + " locked, 0 loading.\n";
    };
    const unsigned long timers_before = select_info_info(5);
    resource_info_box(f.term());
    EXPECT_EQ(select_info_info(5), timers_before + 1) << "the box's own timer";
    const std::string first = box_text(f.term());
    EXPECT_EQ(first.rfind("Resources: ", 0), 0u);
    EXPECT_NE(first.find("\nConnections: 0 waiting, 0 connecting, 0 transferring, 0 keepalive." +
                         cache_line(bytes, files, locked)),
              std::string::npos)
        << first;
    // An object arrives in the cache (locked by its request, loaded by no connection): the next tick
    // shows it; nothing changes without a tick.
    testing::scripted_request r("http://h/a");
    r.add("12345");
    EXPECT_EQ(box_text(f.term()), first);
    fake_now += 100;
    run_due_timers();
    const std::string second = box_text(f.term());
    EXPECT_NE(second.find(cache_line(bytes + 5, files + 1, locked + 1)), std::string::npos) << second;
    EXPECT_EQ(select_info_info(5), timers_before + 1) << "the tick arms the timer again";
    remove_window(top_window(f.term()));
    EXPECT_EQ(select_info_info(5), timers_before) << "closing the box stops its timer";
    drop_load_request(&r.r);
    set_interval_clock_hook(nullptr);
}

struct temporary_directory {
    std::string path;
    temporary_directory() {
        char name[] = "/tmp/norvo-clip-XXXXXX";
        path = mkdtemp(name);
    }
    ~temporary_directory() {
        for (const char *n : {"/fifo", "/big", "/text"}) unlink((path + n).c_str());
        rmdir(path.c_str());
    }
};

TEST(ClipboardFile, OnlyRegularFilesOfBoundedSizeWithoutWaiting) {
    temporary_directory dir;
    const std::string fifo = dir.path + "/fifo", big = dir.path + "/big", text = dir.path + "/text";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int b = open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(b, clipboard_file_limit + 1), 0);
    close(b);
    const int t = open(text.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(write(t, "line one\nline two", 17), 17);
    close(t);
    struct refused_case {
        std::string path;
        int error;
    };
    // A FIFO without a writer would hold a blocking open for ever: it is refused at once.
    const refused_case refused[] = {
        {fifo, EINVAL}, {dir.path, EISDIR}, {big, EFBIG}, {dir.path + "/none", ENOENT}};
    for (const refused_case &c : refused) {
        errno = 0;
        EXPECT_EQ(read_clipboard_file(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    char *read = read_clipboard_file(text.c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read, "line one\nline two");
    mem_free(read);
}

void no_step(session *, const char *, int) {}

TEST(AskFileName, ProposedNamesAreNeverHiddenNorPaths) {
    struct name_case {
        const char *url;
        const char *proposed;
    };
    const name_case cases[] = {
        {"http://h/dir/report.pdf", "report.pdf"},
        // Dots made by the approximation of U+2024 and U+2026 would hide the file or name ".."
        {"http://h/%E2%80%A4bashrc", "_.bashrc"},
        {"http://h/%E2%80%A4%E2%80%A4", "_.."},
        {"http://h/%E2%80%A6", "_..."},
        // Slashes made by the approximation of U+FF0F and control bytes never reach the name.
        {"http://h/a%EF%BC%8Fb", "a_b"},
        {"http://h/a%01b", "a_b"},
        {"http://h/a%7Fb", "a_b"},
        // Nothing to propose (the clipboard's file) still gives a name.
        {"", "_"},
    };
    for (const name_case &c : cases) {
        testing::view_fixture f(78, 24);
        session *ses = create_session(f.term(), nullptr);
        download_dir[0] = 0;
        ask_file_name(ses, c.url, nullptr, no_step, nullptr, 2);
        dialog_state *d = top_dialog(f.term());
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->items[0].buffer, c.proposed) << c.url;
        remove_window(top_window(f.term()));
        free_session(ses);
    }
}

} // namespace
} // namespace norvo

// --- Save URL as, resize terminal ------------------------------------------------------------

#include "view/link_menu.h"

namespace norvo {
namespace {

TEST(SaveTypedUrl, AUrlAsksForItsNameAndBadSyntaxIsALoadError) {
    testing::view_fixture f(78, 24);
    session *ses = create_session(f.term(), nullptr);
    download_dir[0] = 0;
    save_typed_url(ses, "http://h/dir/notes.txt");
    dialog_state *d = top_dialog(f.term());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->spec->title, text_download);
    EXPECT_STREQ(d->items[0].buffer, "notes.txt");
    EXPECT_STREQ(ses->url_to_save, "http://h/dir/notes.txt");
    EXPECT_EQ(ses->url_to_save_access, 3) << "a typed URL may name local files";
    remove_window(top_window(f.term()));
    // A connection key is never taken from the user.
    save_typed_url(ses, "proxy://h:8080/http://x/");
    EXPECT_EQ(box_text(f.term()), "Error loading proxy://h:8080/http://x/:\n\nBad URL syntax");
    EXPECT_STREQ(ses->url_to_save, "http://h/dir/notes.txt") << "the URL to save stays";
    remove_window(top_window(f.term()));
    free_session(ses);
}

TEST(ResizeTerminalDialog, FieldsShowTheSizeCappedAtTheLargestAllowed) {
    struct size_case {
        int width, height;
        const char *columns, *rows;
    };
    const size_case cases[] = {{80, 25, "80", "25"}, {1200, 30, "999", "30"}};
    for (const size_case &c : cases) {
        testing::view_fixture f(c.width, c.height);
        resize_terminal_dialog(f.term());
        dialog_state *d = top_dialog(f.term());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->spec->title, text_resize_terminal);
        EXPECT_STREQ(d->items[0].buffer, c.columns) << c.width;
        EXPECT_STREQ(d->items[1].buffer, c.rows) << c.height;
        remove_window(top_window(f.term()));
    }
}

} // namespace
} // namespace norvo
