// Sessions, history, document views and window requests, with scripted load requests and a scripted
// interval clock.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os.h"
#include "view/document_view.h"
#include "view/downloads.h"
#include "view/draw_view.h"
#include "view/session.h"
#include "view/window_request.h"
#include "view_fixture.h"

namespace norvo {
namespace {

using testing::scripted_request;
using testing::set_clock;
using testing::view_fixture;

// The range is half open, so paragraphs(0, 3) followed by paragraphs(3, 6) continues the same page
// without a gap or a repeat.
std::string paragraphs(int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += "<p>paragraph " + std::to_string(i) + "</p>";
    return s;
}

// Every test in this fixture runs with the interval clock answered from the list given to
// set_clock. TearDown removes the hook again, because it is global and would otherwise stay in
// force for later tests.
struct clock_hook : ::testing::Test {
    void SetUp() override { set_interval_clock_hook(testing::scripted_clock); }
    void TearDown() override { set_interval_clock_hook(nullptr); }
};

using ReformatThrottle = clock_hook;

// One view goes through five upcalls on the same growing page: first display, an update that is
// due, one that comes 1 ms too early, one exactly on time, and the end of the load. Each step
// depends on the update time and the interval left by the step before.
TEST_F(ReformatThrottle, IntervalIsFifteenTimesFormattingPlusSevenTimesDrawing) {
    view_fixture f(40, 12);
    scripted_request page("http://h/page.html");
    page.add(paragraphs(0, 3));
    f.root.request = page.r;
    // Each upcall reads the clock for: the interval check, formatting start and end, drawing start
    // and end, the new update time.
    set_clock({1000, 1000, 1600, 1600, 1700, 1700});
    view_request_upcall(page.r, &f.root);
    ASSERT_NE(f.root.document, nullptr);
    // Formatting took 1600 - 1000 and drawing 1700 - 1600 of the scripted readings.
    EXPECT_EQ(f.root.document->formatting_time, 600u);
    EXPECT_EQ(f.root.document->drawing_time, 100u);
    EXPECT_EQ(f.root.vs->document_kind, 0);
    // 15 x 600 + 7 x 100 = 9700, but at most 1000 while the view had no document yet.
    EXPECT_EQ(f.root.update_interval, 1000u);
    // The last reading of the upcall becomes the start of the next interval.
    EXPECT_EQ(f.root.last_update_time, 1700u);
    const int first_lines = f.root.document->line_count;

    page.add(paragraphs(3, 6));
    // 2700 is 1700 plus the interval of 1000, so the update is due on the very millisecond the
    // interval ends.
    set_clock({2700, 2700, 3300, 3300, 3400, 3400});
    view_request_upcall(page.r, &f.root);
    const int second_lines = f.root.document->line_count;
    EXPECT_GT(second_lines, first_lines);
    // The times are the same as in the first round, 600 and 100, but the view had a document this
    // time, so the full 9700 stands.
    EXPECT_EQ(f.root.update_interval, 9700u);

    // More data 9699 ms later: only the status and title lines.
    page.add(paragraphs(6, 9));
    // 13099 - 3400 is 9699, one short of the interval. A skipped update needs just the one reading
    // for the check.
    set_clock({3400 + 9699});
    view_request_upcall(page.r, &f.root);
    EXPECT_EQ(f.root.document->line_count, second_lines);
    EXPECT_EQ(f.root.last_update_time, 3400u);

    // 9700 ms later it is formatted and drawn again.
    set_clock({13100, 13100, 13100, 13100, 13100, 13100});
    view_request_upcall(page.r, &f.root);
    EXPECT_GT(f.root.document->line_count, second_lines);
    EXPECT_EQ(f.root.update_interval, 200u); // formatting and drawing took no time: the floor
    const int third_lines = f.root.document->line_count;

    // The end of the load formats once more at once, whatever the interval.
    page.add(paragraphs(9, 12));
    page.finish();
    // Only 50 ms have passed since 13100, less than even the floor of 200, so the added lines can
    // come only from the load having ended.
    set_clock({13150});
    view_request_upcall(page.r, &f.root);
    EXPECT_GT(f.root.document->line_count, third_lines);
    EXPECT_EQ(f.root.complete, 1);

    // The view has to let go of the document before the cache is examined; the check below expects
    // an entry without a viewer.
    release_document_view(&f.root);
    // The finished document went to the session's cache.
    ASSERT_NE(f.ses.cache_first, nullptr);
    EXPECT_EQ(f.ses.cache_first->viewer, nullptr);
    // The head is moved on before the document is freed, since the next pointer lives inside the
    // document.
    while (formatted_document *d = f.ses.cache_first) {
        f.ses.cache_first = d->next;
        free_formatted_document(d);
    }
}

// An upcall can come before there is any data. The view then stays without a document and asks
// again after 200 ms, instead of taking the cap of 1000 that a first formatted document gets
// above.
TEST_F(ReformatThrottle, NoDocumentKeepsTheShortInterval) {
    view_fixture f(40, 12);
    scripted_request page("http://h/empty");
    page.r->data_object = nullptr; // nothing arrived yet
    f.root.request = page.r;
    set_clock({5000});
    view_request_upcall(page.r, &f.root);
    EXPECT_EQ(f.root.document, nullptr);
    EXPECT_EQ(f.root.update_interval, 200u);
    // The object is put back before the view releases the request, so that the request is torn
    // down in the state it was built in.
    page.r->data_object = page.object;
    release_document_view(&f.root);
}

// The same view first shows plain text and then HTML, each at 40 and then 20 columns. Comparing
// document pointers tells whether a new document was formatted or the old one kept.
TEST(DocumentView, PlainTextIsNotReformattedForAnotherSize) {
    view_fixture f(40, 12);
    scripted_request text("http://h/notes", "\r\nContent-Type: text/plain\r\n");
    text.add("first line\nsecond line that is rather longer than the forty columns of the view\n");
    text.finish();
    f.root.request = text.r;
    view_request_upcall(text.r, &f.root);
    ASSERT_NE(f.root.document, nullptr);
    EXPECT_EQ(f.root.vs->document_kind, 1);
    formatted_document *before = f.root.document;
    // Text is laid out for an unlimited width, so the width in its options does not depend on the
    // view, and narrowing the view to 20 changes nothing that formatting used.
    EXPECT_EQ(before->options.view_width, INT_MAX);
    f.root.width = 20;
    reformat_view_tree(&f.root);
    EXPECT_EQ(f.root.document, before);
    // HTML follows the size.
    scripted_request page("http://h/page.html");
    page.add("<p>one two three four five six seven eight nine ten</p>");
    page.finish();
    release_document_view(&f.root);
    // The view state still holds the 1 of the text document. It is set to -1, neither the 0 of
    // HTML nor the 1 of text, so that the kind is not carried over to the next page.
    f.root.vs->document_kind = -1;
    f.root.width = 40;
    f.root.request = page.r;
    view_request_upcall(page.r, &f.root);
    formatted_document *wide = f.root.document;
    ASSERT_NE(wide, nullptr);
    f.root.width = 20;
    reformat_view_tree(&f.root);
    EXPECT_NE(f.root.document, wide);
    EXPECT_EQ(f.root.document->options.view_width, 20);
    release_document_view(&f.root);
    while (formatted_document *d = f.ses.cache_first) {
        f.ses.cache_first = d->next;
        free_formatted_document(d);
    }
}

// A reload starts a new request, and that request must not gain permissions the old one lacked:
// the zero allow bits have to appear unchanged beside the new cache mode.
TEST(DocumentView, ReloadAsksWithTheAllowBitsOfTheRequest) {
    view_fixture f(40, 12);
    scripted_request frame("file:///nonexistent/frame.html");
    frame.r->allow_bits = 0; // refused under its http parent
    frame.finish();
    f.root.request = frame.r;
    // The old request may be freed by the reload and its address reused, so the new request is told
    // apart by the cache mode it was started with.
    ASSERT_NE(frame.r->cache_mode, 2);
    reload_view(&f.root, 2);
    ASSERT_NE(f.root.request, nullptr);
    EXPECT_EQ(f.root.request->allow_bits, 0);
    EXPECT_EQ(f.root.request->cache_mode, 2);
    EXPECT_STREQ(f.root.request->current_url, "file:///nonexistent/frame.html");
    release_document_view(&f.root);
    // Calls deferred by the reload and the release are run here, while the fixture still exists.
    run_deferred_calls();
}

// Units are steps of 1000, not 1024. Below ten units one decimal is shown, above that none, and
// digits are cut off rather than rounded: 9999 gives 9.9 kB and 999999 gives 999 kB, so no text
// ever reads 1000 kB.
TEST(SessionLines, SizeTexts) {
    const struct {
        long long n;
        const char *want;
    } cases[] = {{0, "0 B"},          {999, "999 B"},        {1000, "1.0 kB"},       {1500, "1.5 kB"},
                 {9999, "9.9 kB"},    {15000, "15 kB"},      {999999, "999 kB"},     {1000000, "1.0 MB"},
                 {2500000, "2.5 MB"}, {999999999, "999 MB"}, {1000000000, "1.0 GB"}, {12345678901, "12 GB"}};
    for (const auto &c : cases) {
        char *t = format_size_text(c.n);
        EXPECT_STREQ(t, c.want) << c.n;
        // The text is allocated for the caller, who frees it.
        mem_free(t);
    }
}

// The tree is built by hand: the root "win" has the children "left" and "Right", and "inner" lies
// inside "Right". Names are matched without regard to case and across the whole tree, so "inner"
// is found from its parent's sibling. A null or empty name means the base view, and a null base
// means the root.
TEST(FrameTargets, NamesResolveToViews) {
    view_fixture f;
    location root_loc{}, left_loc{}, right_loc{}, inner_loc{};
    char win[] = "win", left[] = "left", right[] = "Right", inner[] = "inner";
    root_loc.frame_name = win;
    left_loc.frame_name = left;
    right_loc.frame_name = right;
    inner_loc.frame_name = inner;
    document_view a{}, b{}, c{};
    f.root.loc = &root_loc;
    a.loc = &left_loc;
    b.loc = &right_loc;
    c.loc = &inner_loc;
    a.parent = b.parent = &f.root;
    c.parent = &b;
    f.root.first_child = &a;
    a.next = &b;
    f.root.last_child = &b;
    b.first_child = b.last_child = &c;
    document_view *root = &f.root;
    // A null result covers two cases the caller has to tell apart by name: "_blank", which names
    // no existing view, and a name that no view carries.
    const struct {
        const char *name;
        document_view *base;
        document_view *want;
    } cases[] = {
        {nullptr, &c, &c},      {"", nullptr, root},      {"_blank", &c, nullptr}, {"_top", &c, root},
        {"_self", &c, &c},      {"_self", nullptr, root}, {"_parent", &c, root},   {"left", &c, &a},
        {"RIGHT", nullptr, &b}, {"inner", &a, &c},        {"WIN", &c, root},       {"nowhere", &c, nullptr},
    };
    for (const auto &k : cases)
        EXPECT_EQ(find_frame_target(&f.ses, k.name, k.base), k.want) << (k.name ? k.name : "(null)");
    // "_parent" is the nearest ancestor with a request of its own.
    b.request = reinterpret_cast<load_request *>(&b);
    // In the table above "Right" had no request, so it was passed over and "_parent" of "inner"
    // gave the root. The pointer set here is not a real load request; it only has to be non-null.
    EXPECT_EQ(find_frame_target(&f.ses, "_parent", &c), &b);
    b.request = nullptr;
    // The child views and locations are locals of this test, so the root must drop them before the
    // fixture is destroyed.
    f.root.first_child = f.root.last_child = nullptr;
    f.root.loc = nullptr;
}

struct session_fixture : ::testing::Test {
    view_fixture f{40, 12};
    session *ses = nullptr;
    void SetUp() override { ses = create_session(f.term(), nullptr); }
    // The session was created on the fixture's terminal. TearDown runs before the members are
    // destroyed, so the session goes while that terminal still exists.
    void TearDown() override { free_session(ses); }
    // The session's loading request ends with this page and is committed as a history entry.
    void arrive(const char *url, int refresh = 0) {
        scripted_request page(url);
        page.add("<title>t</title><p>text of " + std::string(url) + "</p>");
        page.finish();
        // The session is put in the state of a load under way, with the action that decides what
        // becomes of the document. As the page is already finished, the single upcall below
        // carries it through to the history entry.
        ses->loading = page.r;
        ses->action = decide_document_action;
        ses->refresh = refresh;
        session_request_upcall(page.r, ses);
    }
    // URLs from the newest entry, which is the one on show, to the oldest. An entry without a URL
    // is listed as an empty string.
    std::vector<std::string> history() {
        std::vector<std::string> v;
        for (location *l = ses->history_first; l; l = l->next) v.push_back(l->url ? l->url : "");
        return v;
    }
    // URLs of the entries that were gone back over, the nearest one first: after two steps back
    // from c over b to a, this is b, c.
    std::vector<std::string> forward() {
        std::vector<std::string> v;
        for (location *l = ses->forward_first; l; l = l->next) v.push_back(l->url ? l->url : "");
        return v;
    }
};

using History = session_fixture;

// Ids grow with each session created, and 0 is free to mean no session. Creating a session also
// puts it at the front of the list, until move_session_to_front changes the order.
TEST_F(History, SessionIdsStartAtOneAndZeroNamesNone) {
    EXPECT_GE(ses->id, 1);
    session *other = create_session(f.term(), nullptr);
    EXPECT_GT(other->id, ses->id);
    EXPECT_EQ(find_session(other->id), other);
    EXPECT_EQ(find_session(0), nullptr);
    EXPECT_EQ(first_session(), other); // most recently used first
    move_session_to_front(ses);
    EXPECT_EQ(first_session(), ses);
    free_session(other);
}

TEST_F(History, EntriesRefreshesBackAndForward) {
    arrive("http://h/a");
    arrive("http://h/b");
    EXPECT_EQ(history(), (std::vector<std::string>{"http://h/b", "http://h/a"}));
    ASSERT_NE(ses->root->document, nullptr);
    // The root view does not copy the entry on show; it points to the head of the history and
    // shares that entry's view state.
    EXPECT_EQ(ses->root->loc, ses->history_first);
    EXPECT_EQ(ses->root->vs, ses->history_first->vs);
    EXPECT_EQ(ses->history_first->vs->refcount, 2); // the location and the view
    // A page that refreshes to itself replaces its entry.
    arrive("http://h/b", 1);
    EXPECT_EQ(history(), (std::vector<std::string>{"http://h/b", "http://h/a"}));
    // A refresh elsewhere is a new entry.
    arrive("http://h/c", 1);
    EXPECT_EQ(history(), (std::vector<std::string>{"http://h/c", "http://h/b", "http://h/a"}));

    // Back two steps, as the history move's step does once the older page has arrived.
    scripted_request older("http://h/a");
    older.add("<p>a again</p>");
    older.finish();
    ses->loading = older.r;
    // A positive count goes back. Two steps take c and then b off the history and put each at the
    // front of the forward list, which leaves b before c there.
    ses->history_steps = 2;
    ses_go_backward(older.r, ses);
    EXPECT_EQ(history(), (std::vector<std::string>{"http://h/a"}));
    EXPECT_EQ(forward(), (std::vector<std::string>{"http://h/b", "http://h/c"}));
    EXPECT_EQ(ses->root->request, older.r);
    EXPECT_EQ(ses->root->loc, ses->history_first);

    scripted_request newer("http://h/b");
    newer.add("<p>b again</p>");
    newer.finish();
    ses->loading = newer.r;
    // A negative count goes forward: one step returns b to the head of the history and leaves c as
    // the only forward entry.
    ses->history_steps = -1;
    ses_go_backward(newer.r, ses);
    EXPECT_EQ(history(), (std::vector<std::string>{"http://h/b", "http://h/a"}));
    EXPECT_EQ(forward(), (std::vector<std::string>{"http://h/c"}));

    // Going somewhere new forgets the forward history.
    arrive("http://h/d");
    EXPECT_EQ(history(), (std::vector<std::string>{"http://h/d", "http://h/b", "http://h/a"}));
    EXPECT_TRUE(forward().empty());
}

TEST_F(History, FreeingTheOnlyEntryEmptiesTheList) {
    arrive("http://h/a");
    location *only = ses->history_first;
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->next, nullptr);
    EXPECT_EQ(only->prev, nullptr);
    // The root view points to this entry, so it has to let go before the entry is freed.
    release_document_view(ses->root);
    free_location(only);
    EXPECT_EQ(ses->history_first, nullptr);
    EXPECT_EQ(ses->history_last, nullptr);
}

// Each EXPECT_EXIT body runs in a child process, so the step counts set there never reach this
// session. The history is empty: zero steps, a step back and a step forward each end the program
// with their own message.
TEST_F(History, BrokenHistoryMovesAreInternalErrors) {
    scripted_request page("http://h/a");
    EXPECT_EXIT(
        {
            ses->history_steps = 0;
            ses_go_backward(page.r, ses);
        },
        ::testing::ExitedWithCode(127), "ses_go_backward: wtd_num_steps is zero");
    EXPECT_EXIT(
        {
            ses->history_steps = 1;
            ses_go_backward(page.r, ses);
        },
        ::testing::ExitedWithCode(127), "ses_go_backward: session history disappeared");
    EXPECT_EXIT(
        {
            ses->history_steps = -1;
            ses_go_backward(page.r, ses);
        },
        ::testing::ExitedWithCode(127), "ses_go_backward: session forward history disappeared");
    // The children that exited did not touch the parent's copy of the request, so it still has to
    // be dropped here.
    drop_load_request(&page.r);
}

// A packet is three 32-bit numbers, lowest byte first: the base session, the URL length and the
// target length. The URL and target bytes follow without terminators. "_blank" is sent as an empty
// target, which is why the first packet has 12 + 9 bytes.
TEST(WindowRequest, PacketLayoutAndLengthsCheckedAgainstItsSize) {
    int length = 0;
    unsigned char *p = pack_window_request(3, "http://h/", "_blank", &length);
    ASSERT_EQ(length, 12 + 9);
    const unsigned char head[] = {3, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(p, head, 12), 0);
    EXPECT_EQ(std::memcmp(p + 12, "http://h/", 9), 0);
    mem_free(p);
    p = pack_window_request(0, "u", "frame", &length);
    ASSERT_EQ(length, 18);
    // Byte 8 is the lowest byte of the target length. With a URL of one byte the target begins at
    // 12 + 1 = 13.
    EXPECT_EQ(p[8], 5);
    EXPECT_EQ(std::memcmp(p + 13, "frame", 5), 0);
    mem_free(p);
    p = pack_window_request(0, "", nullptr, &length);
    EXPECT_EQ(length, 12);
    mem_free(p);

    // The lengths are given apart from the bytes, so a packet can claim more than it holds.
    // Shifting keeps the byte order the same on every machine.
    auto packet = [](std::uint32_t base, std::uint32_t u, std::uint32_t t, const std::string &bytes) {
        std::string s;
        for (std::uint32_t v : {base, u, t})
            for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
        return s + bytes;
    };
    // A bad URL length fails the whole packet, while a bad target length only loses the target and
    // keeps the URL. The huge values are there because adding them to an offset could wrap round,
    // and reading them as signed would make them negative.
    const struct {
        std::string packet;
        int result;
        unsigned url_length, target_length;
    } cases[] = {
        {packet(0, 0, 0, ""), 0, 0, 0},
        {packet(7, 3, 2, "abcxy"), 0, 3, 2},
        {packet(0, 3, 0, "ab"), -1, 0, 0},           // URL beyond the end
        {packet(0, 0xFFFFFFFFu, 0, "ab"), -1, 0, 0}, // a negative length read as signed
        {packet(0, 0x80000000u, 0, ""), -1, 0, 0},
        {packet(0, 2, 5, "abxy"), 0, 2, 0}, // target beyond the end: ignored
        {packet(0, 2, 0xFFFFFFF0u, "abxy"), 0, 2, 0},
        {std::string(11, '\0'), -1, 0, 0}, // shorter than its head
    };
    for (const auto &c : cases) {
        window_request_parts parts{};
        const int r = read_window_request(reinterpret_cast<const unsigned char *>(c.packet.data()),
                                          static_cast<unsigned>(c.packet.size()), &parts);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(parts.url_length, c.url_length);
        EXPECT_EQ(parts.target_length, c.target_length);
    }
}

// An encoded URL starts with "+++", and each escaped byte is a plus sign with two hex digits. The
// plus sign itself is escaped as +2B, since decoding could not otherwise tell it from the start of
// an escape.
TEST(WindowRequest, EncodedUrls) {
    const struct {
        const char *url, *encoded;
    } encoded[] = {{"a b", "+++a+20b"}, {"a+b", "+++a+2Bb"}, {"", "+++"}};
    for (const auto &c : encoded) {
        char *e = encode_window_url(c.url);
        EXPECT_STREQ(e, c.encoded);
        char *d = decode_window_url(e);
        EXPECT_STREQ(d, c.url);
        mem_free(e);
        mem_free(d);
    }
    // Decoding is lenient. An escape that is cut short or has no hex digits stays as it is,
    // lower-case digits are accepted, and text without the leading "+++" is returned unchanged,
    // even where it contains something like +20.
    const struct {
        const char *text, *url;
    } decoded[] = {{"+++a+2", "a+2"}, {"+++a+2b", "a+"}, {"+++a+zz", "a+zz"}, {"plain+20", "plain+20"}};
    for (const auto &c : decoded) {
        char *d = decode_window_url(c.text);
        EXPECT_STREQ(d, c.url);
        mem_free(d);
    }
}

} // namespace
} // namespace norvo

namespace norvo {
namespace {

// A frameset of two columns, 10 and 9 cells wide, in the document the view already shows.
frameset_layout *two_frames(const char *left_url, const char *right_url) {
    auto *layout = static_cast<frameset_layout *>(mem_calloc(sizeof(frameset_layout)));
    layout->columns = 2;
    layout->rows = 1;
    layout->slot_count = 2;
    layout->slots = mem_calloc_array<frame_slot>(2);
    const char *urls[] = {left_url, right_url};
    const char *names[] = {"left", "right"};
    for (int i = 0; i < 2; ++i) {
        // 10 + 9 cells leave one of the 20 columns of the test views for the line between the
        // frames.
        layout->slots[i].width = i ? 9 : 10;
        layout->slots[i].height = 10;
        layout->slots[i].margin_width = layout->slots[i].margin_height = -1;
        layout->slots[i].scrolling = 2;
        layout->slots[i].url = mem_strdup(urls[i]);
        layout->slots[i].name = mem_strdup(names[i]);
    }
    return layout;
}

// The frameset is attached by hand to a document that is already formatted, and format_view is
// then called with the load first unfinished and then finished. Only the second call may create
// the child views and start their requests.
TEST(FrameViews, FramesAreLoadedOnlyOnceTheFramesetHasArrived) {
    view_fixture f(20, 12);
    f.ses.html = html_options;
    location *top = alloc_location();
    show_location(&f.root, top);
    scripted_request page("http://h/frames.html");
    page.add("<p>frames</p>");
    f.root.request = page.r;
    view_request_upcall(page.r, &f.root);
    ASSERT_NE(f.root.document, nullptr);
    f.root.document->frameset = two_frames("http://h/a.html#part", "http://h/b.html");
    format_view(&f.root, 0); // the same document: still loading, no frames yet
    EXPECT_EQ(f.root.child_count, 0);
    page.finish();
    format_view(&f.root, 0);
    ASSERT_EQ(f.root.child_count, 2);
    document_view *left = f.root.first_child, *right = left->next;
    EXPECT_EQ(left->x, 0);
    EXPECT_EQ(left->width, 10);
    // The left frame covers columns 0 to 9 and the dividing line takes column 10.
    EXPECT_EQ(right->x, 11);
    EXPECT_EQ(right->y, 1);
    EXPECT_EQ(right->width, 9);
    EXPECT_EQ(left->depth, 2);
    ASSERT_NE(left->request, nullptr);
    // The part after the # is split from the URL: the request goes without it and the view keeps
    // it as its fragment.
    EXPECT_STREQ(left->request->current_url, "http://h/a.html");
    EXPECT_STREQ(left->fragment, "part");
    EXPECT_EQ(left->request->priority, 1);
    EXPECT_STREQ(left->request->referer, "http://h/frames.html");
    EXPECT_STREQ(left->loc->frame_name, "left");
    EXPECT_EQ(left->loc->parent, top);
    EXPECT_EQ(left->vs, left->loc->vs);
    // Formatting again keeps the frames.
    format_view(&f.root, 0);
    // The same child pointer shows that the frames were kept, not closed and loaded anew.
    EXPECT_EQ(f.root.first_child, left);
    EXPECT_EQ(f.root.child_count, 2);
    // The views go first, then the location they point to, then the documents that releasing the
    // views left in the cache, and last the calls deferred on the way.
    release_document_view(&f.root);
    free_location(top);
    while (formatted_document *d = f.ses.cache_first) {
        f.ses.cache_first = d->next;
        free_formatted_document(d);
    }
    run_deferred_calls();
}

// The limit keeps framesets that contain themselves from loading without end. The child views are
// still created, so the layout is complete, but they get no request.
TEST(FrameViews, FramesDeeperThanSixLevelsAreNotLoaded) {
    view_fixture f(20, 12);
    f.ses.html = html_options;
    location *top = alloc_location();
    show_location(&f.root, top);
    f.root.depth = 7;
    scripted_request page("http://h/deep.html");
    page.add("<p>deep</p>");
    page.finish();
    f.root.request = page.r;
    view_request_upcall(page.r, &f.root);
    ASSERT_NE(f.root.document, nullptr);
    f.root.document->frameset = two_frames("http://h/a.html", "http://h/b.html");
    format_view(&f.root, 0);
    ASSERT_EQ(f.root.child_count, 2);
    EXPECT_EQ(f.root.first_child->request, nullptr);
    EXPECT_EQ(f.root.last_child->request, nullptr);
    release_document_view(&f.root);
    free_location(top);
    while (formatted_document *d = f.ses.cache_first) {
        f.ses.cache_first = d->next;
        free_formatted_document(d);
    }
}

// The average is position over elapsed time: 1500 bytes in 2000 ms is 750 B/s, and 3000000 in 30 s
// is 100 kB/s. The current rate spreads the samples over ten seconds, so 50000 gives 5.0 kB/s. A
// size of -1 is unknown and leaves out the "of" part.
TEST(SessionLines, TransferProgress) {
    view_fixture f(60, 12);
    scripted_request page("http://h/big");
    transfer_progress p{};
    page.r->status.state = state_transferring;
    page.r->status.progress = &p;
    f.ses.loading = page.r;
    const struct {
        std::uint64_t elapsed;
        int position, size;
        int window; // bytes of the last ten seconds
        const char *want;
    } cases[] = {
        {2000, 1500, 3000, 0, "Received 1.5 kB of 3.0 kB, 750 B/s"},
        {2000, 1500, -1, 0, "Received 1.5 kB, 750 B/s"},
        {50, 1500, 3000, 0, "Transferring"}, // the first 99 ms: the state's text
        {30000, 3000000, -1, 50000, "Received 3.0 MB, avg 100 kB/s, cur 5.0 kB/s"},
    };
    for (const auto &c : cases) {
        p.elapsed_ms = c.elapsed;
        p.position = c.position;
        p.size = c.size;
        // The samples are cleared for each row, since the current rate comes from all of them
        // together.
        for (std::int64_t &s : p.samples) s = 0;
        p.samples[9] = c.window;
        update_status_line(&f.ses);
        EXPECT_STREQ(f.ses.status_text, c.want) << c.elapsed;
    }
    // The session must not keep a pointer to the request that is dropped below.
    f.ses.loading = nullptr;
    page.r->status.state = state_ok; // an ended watcher: dropping it touches no connection
    drop_load_request(&page.r);
}

// The bottom window of a terminal whose start record carries a window request.
struct session_window : ::testing::Test {
    testing::terminal_fixture fx{session_window_handler};
    void start(const std::string &packet) { fx.send(testing::start_record(40, 12, "xterm", packet)); }
    // The same layout as in the packet tests, but with lengths that are true; tests that need a
    // malformed packet damage the result afterwards.
    static std::string request(std::uint32_t base, const std::string &url, const std::string &target) {
        std::string s;
        for (std::uint32_t v :
             {base, static_cast<std::uint32_t>(url.size()), static_cast<std::uint32_t>(target.size())})
            for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
        return s + url + target;
    }
};

using SessionWindow = session_window;

TEST_F(SessionWindow, EmptyRequestOpensAnEmptyWindow) {
    // With the variable gone, the expectation that nothing is loading does not depend on the
    // environment the tests are run in.
    unsetenv("WWW_HOME");
    start(request(0, "", ""));
    ASSERT_TRUE(fx.is_open());
    session *ses = first_session();
    // An empty list gives its end marker and not a null pointer, so this check has to come before
    // the session is used.
    ASSERT_FALSE(is_session_list_end(ses));
    EXPECT_EQ(ses->term, fx.term);
    EXPECT_EQ(ses->loading, nullptr);
    EXPECT_EQ(ses->root->width, 40);
    // Two of the 12 rows are not part of the view, and the view starts at row 1.
    EXPECT_EQ(ses->root->height, 10);
    EXPECT_EQ(ses->root->y, 1);
    // A resize moves the root view.
    fx.send(testing::wire_event(event_resize, 30, 8));
    EXPECT_EQ(ses->root->width, 30);
    EXPECT_EQ(ses->root->height, 6);
}

TEST_F(SessionWindow, MalformedRequestClosesTheTerminal) {
    // 11 bytes, one less than the three numbers at the start need.
    start(request(0, "", "").substr(0, 11));
    // The terminal is closed by a deferred call, so the calls have to run before the check.
    run_deferred_calls();
    EXPECT_FALSE(fx.is_open());
}

TEST_F(SessionWindow, UrlBeyondThePacketClosesTheTerminal) {
    std::string packet = request(0, "http://h/", "");
    // Byte 4 is the lowest byte of the URL length, so only the stated length changes and the
    // packet keeps its size.
    packet[4] = 100; // URL length 100 in a packet of 21 bytes
    start(packet);
    run_deferred_calls();
    EXPECT_FALSE(fx.is_open());
}

TEST_F(SessionWindow, TargetBecomesTheWindowTargetName) {
    start(request(0, "", "frame"));
    session *ses = first_session();
    ASSERT_FALSE(is_session_list_end(ses));
    EXPECT_STREQ(ses->window_target, "frame");
}

} // namespace
} // namespace norvo

namespace norvo {
namespace {

// Seven documents are linked into a session's cache by hand and the limit is set to five. Trimming
// then removes the oldest ones beyond the limit as well as outdated ones, and the last call for
// everything empties the cache.
TEST(FormatCache, ShrinkerKeepsTheNewestWithinTheLimit) {
    view_fixture f(20, 12);
    session *ses = create_session(f.term(), nullptr);
    scripted_request page("http://h/cached");
    page.finish();
    // The limit is global. Only EXPECT checks follow, which do not leave the test on failure, so
    // the line that restores it is reached.
    const int saved_limit = format_cache_size;
    format_cache_size = 5;
    std::vector<formatted_document *> docs;
    for (int i = 0; i < 7; ++i) {
        format_options o{};
        formatted_document *d = new_formatted_document(&o);
        ref_load_request(page.r, &d->request);
        // A cached document is valid as long as this equals the change stamp of its object.
        d->content_id = page.object->change_stamp;
        d->owner = ses;
        d->next = ses->cache_first; // newest first: the last made is the first
        if (ses->cache_first)
            ses->cache_first->prev = d;
        else
            ses->cache_last = d;
        ses->cache_first = d;
        docs.push_back(d);
    }
    EXPECT_EQ(format_cache_statistics(2), 7u);
    EXPECT_EQ(format_cache_statistics(3), 0u);
    EXPECT_EQ(format_cache_shrink(shrink_trim), shrink_freed_something);
    EXPECT_EQ(format_cache_statistics(2), 5u);
    EXPECT_EQ(ses->cache_last, docs[2]); // the two oldest went
    // A document whose object changed is no longer valid and goes first.
    docs[6]->content_id = page.object->change_stamp + 1;
    EXPECT_EQ(format_cache_shrink(shrink_trim), shrink_freed_something);
    // The cache was already within its limit of five, so the fourth count comes from the outdated
    // document alone, although it was the newest.
    EXPECT_EQ(format_cache_statistics(2), 4u);
    EXPECT_EQ(format_cache_shrink(shrink_everything), shrink_now_empty | shrink_freed_something);
    EXPECT_EQ(ses->cache_first, nullptr);
    // Nothing was left to free, so only the empty flag is returned.
    EXPECT_EQ(format_cache_shrink(shrink_trim), shrink_now_empty);
    format_cache_size = saved_limit;
    free_session(ses);
    // Each document took its own reference to the request; this one is the test's own and goes
    // last.
    drop_load_request(&page.r);
}

// The timer is fired twice by calling its handler directly. While another load is under way it
// only sets itself again; with the session idle it starts the load of the refresh target in the
// same view and marks it as a refresh.
TEST(RefreshTimer, WaitsWhileTheSessionLoadsThenFollowsTheTarget) {
    view_fixture f(20, 12);
    f.ses.html = html_options;
    format_options o{};
    formatted_document *d = new_formatted_document(&o);
    d->owner = &f.ses;
    d->has_refresh = 1;
    d->refresh_delay = 2;
    d->refresh_url = mem_strdup("http://127.0.0.1:1/again");
    f.show(d);
    f.ses.loading = reinterpret_cast<load_request *>(&f); // something else is loading
    refresh_timer_fired(&f.root);
    EXPECT_NE(f.root.refresh_timer, nullptr);
    EXPECT_EQ(f.ses.loading, reinterpret_cast<load_request *>(&f));
    // The next call sets the timer field again, so the waiting timer is cancelled first or it
    // would be left running with nothing pointing to it.
    cancel_timer(f.root.refresh_timer);
    f.ses.loading = nullptr;
    refresh_timer_fired(&f.root);
    EXPECT_NE(f.root.refresh_timer, nullptr);
    ASSERT_NE(f.ses.loading, nullptr);
    EXPECT_STREQ(f.ses.loading->first_url, "http://127.0.0.1:1/again");
    EXPECT_EQ(f.ses.refresh, 1);
    EXPECT_EQ(f.ses.base_view, &f.root);
    EXPECT_STREQ(f.ses.target_name, "_self");
    // The load that was just started is stopped before the document and the session it belongs to
    // go away.
    cancel_session_load(&f.ses);
    cancel_timer(f.root.refresh_timer);
    f.root.refresh_timer = nullptr;
    // The document is unlocked and taken out of the view before it is freed, so that the fixture
    // does not find it there afterwards.
    d->locked = 0;
    f.root.document = nullptr;
    free_formatted_document(d);
    run_deferred_calls();
}

} // namespace
} // namespace norvo
