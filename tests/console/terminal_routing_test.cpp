// The terminal pipe reader (start record and events, also one byte at a time, refused kinds and
// sizes), margins, the routing of events through a window stack, window removal and repainting,
// profiles, titles, closing, and programs started on a terminal.
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/config.h"
#include "console/terminal.h"
#include "core/codepages.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/os.h"
#include "terminal_fixture.h"

namespace norvo {
namespace {

using testing::seen;
using testing::seen_event;
using testing::start_record;
using testing::terminal_fixture;
using testing::wire_event;

// The tests write wire records into a real pipe, let the fixture run the read handler until the
// pipe is empty, and compare what the windows heard and what the terminal wrote. Windows report to
// the shared list seen, which the fixture's constructor empties; tests clear it again after start
// when the start event is not what they check. A window's number comes from the heap-allocated tag
// given to push_window, while the root window has no data and reports 0. Process-wide flags such
// as terminate_flag are compared directly after a close.
testing::window_tag *tag(int n) {
    auto *t = static_cast<testing::window_tag *>(mem_alloc(sizeof(testing::window_tag)));
    t->tag = n;
    return t;
}

// A terminal started at 80x25 with the root window (tag 0) and two windows pushed on it (1, 2).
struct WindowStack : ::testing::Test {
    // Built before SetUp and destroyed after the test body, so the root, middle and top pointers
    // belong to this terminal's lifetime.
    terminal_fixture t;
    ui_window *root = nullptr, *middle = nullptr, *top = nullptr;
    void SetUp() override {
        // The terminal has to know its size before windows are pushed, because a pushed window is
        // told 80x25 in its start event.
        t.start(80, 25);
        root = bottom_window(t.term);
        middle = push_window(t.term, testing::recording_handler, tag(1));
        top = push_window(t.term, testing::recording_handler, tag(2));
        // Drops the start events of the root and of both pushed windows, so a test sees just the
        // events it causes.
        seen.clear();
        // The return value is not needed; the call empties the memory file, so a later written()
        // returns the test's own output.
        t.written();
    }
};

// Global because the handler is a plain function with no state of its own; a test clears it before
// use.
std::string captured_payload;
// The payload starts with its length as four bytes and the text follows. For "PAYLOAD" n is 7 and
// the text is taken from p + 4. The length is copied with memcpy because the address need not be
// aligned for an integer.
void payload_handler(ui_window *window, input_event *event, int forwarded) {
    if (event->kind == event_start) {
        const char *p = reinterpret_cast<const char *>(window->term->start_payload);
        std::int32_t n;
        std::memcpy(&n, p, 4);
        captured_payload.assign(p + 4, static_cast<std::size_t>(n));
    }
    // Passes the event on, so that seen is filled just as with the ordinary handler.
    testing::recording_handler(window, event, forwarded);
}

// Feeding single bytes proves that the reader keeps a partial record between calls and delivers a
// record at its last byte, neither earlier nor later.
TEST(TerminalPipe, StartRecordAndEventsArriveOneByteAtATime) {
    terminal_fixture t(payload_handler);
    captured_payload.clear();
    std::string bytes = start_record(80, 25, "screen.xterm-256color", "PAYLOAD", 3, 22) +
                        wire_event(event_key, 'a', 0) + wire_event(event_mouse, 5, 6, 0x20);
    // The two trailing events take 16 bytes each. The start record is 16 + 32 + 4096 + 12 + 7 =
    // 4163 bytes, so the start event is due when byte index 4162 arrives.
    std::size_t start_size = bytes.size() - 32;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // send() drains the pipe before it returns, so the checks below see the state after
        // exactly i + 1 bytes.
        t.send(bytes.substr(i, 1));
        if (i + 1 < start_size) {
            ASSERT_TRUE(seen.empty()) << "delivered early at byte " << i;
        }
        // The first position is the complete start record, the second is one byte short of the
        // complete key event; both must show a single event.
        if (i + 1 == start_size || i + 1 == start_size + 15) {
            ASSERT_EQ(seen.size(), 1u) << "at byte " << i;
        }
    }
    // The fourth number of a wire event, 0x20 for the mouse here, is not recorded in seen_event
    // and so is not compared.
    const std::vector<seen_event> want = {
        {0, event_start, 80, 25, 0}, {0, event_key, 'a', 0, 0}, {0, event_mouse, 5, 6, 0}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(captured_payload, "PAYLOAD");
    EXPECT_STREQ(t.term->name, "screen.xterm-256color");
    EXPECT_STREQ(t.term->cwd, "/tmp");
    // Environment and code page are the first two of the three integers behind the working
    // directory; the third is the payload length.
    EXPECT_EQ(t.term->environment, 3);
    EXPECT_EQ(t.term->default_codepage, 22);
    EXPECT_EQ(t.term->width, 80);
    EXPECT_EQ(t.term->height, 25);
}

// start_record cuts the 40 characters to the 32 bytes of the field, which leaves no terminating
// zero in it. The terminal must supply one itself, so 31 characters remain.
TEST(TerminalPipe, ALongTypeNameIsCutTo31Characters) {
    terminal_fixture t;
    t.start(80, 25, std::string(40, 'x'));
    EXPECT_EQ(std::string(t.term->name), std::string(31, 'x'));
}

// The record is 4256 bytes long with its 100-byte payload. After 4255 bytes the fixed part is
// complete, yet no window may hear of the start until the last payload byte is in.
TEST(TerminalPipe, StartWaitsForItsPayload) {
    terminal_fixture t;
    std::string record = start_record(10, 5, "xterm", std::string(100, 'p'));
    t.send(record.substr(0, record.size() - 1));
    EXPECT_TRUE(seen.empty());
    t.send(record.substr(record.size() - 1));
    EXPECT_EQ(seen.size(), 1u);
}

// A refused record is consumed with all its 16 bytes, so the reader stays aligned and the key
// behind the two bad events is still understood.
TEST(TerminalPipe, RefusedEventKindsAreReportedAndDropped) {
    terminal_fixture t;
    t.start(10, 5);
    seen.clear();
    ::testing::internal::CaptureStderr();
    // Kind 3 (a URL text) exists only inside the program and never on the pipe.
    t.send(wire_event(event_url, 1, 2) + wire_event(9, 0, 0) + wire_event(event_key, 'k', 0));
    // This call also ends the capture, so it comes before the assertions.
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: error on terminal: bad event 3"), std::string::npos) << errors;
    EXPECT_NE(errors.find("ERROR: error on terminal: bad event 9"), std::string::npos) << errors;
    EXPECT_TRUE(t.is_open());
    EXPECT_EQ(seen, (std::vector<seen_event>{{0, event_key, 'k', 0, 0}}));
}

// One negative side is enough to refuse the whole event: with -1, 7 no window is told and both the
// usable and the real width stay 10.
TEST(TerminalPipe, ANegativeSizeIsReportedAndChangesNothing) {
    terminal_fixture t;
    t.start(10, 5);
    seen.clear();
    ::testing::internal::CaptureStderr();
    t.send(wire_event(event_resize, -1, 7));
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("ERROR: bad terminal size: -1, 7"), std::string::npos) << errors;
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(t.term->width, 10);
    EXPECT_EQ(t.term->real_width, 10);
}

TEST(TerminalPipe, EndOfInputAndCloseEventsCloseTheTerminal) {
    {
        // Each half has its own block, so the first fixture is torn down and the loop and terminal
        // state reset before the second one is built.
        terminal_fixture t;
        t.start(10, 5);
        seen.clear();
        t.send(wire_event(event_close, 0, 0));
        EXPECT_FALSE(t.is_open());
        // A close is delivered with forwarded set to 1, unlike the keys and mouse events read from
        // the pipe.
        EXPECT_EQ(seen, (std::vector<seen_event>{{0, event_close, 0, 0, 1}}));
        EXPECT_EQ(terminate_flag, 1); // it was the last terminal
    }
    {
        terminal_fixture t;
        t.start(10, 5);
        // With the last write end closed, the next read on the pipe reports the end of input.
        close(t.pipe_fds[1]);
        // Marks the descriptor as closed, otherwise the fixture's destructor would close the same
        // number a second time.
        t.pipe_fds[1] = -1;
        // Called directly because drain() runs the handler while bytes are waiting, and at the end
        // of input there are none.
        read_terminal_events(t.term);
        EXPECT_FALSE(t.is_open());
        EXPECT_EQ(terminate_flag, 1);
    }
}

// The fixture's own terminal stays open, so the close sets master_terminal_closed and leaves
// terminate_flag at 0. The program is to go on for the remaining terminal.
TEST(TerminalPipe, ClosingTheConsoleTerminalWhileAnotherRemainsOnlyFlagsIt) {
    terminal_fixture t;
    int console_pipe[2];
    ASSERT_EQ(pipe(console_pipe), 0);
    // This terminal writes to console_output_fd() and is marked as the console; the fixture's
    // writes to a memory file and is not.
    terminal *console = open_terminal(console_pipe[0], console_output_fd(), testing::recording_handler);
    EXPECT_TRUE(console->console);
    EXPECT_FALSE(t.term->console);
    close_terminal(console);
    close(console_pipe[1]);
    EXPECT_EQ(master_terminal_closed, 1);
    EXPECT_EQ(terminate_flag, 0);
    EXPECT_TRUE(t.is_open());
}

// Each direction is judged by itself. On 8 rows, 3 + 4 leaves one row at offset 3, while 4 + 4
// leaves none and both margins are dropped. The last case takes 2 + 1 from 10 columns and 1 + 1
// from 8 rows, giving 7 by 6 at offset 2, 1.
TEST(TerminalMargins, UsableAreaAndOffsets) {
    const struct {
        int left, right, top, bottom;
        int width, height, left_offset, top_offset;
    } cases[] = {
        {4, 5, 0, 0, 1, 8, 4, 0},  // 4 + 5 on 10 columns: one column at 4
        {5, 5, 0, 0, 10, 8, 0, 0}, // 5 + 5 fill the width: ignored
        {0, 0, 3, 4, 10, 1, 0, 3}, {0, 0, 4, 4, 10, 8, 0, 0}, {2, 1, 1, 1, 7, 6, 2, 1},
    };
    for (const auto &c : cases) {
        // A new fixture for every case: its destructor releases the profiles, so the margins of
        // one case do not reach the next.
        terminal_fixture t;
        // The profile is filled in before start, so the margins are in place when the start event
        // sets the size. The name matches the default type name of start().
        terminal_profile *p = find_or_add_terminal_profile("xterm");
        p->left_margin = c.left;
        p->right_margin = c.right;
        p->top_margin = c.top;
        p->bottom_margin = c.bottom;
        t.start(10, 8);
        EXPECT_EQ(t.term->width, c.width) << c.left << "+" << c.right;
        EXPECT_EQ(t.term->height, c.height) << c.top << "+" << c.bottom;
        EXPECT_EQ(t.term->left_offset, c.left_offset);
        EXPECT_EQ(t.term->top_offset, c.top_offset);
        // The windows hear the real size; they draw into the usable one.
        EXPECT_EQ(seen.back(), (seen_event{0, event_start, 10, 8, 0}));
    }
}

// The offsets are subtracted from the position: 7 - 3 gives 4 and 4 - 1 gives 3.
TEST(TerminalMargins, MousePositionsAreMovedIntoTheUsableArea) {
    terminal_fixture t;
    find_or_add_terminal_profile("xterm")->left_margin = 3;
    // The second call finds the entry that the first one added, so both margins land in the same
    // profile.
    find_or_add_terminal_profile("xterm")->top_margin = 1;
    t.start(20, 10);
    seen.clear();
    t.send(wire_event(event_mouse, 7, 4, 0));
    EXPECT_EQ(seen, (std::vector<seen_event>{{0, event_mouse, 4, 3, 0}}));
    // The pipe's bytes are data: the smallest position stays the smallest instead of overflowing.
    seen.clear();
    // Subtracting 3 or 1 from INT_MIN would overflow a signed integer, so the result has to stop
    // at INT_MIN.
    t.send(wire_event(event_mouse, INT_MIN, INT_MIN, 0));
    EXPECT_EQ(seen, (std::vector<seen_event>{{0, event_mouse, INT_MIN, INT_MIN, 0}}));
}

// For a key, x is the character and y holds the modifiers. A typed Ctrl+C goes to the bottom
// window whatever lies above it, but one that comes from pasted text is ordinary input for the top
// window.
TEST_F(WindowStack, KeysAndMouseGoToTheTopAndCtrlCToTheBottom) {
    t.send(wire_event(event_key, 'x', 0) + wire_event(event_mouse, 1, 1, 0) +
           wire_event(event_key, key_ctrl_c, 0) + wire_event(event_key, key_ctrl_c, modifier_pasted));
    const std::vector<seen_event> want = {
        {2, event_key, 'x', 0, 0},
        {2, event_mouse, 1, 1, 0},
        {0, event_key, key_ctrl_c, 0, 0},
        {2, event_key, key_ctrl_c, modifier_pasted, 0},
    };
    EXPECT_EQ(seen, want);
}

// The key itself reaches no window; it becomes one redraw per window, bottom first, so that upper
// windows paint over lower ones. Small and capital L count alike. With the pasted flag it is
// delivered to the top window as a normal key.
TEST_F(WindowStack, CtrlLRedrawsEveryWindowFromTheBottomUnlessPasted) {
    t.send(wire_event(event_key, 'l', modifier_ctrl) + wire_event(event_key, 'L', modifier_ctrl | 1));
    const std::vector<seen_event> redraws = {
        {0, event_redraw, 80, 25, 0}, {1, event_redraw, 80, 25, 0}, {2, event_redraw, 80, 25, 0}};
    std::vector<seen_event> want = redraws;
    want.insert(want.end(), redraws.begin(), redraws.end()); // Shift does not matter
    EXPECT_EQ(seen, want);
    seen.clear();
    t.send(wire_event(event_key, 'l', modifier_ctrl | modifier_pasted));
    EXPECT_EQ(seen, (std::vector<seen_event>{{2, event_key, 'l', modifier_ctrl | modifier_pasted, 0}}));
}

// The order matters for the same reason as in a redraw: a window above must paint after those it
// covers.
TEST_F(WindowStack, ResizeReachesEveryWindowFromTheBottomAndResizesTheScreen) {
    t.send(wire_event(event_resize, 50, 20));
    const std::vector<seen_event> want = {
        {0, event_resize, 50, 20, 0}, {1, event_resize, 50, 20, 0}, {2, event_resize, 50, 20, 0}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(t.term->width, 50);
    EXPECT_EQ(t.term->height, 20);
    // The resize by itself erases the display and moves the cursor home; the test does not call
    // emit_screen_changes.
    EXPECT_EQ(t.written(), "\033[2J\033[1;1H");
}

// Windows already on the stack hear nothing of a push; the new one gets the current size of the
// terminal.
TEST_F(WindowStack, PushSendsTheNewWindowItsStart) {
    push_window(t.term, testing::recording_handler, tag(3));
    EXPECT_EQ(seen, (std::vector<seen_event>{{3, event_start, 80, 25, 0}}));
}

// Painting into the root may cover what lies above, so windows 1 and 2 are asked to redraw in that
// order. The painted window itself gets no event.
TEST_F(WindowStack, PaintingALowerWindowRepaintsTheWindowsAboveIt) {
    paint_in_window(
        root, [](terminal *term, void *) { put_cell(term, 0, 0, 'r', 7); }, nullptr);
    EXPECT_EQ(seen, (std::vector<seen_event>{{1, event_redraw, 80, 25, 0}, {2, event_redraw, 80, 25, 0}}));
    // The recording handlers draw nothing, so the character put by the callback is still there
    // after the repaints.
    EXPECT_EQ(cell_at(t.term, 0, 0).character, 'r');
    seen.clear();
    // Nothing lies above the top window, so no redraw follows.
    paint_in_window(
        top, [](terminal *, void *) {}, nullptr);
    EXPECT_TRUE(seen.empty());
    // While a delivery is under way, painting starts no second one.
    t.term->delivery = delivery_full_redraw;
    paint_in_window(
        root, [](terminal *, void *) {}, nullptr);
    EXPECT_TRUE(seen.empty());
    // The state was set by hand, so it is put back by hand before the fixture's destructor closes
    // this terminal.
    t.term->delivery = delivery_idle;
}

// The window passed in is the limit and is not redrawn itself.
TEST_F(WindowStack, RedrawOfTheWindowsBelowOne) {
    redraw_windows_below(top);
    EXPECT_EQ(seen, (std::vector<seen_event>{{0, event_redraw, 80, 25, 0}, {1, event_redraw, 80, 25, 0}}));
    // The delivery state must return to idle, or later painting would skip its repaints.
    EXPECT_EQ(t.term->delivery, delivery_idle);
    seen.clear();
    redraw_one_window(middle);
    EXPECT_EQ(seen, (std::vector<seen_event>{{1, event_redraw, 80, 25, 0}}));
}

// The close event reaches the removed window before the others are asked to redraw, again from the
// bottom up.
TEST_F(WindowStack, RemovingAWindowClosesItAndRepaintsTheRest) {
    // No handler in this test draws, so a blank at this cell afterwards can come from the removal
    // alone.
    put_cell(t.term, 5, 5, 'z', 7);
    remove_window(middle);
    const std::vector<seen_event> want = {
        {1, event_close, 0, 0, 1}, {0, event_redraw, 80, 25, 0}, {2, event_redraw, 80, 25, 0}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(cell_at(t.term, 5, 5).character, ' '); // the screen was blanked for the repaint
    EXPECT_EQ(top_window(t.term), top);
    // next leads towards the bottom, so the window above the removed one must now point to the one
    // below it.
    EXPECT_EQ(top->next, root);
}

// The forwarded flag is 1 here and tells the receiver that the click was first meant for another
// window. Looking at seen.back() checks that it arrives after everything the removal itself sends.
TEST_F(WindowStack, RemovingWithAnEventPassesItToTheWindowBelow) {
    input_event click{event_mouse, 3, 4, 0};
    remove_window_pass_event(top, &click);
    EXPECT_EQ(seen.back(), (seen_event{1, event_mouse, 3, 4, 1}));
    EXPECT_EQ(top_window(t.term), middle);
}

TEST_F(WindowStack, WindowBelowGivesTheOrigin) {
    place_window(middle, 7, 9);
    // Starts at -1 so that a call that leaves the results untouched would be noticed.
    int x = -1, y = -1;
    origin_of_window_below(top, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
    // The root has no window below it, and the origin is then 0, 0.
    origin_of_window_below(root, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
}

// Shared by the callback and the test below, which sets it to 0 first.
int dismissed = 0;
// Adds the number behind the pointer instead of 1, so the test checks both that the call happened
// and that its data pointer came through.
void note_dismissed(void *data) {
    dismissed += *static_cast<int *>(data);
}

TEST_F(WindowStack, ADismissWindowGoesAwayOnTheNextKeyAndPassesItOn) {
    dismissed = 0;
    // A dismiss window keeps a pointer to this variable, so it has to live until both of them are
    // gone.
    int weight = 1;
    place_window(top, 11, 12);
    push_dismiss_window(t.term, note_dismissed, &weight);
    // The dismiss window takes over the position of the window that was on top when it was pushed.
    EXPECT_EQ(top_window(t.term)->x, 11);
    EXPECT_EQ(top_window(t.term)->y, 12);
    seen.clear();
    // One key does two things: it removes the dismiss window, which runs the callback, and then
    // goes to the window below with forwarded still 0.
    t.send(wire_event(event_key, 'n', 0));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(top_window(t.term), top);
    EXPECT_EQ(seen.back(), (seen_event{2, event_key, 'n', 0, 0}));
    // Removed by somebody else, it still calls its function once.
    push_dismiss_window(t.term, note_dismissed, &weight);
    remove_window(top_window(t.term));
    // One call per window: 1 from the key and 1 from the removal.
    EXPECT_EQ(dismissed, 2);
}

// Removing a window also makes the remaining ones redraw, so the close events are picked out
// before their order is compared.
TEST_F(WindowStack, ClosingRemovesTheWindowsFromTheTopDown) {
    close_terminal(t.term);
    ASSERT_GE(seen.size(), 3u);
    std::vector<int> closed;
    for (const auto &e : seen)
        if (e.kind == event_close) closed.push_back(e.window);
    EXPECT_EQ(closed, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(terminate_flag, 1);
}

// Two requests for one terminal must lead to one close; the second must not touch a terminal that
// is already gone.
TEST(TerminalClose, ADeferredCloseRunsAfterTheHandlerAndOnce) {
    terminal_fixture t;
    t.start(10, 5);
    schedule_terminal_close(t.term);
    schedule_terminal_close(t.term);
    // Scheduling leaves the terminal open, so a handler that asks for the close can still use it
    // until it returns.
    EXPECT_TRUE(t.is_open());
    run_deferred_calls();
    EXPECT_FALSE(t.is_open());
}

// The type name is given in capitals and still finds the cygwin default profile.
TEST(TerminalClose, ACygwinTerminalClearsItsScreen) {
    terminal_fixture t;
    t.start(3, 2, "CYGWIN");
    EXPECT_EQ(t.term->profile, default_terminal_profile("cygwin"));
    // The first settle removes the start-up output from the comparison; the one after the text
    // makes abc count as shown, so clearing it has to be written out.
    t.settle();
    put_text_cells(t.term, 0, 0, 3, "abc", 7);
    t.settle();
    close_terminal(t.term);
    // Three spaces cover abc, and the second row is already blank and costs no bytes. Then the
    // attributes are reset and the cursor goes to 1;1. The fixture can still read this because it
    // holds its own descriptor for the output.
    EXPECT_EQ(t.written(), "\033[10m\033[0;37;40m   \033[37;40m\033[0m\033[10m\033[1;1H");
}

// Adding a profile affects terminals that are already open: one that used the built-in default
// moves to the new entry without a restart.
TEST(TerminalProfiles, FoundIgnoringCaseAndLinkedToMatchingTerminals) {
    terminal_fixture t;
    t.start(10, 5, "vt100");
    EXPECT_EQ(t.term->profile, default_terminal_profile("vt100"));
    terminal_profile *p = find_or_add_terminal_profile("VT100");
    EXPECT_EQ(find_or_add_terminal_profile("vt100"), p);
    EXPECT_EQ(t.term->profile, p); // relinked at once
    EXPECT_EQ(p->frame_mode, frames_linux);
    EXPECT_TRUE(p->use_11m);
    EXPECT_TRUE(p->restrict_frames);
    EXPECT_TRUE(p->colour);
    EXPECT_FALSE(p->block_cursor);
    EXPECT_EQ(p->codepage, -1);
    // Names are cut to 31 characters when stored and also when looked up, so 40 and 35 times n
    // mean the same profile.
    terminal_profile *long_name = find_or_add_terminal_profile(std::string(40, 'n').c_str());
    EXPECT_EQ(std::string(long_name->name), std::string(31, 'n'));
    EXPECT_EQ(find_or_add_terminal_profile(std::string(35, 'n').c_str()), long_name);
    EXPECT_EQ(terminal_profiles.next, long_name); // newest first
    // Terminals must be pointed back at a built-in default when the list goes, otherwise they
    // would keep a pointer to a released profile.
    release_terminal_profiles();
    EXPECT_EQ(t.term->profile, default_terminal_profile("vt100"));
}

// The option reader returns null for success. The line names XTERM and the terminal starts as
// xterm; they match because case is ignored. Of 10 columns 4 + 5 are taken and of 8 rows 1 + 0,
// leaving 1 by 7.
TEST(TerminalProfiles, AConfigurationLineShapesTheTerminalOfThatType) {
    terminal_fixture t;
    // VT100 frames, no ESC[11m, monochrome, margins 4 5 1 0.
    ASSERT_EQ(read_terminal_option(nullptr, "XTERM 1 0 0 default 4 5 1 0"), nullptr);
    t.start(10, 8, "xterm");
    EXPECT_EQ(t.term->profile, find_or_add_terminal_profile("xterm"));
    EXPECT_EQ(t.term->width, 1);
    EXPECT_EQ(t.term->left_offset, 4);
    EXPECT_EQ(t.term->height, 7);
    EXPECT_EQ(t.term->top_offset, 1);
    t.settle();
    put_cell(t.term, 0, 0, 0xC4, 7 | attribute_frame);
    emit_screen_changes(t.term);
    // The frame character goes out as q between the shift-out and shift-in bytes, and without
    // colour codes because the profile is monochrome. The cursor position 2;5 is usable cell 0, 0
    // moved by the margins 1 and 4 and counted from 1.
    EXPECT_EQ(t.written(), "\x0E\033[0mq\033[0m\x0F\033[2;5H");
}

// place_cursor is given two positions, 1, 1 and 4, 4. The block cursor setting chooses the second,
// and braille takes precedence over it and returns to the first.
TEST(TerminalProfiles, BlockCursorUsesTheSecondPositionExceptOnBraille) {
    terminal_fixture t;
    t.start(10, 5);
    place_cursor(t.term, 1, 1, 4, 4);
    EXPECT_EQ(t.term->cursor_x, 1);
    t.term->profile->block_cursor = true;
    place_cursor(t.term, 1, 1, 4, 4);
    EXPECT_EQ(t.term->cursor_x, 4);
    t.term->profile->braille = true;
    place_cursor(t.term, 1, 1, 4, 4);
    EXPECT_EQ(t.term->cursor_x, 1);
}

TEST(TerminalTitles, ControlBytesAreStrippedAndRepeatsAreNotSent) {
    terminal_fixture t;
    t.start(10, 5);
    // The title string is handed over: the test allocates it and does not free it. The literal is
    // split because a hex escape would otherwise swallow the digits or letters that follow it.
    update_terminal_title(t.term, mem_strdup("a\001b\033]0;x\007c\x9b"
                                             "2J\x7f"
                                             "d\xe9"));
    // Bytes 1, 27, 7, 0x9B and 0x7F are gone, and what followed the escape stays as plain text. On
    // this 8-bit page 0xE9 is a letter and is kept.
    EXPECT_STREQ(t.term->last_title, "ab]0;xc2Jd\xe9");
    char *kept = t.term->last_title;
    update_terminal_title(t.term, mem_strdup("ab]0;xc2Jd\xe9"));
    // An unchanged pointer shows that the stored title was not replaced.
    EXPECT_EQ(t.term->last_title, kept); // the same title is not stored or sent again

    // On a UTF-8 terminal the C1 controls are two-byte sequences; other characters stay whole.
    t.term->profile->codepage = utf8_codepage;
    // The pair C2 9B is a control and disappears whole. The 0x9C after the complete three-byte
    // character is a stray byte and is dropped, while the same range of bytes inside a sequence is
    // kept.
    update_terminal_title(t.term, mem_strdup("caf\xc3\xa9 \xc2\x9b"
                                             "1m\xe2\x94\x80\x9c!"));
    EXPECT_STREQ(t.term->last_title, "caf\xc3\xa9 1m\xe2\x94\x80!");
    std::string long_title(12000, 'x');
    update_terminal_title(t.term, mem_strdup(long_title.c_str()));
    // Longer titles are cut to 10000 bytes.
    EXPECT_EQ(std::strlen(t.term->last_title), 10000u);
}

TEST(TerminalMisc, LookupByIdAndWorkingDirectory) {
    terminal_fixture t;
    EXPECT_EQ(terminal_by_id(t.term->id), t.term);
    // An id that no open terminal has gives null.
    EXPECT_EQ(terminal_by_id(t.term->id + 1), nullptr);
    char *cwd = query_working_directory();
    ASSERT_NE(cwd, nullptr);
    char buffer[4096];
    EXPECT_STREQ(cwd, getcwd(buffer, sizeof buffer));
    // A null path and a missing directory are both answered with 0, success with 1.
    EXPECT_EQ(change_working_directory(nullptr), 0);
    EXPECT_EQ(change_working_directory("/nonexistent/directory"), 0);
    // Changes to the directory the process is already in, so later tests are not moved elsewhere.
    EXPECT_EQ(change_working_directory(cwd), 1);
    mem_free(cwd);
}

// A short count means that the input ended: 4 of the 6 bytes are read first, then the request for
// 8 returns the remaining 2. A failing read gives -1.
TEST(TerminalMisc, ReadFullyReadsUntilTheCountOrTheEnd) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abcdef", 6), 6);
    char buffer[8] = {};
    EXPECT_EQ(read_fully(fds[0], buffer, 4), 4);
    // The write end must be closed here, or the next call would block waiting for the rest of its
    // 8 bytes.
    close(fds[1]);
    EXPECT_EQ(read_fully(fds[0], buffer, 8), 2);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    close(fds[0]);
    EXPECT_EQ(read_fully(fds[0], buffer, 8), -1);
}

// The process id in the name keeps test programs that run at the same time apart.
std::string temporary_path(const char *name) {
    return std::string(::testing::TempDir()) + "/" + name + std::to_string(getpid());
}

// Any failure of stat counts as a missing file.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// In mode 1 the call returns after the command has ended, so the output can be read and the
// deletion checked without waiting.
TEST(TerminalPrograms, AForegroundProgramRunsToItsEnd) {
    terminal_fixture t;
    t.start(10, 5);
    std::string out = temporary_path("fg");
    std::string doomed = temporary_path("fg-delete");
    // The unnamed stream is destroyed at the end of the statement, so the file is written and
    // closed before the program starts.
    std::ofstream(doomed) << "x";
    std::string command = "echo HELLO > " + out;
    start_program_on_terminal(t.term, command.c_str(), doomed.c_str(), 1);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "HELLO");
    EXPECT_FALSE(exists(doomed));
    unlink(out.c_str());
}

TEST(TerminalPrograms, ABackgroundProgramDoesNotBlockAndDeletesItsFileAtTheEnd) {
    terminal_fixture t;
    t.start(10, 5);
    std::string marker = temporary_path("bg-marker");
    std::string doomed = temporary_path("bg-delete");
    std::ofstream(doomed) << "x";
    // The sleep gives the test time to look before the marker appears.
    std::string command = "sleep 1; echo > " + marker;
    start_program_on_terminal(t.term, command.c_str(), doomed.c_str(), 2);
    EXPECT_FALSE(exists(marker)); // still running: the call returned at once
    EXPECT_TRUE(exists(doomed));
    // Waits for the deletion, up to 100 times a tenth of a second. The file goes after the program
    // has ended, so the marker must exist by then.
    for (int i = 0; i < 100 && exists(doomed); ++i) usleep(100000);
    EXPECT_TRUE(exists(marker));
    EXPECT_FALSE(exists(doomed));
    unlink(marker.c_str());
}

// With no command there is no program whose end could trigger the deletion, so the file stays and
// the test removes it.
TEST(TerminalPrograms, AnEmptyCommandDoesNothing) {
    terminal_fixture t;
    t.start(10, 5);
    std::string doomed = temporary_path("empty-delete");
    std::ofstream(doomed) << "x";
    start_program_on_terminal(t.term, "", doomed.c_str(), 1);
    EXPECT_TRUE(exists(doomed));
    unlink(doomed.c_str());
}

} // namespace
} // namespace norvo
