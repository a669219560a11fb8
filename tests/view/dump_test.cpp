// The dump writer on documents built cell by cell, so that every output byte is known in advance:
// line ends, the no-break marker, frame bytes, packed lines, the buffer's flush point, the numbered
// list of entries and write failures.
#include "view/dump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/screen.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/strings.h"
#include "html/document.h"
#include "html/elements_form.h"
#include "html/renderer.h"
#include "net/load_request.h"
#include "net/states.h"
#include "view_fixture.h"

namespace norvo {
namespace {

struct test_document {
    formatted_document *d;
    explicit test_document(bool numbered = false) {
        format_options o{};
        o.view_width = 80;
        o.numbered_links = numbered;
        d = new_formatted_document(&o);
    }
    ~test_document() { free_formatted_document(d); }
    test_document(const test_document &) = delete;
    test_document &operator=(const test_document &) = delete;

    doc_line &new_line() {
        if (d->line_count == d->line_capacity) {
            const int capacity = d->line_capacity ? 2 * d->line_capacity : 8;
            auto *lines = mem_alloc_array<doc_line>(capacity);
            for (int i = 0; i < d->line_count; ++i) lines[i] = d->lines[i];
            if (d->lines) mem_free(d->lines);
            d->lines = lines;
            d->line_capacity = capacity;
        }
        doc_line &l = d->lines[d->line_count++];
        l = doc_line{0, 0, nullptr};
        return l;
    }
    // An unpacked line; attributes[i] goes with text[i], 0x07 when not given.
    void add_line(const std::string &text, const std::vector<unsigned char> &attributes = {}) {
        doc_line &l = new_line();
        l.length = static_cast<int>(text.size());
        l.capacity = l.length;
        l.cells = static_cast<unsigned char *>(mem_alloc(2 * text.size()));
        for (std::size_t i = 0; i < text.size(); ++i) {
            l.cells[2 * i] = static_cast<unsigned char>(text[i]);
            l.cells[2 * i + 1] = i < attributes.size() ? attributes[i] : 0x07;
        }
    }
    // A packed line whose bytes live in the document's chunk list.
    void add_packed_line(const std::string &text, unsigned char attribute) {
        auto *chunk = static_cast<line_chunk *>(mem_alloc(sizeof(line_chunk) + text.size() + 1));
        chunk->next = d->chunks;
        chunk->capacity = chunk->used = static_cast<int>(text.size());
        d->chunks = chunk;
        auto *bytes = reinterpret_cast<unsigned char *>(chunk + 1);
        for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<unsigned char>(text[i]);
        doc_line &l = new_line();
        l.length = static_cast<int>(text.size());
        l.capacity = attribute - 256;
        l.cells = bytes;
    }
    void add_hyperlink(const char *url) {
        doc_link *link = new_doc_link(d);
        link->kind = link_hyperlink;
        link->url = url ? mem_strdup(url) : nullptr;
    }
    form_item *add_control(int kind, int type, const char *name = nullptr, const char *value = nullptr) {
        auto *item = static_cast<form_item *>(mem_alloc(sizeof(form_item)));
        *item = form_item{};
        item->type = type;
        item->name = name ? mem_strdup(name) : nullptr;
        item->default_value = value ? mem_strdup(value) : nullptr;
        item->next = d->form_items;
        d->form_items = item;
        doc_link *link = new_doc_link(d);
        link->kind = kind;
        link->form = item;
        return item;
    }
};

// Dumps into a temporary file and answers the bytes.
std::string dumped(formatted_document *d, int *result = nullptr) {
    std::FILE *f = std::tmpfile();
    const int r = dump_document(d, fileno(f));
    if (result) *result = r;
    EXPECT_EQ(r, 0);
    std::string bytes;
    std::rewind(f);
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

TEST(DumpDocument, LinesBecomeTextWithLineEnds) {
    {
        test_document t;
        t.add_line("a");
        t.add_line("bc");
        EXPECT_EQ(dumped(t.d), "a\nbc\n");
    }
    {
        test_document t;
        t.add_line("");
        EXPECT_EQ(dumped(t.d), "\n");
    }
    {
        test_document t;
        EXPECT_EQ(dumped(t.d), "");
    }
}

TEST(DumpDocument, NoBreakMarkerAndFrameBytes) {
    test_document t;
    // Box corners, lines and a junction with the frame bit (the junction 0xC2 has "-" as its
    // substitute); the same bytes without the bit stay as they are (letters of the output page).
    const std::string text = "\x01x\xDA\xC4\xC2\xB3\xB0\xDA\xC4";
    const unsigned char f = attribute_frame | 0x07;
    t.add_line(text, {0x07, 0x07, f, f, f, f, f, 0x07, 0x07});
    EXPECT_EQ(dumped(t.d), " x+--| \xDA\xC4\n");
}

TEST(DumpDocument, PackedLinesUseTheLineAttribute) {
    test_document t;
    t.add_packed_line("\xC4\xC4\x01", attribute_frame | 0x07);
    t.add_packed_line("\xC4z", 0x07);
    EXPECT_EQ(dumped(t.d), "-- \n\xC4z\n");
}

TEST(DumpDocument, TextLongerThanTheBufferArrivesWhole) {
    test_document t;
    std::string expected;
    // Lines around the flush point and one line far longer than the buffer.
    for (int length : {65527, 1, 2, 200000, 0, 65536}) {
        std::string line(static_cast<std::size_t>(length), 'a');
        for (int i = 0; i < length; i += 97)
            line[static_cast<std::size_t>(i)] = static_cast<char>('b' + i % 20);
        t.add_line(line);
        expected += line + "\n";
    }
    EXPECT_EQ(dumped(t.d), expected);
}

TEST(DumpDocument, NoListWithoutNumberedEntries) {
    test_document t(false);
    t.add_line("x");
    t.add_hyperlink("http://h/");
    EXPECT_EQ(dumped(t.d), "x\n");
    test_document none(true);
    none.add_line("x");
    EXPECT_EQ(dumped(none.d), "x\n");
}

TEST(DumpDocument, NumberedListDescribesEveryKind) {
    test_document t(true);
    t.add_line("x");
    t.add_hyperlink("http://h/a?b=c#d");
    t.add_control(link_field, 1, "q");
    t.add_control(link_field, 2, "");
    t.add_control(link_field, 3, "up");
    t.add_control(link_area, 4, "body");
    t.add_control(link_check, 5, "c", "on");
    t.add_control(link_check, 6, "r", "");
    t.add_control(link_select, 7, "s", "ignored");
    form_item *get = t.add_control(link_button, 8);
    get->action = mem_strdup("http://h/find");
    form_item *post = t.add_control(link_button, 8);
    post->action = mem_strdup("http://h/post");
    post->method = 1;
    form_item *multipart = t.add_control(link_button, 9);
    multipart->action = mem_strdup("http://h/up");
    multipart->method = 2;
    t.add_control(link_button, 10);
    form_item *button = t.add_control(link_button, 12);
    button->action = mem_strdup("http://h/never");
    t.add_control(link_button, 8);
    t.add_hyperlink(nullptr);
    EXPECT_EQ(dumped(t.d), "x\n"
                           "\nLinks:\n"
                           "1. http://h/a?b=c#d\n"
                           "2. Text field, Name q\n"
                           "3. Password field\n"
                           "4. File upload, Name up\n"
                           "5. Text area, Name body\n"
                           "6. Checkbox, Name c, Value on\n"
                           "7. Radio button, Name r\n"
                           "8. Select field, Name s\n"
                           "9. Submit form: http://h/find\n"
                           "10. Post form: http://h/post\n"
                           "11. Post form: http://h/up\n"
                           "12. Reset form\n"
                           "13. Button\n"
                           "14. Button\n"
                           "15. \n");
}

// Control characters of the page reach the terminal through the list only as %XX in URLs and as '.'
// in names and values; C1 controls are bytes 0x80-0x9F in an 8-bit page and C2 80-9F in UTF-8.
TEST(DumpDocument, ListWritesNoControlCharacters) {
    struct list_case {
        bool utf8;
        const char *url, *name, *value;
        const char *want;
    };
    static const list_case cases[] = {
        {false, "http://x/\x1b]2;T\x07", "n\x1b]2;NAME\x07", "v\x1b[2J\x7f",
         "1. http://x/%1B]2;T%07\n2. Checkbox, Name n.]2;NAME., Value v.[2J.\n"},
        {false, "http://x/\x9b" "2J\xe9", "a\x9d" "b\xa0", "\x85",
         "1. http://x/%9B2J\xe9\n2. Checkbox, Name a.b\xa0, Value .\n"},
        // In UTF-8 a C1 control is one character of two bytes; every other sequence stays whole,
        // "\xe2\x82\xac" (the euro sign) among them.
        {true, "http://x/\xc2\x9b" "2J\xe2\x82\xac", "a\xc2\x9d" "b\xc2\xa0", "\xc3\x85",
         "1. http://x/%C2%9B2J\xe2\x82\xac\n2. Checkbox, Name a.b\xc2\xa0, Value \xc3\x85\n"},
    };
    for (const list_case &c : cases) {
        test_document t(true);
        t.d->options.output_codepage = c.utf8 ? utf8_codepage : utf8_codepage + 1;
        t.add_hyperlink(c.url);
        t.add_control(link_check, 5, c.name, c.value);
        EXPECT_EQ(dumped(t.d), std::string("\nLinks:\n") + c.want) << c.url;
    }
    // A submit button's action is a URL too.
    test_document t(true);
    form_item *get = t.add_control(link_button, 8);
    get->action = mem_strdup("http://h/\x1b[6n");
    EXPECT_EQ(dumped(t.d), "\nLinks:\n1. Submit form: http://h/%1B[6n\n");
}

TEST(DumpDocument, EntriesWithAnImageNameTheImage) {
    test_document t(true);
    t.add_line("x");
    // A linked image gives its link; an image alone and an image button give the picture.
    t.add_hyperlink("http://h/page");
    t.d->links[0].title = mem_strdup("http://h/linked.png");
    t.add_hyperlink(nullptr);
    t.d->links[1].title = mem_strdup("http://h/alone.png");
    form_item *image = t.add_control(link_button, 9);
    image->action = mem_strdup("http://h/find");
    t.d->links[2].title = mem_strdup("http://h/go.gif");
    EXPECT_EQ(dumped(t.d), "x\n"
                           "\nLinks:\n"
                           "1. http://h/page\n"
                           "2. Image: http://h/alone.png\n"
                           "3. Image: http://h/go.gif\n");
}

TEST(DumpDocument, WriteFailuresAreStateCodes) {
    test_document t(true);
    t.add_line("text");
    t.add_hyperlink("http://h/");
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(dump_document(t.d, full), state_from_errno(ENOSPC));
    close(full);
    // As the program does: a closed pipe is an error of the write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    close(pipe_ends[0]);
    EXPECT_EQ(dump_document(t.d, pipe_ends[1]), state_from_errno(EPIPE));
    close(pipe_ends[1]);
    EXPECT_EQ(dump_document(t.d, 1000), state_from_errno(EBADF));
}

TEST(DumpLoadedObject, PlainTextObjectIsDumpedAsText) {
    testing::scripted_request text("http://h/notes", "\r\nContent-Type: text/plain\r\n");
    text.add("<b>not markup</b>\n  indented\n");
    text.finish();
    std::FILE *f = std::tmpfile();
    EXPECT_EQ(dump_loaded_object(text.r, fileno(f)), 0);
    testing::scripted_request page("http://h/page", "\r\nContent-Type: text/html\r\n");
    page.add("<b>bold</b> text");
    page.finish();
    EXPECT_EQ(dump_loaded_object(page.r, fileno(f)), 0);
    std::rewind(f);
    char buffer[256];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, n), "<b>not markup</b>\n  indented\n   bold text\n");
    drop_load_request(&text.r);
    drop_load_request(&page.r);
}

} // namespace
} // namespace norvo
