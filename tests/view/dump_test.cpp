// The dump writer and the dump's document view.
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "core/memory.h"
#include "view/dump.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::scripted_request;
using testing::synthetic_document;

// What a call wrote into a memory file.
template <typename F>
std::string written_by(F write) {
    int fd = memfd_create("dump", 0);
    EXPECT_EQ(write(fd), 0);
    std::string s(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)), '\0');
    pread(fd, s.data(), s.size(), 0);
    close(fd);
    return s;
}

TEST(Dump, LinesAsCharactersWithFrameSubstitutes) {
    synthetic_document doc({"a", "bc", "", "x\001y"});
    EXPECT_EQ(written_by([&](int fd) { return dump_document(doc.d, fd); }), "a\nbc\n\nx y\n");
    // A border drawn with frame characters.
    synthetic_document table({"\xDA\xC4\xBF", "\xB3 \xB3"}, 7 | attribute_frame);
    EXPECT_EQ(written_by([&](int fd) { return dump_document(table.d, fd); }), "+-+\n| |\n");
    synthetic_document empty({});
    EXPECT_EQ(written_by([&](int fd) { return dump_document(empty.d, fd); }), "");
}

TEST(Dump, NumberedEntriesAreListedAtTheEnd) {
    synthetic_document doc({"[1]go"});
    doc.add_link(0, synthetic_document::run(3, 0, 2), 0x38, nullptr, "http://h/go");
    EXPECT_EQ(written_by([&](int fd) { return dump_document(doc.d, fd); }), "[1]go\n");
    doc.d->options.numbered_links = 1;
    EXPECT_EQ(written_by([&](int fd) { return dump_document(doc.d, fd); }),
              "[1]go\n\nLinks:\n1. http://h/go\n");
}

TEST(Dump, WriteFailureIsAState) {
    synthetic_document doc({"a"});
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_LT(dump_document(doc.d, fds[1]), 0);
    close(fds[1]);
}

TEST(Dump, PlainTextObjectIsDumpedAsText) {
    scripted_request text("http://h/notes", "\r\nContent-Type: text/plain\r\n");
    text.add("<b>not markup</b>\n  indented\n");
    text.finish();
    EXPECT_EQ(written_by([&](int fd) { return dump_loaded_object(text.r, fd); }),
              "<b>not markup</b>\n  indented\n");
    scripted_request page("http://h/page", "\r\nContent-Type: text/html\r\n");
    page.add("<b>bold</b> text");
    page.finish();
    EXPECT_EQ(written_by([&](int fd) { return dump_loaded_object(page.r, fd); }), "   bold text\n");
    drop_load_request(&text.r);
    drop_load_request(&page.r);
}

} // namespace
} // namespace norvo
