// Menus: hotkey choice, selection movement and scrolling margins, layout and drawing, keys and mouse
// of popups and the bar, submenus, passing keys and clicks down, growable tables (only the end is a
// free position) and choosing from a menu that frees its own table.
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/memory.h"
#include "dialog_fixture.h"

namespace norvo {
namespace {

using testing::DialogFixture;
using testing::seen;

// Log of choices written by record_choice as "item@data". It is a global shared by the tests in
// this file, so SetUp empties it, and tests that open several menus clear it or expect the older
// entries.
std::vector<std::string> chosen;
// Stands in for a real menu action. item_data must be a non-null C string because it goes straight
// into a std::string; a null menu_data is allowed and logged as "-", so item "29" without menu
// data gives "29@-".
void record_choice(terminal *, void *item_data, void *menu_data) {
    chosen.push_back(std::string(static_cast<const char *>(item_data)) + "@" +
                     (menu_data ? static_cast<const char *>(menu_data) : "-"));
}

struct MenuTest : DialogFixture {
    // The base fixture is set up first, and the two global logs are cleared after it, so whatever
    // its setup may have recorded in seen does not leak into the test.
    void SetUp() override {
        DialogFixture::SetUp();
        chosen.clear();
        seen.clear();
    }
};

TEST_F(MenuTest, HotkeysTakeTheFirstFreeLetterThatTheCaptionHas) {
    // The order of the rows matters, because each result blocks that letter for the rows below it.
    // "Open" takes O, so "Options" with letters "OP" falls through to P; "Quit" takes Q, so
    // "Query" gets U. "Other" offers just the taken o and ends with 0, meaning no hotkey.
    const struct {
        const char *caption, *letters;
        int want;
    } rows[] = {
        {"Open", "O", 'O'},   {"Options", "OP", 'P'}, {"Zap", "xz", 'Z'},      {"Quit", "q", 'Q'},
        {"Query", "qu", 'U'}, {"Nothing", "xyz", 0},  {"", menu_separator, 0}, {"Other", "o", 0},
    };
    std::vector<int> earlier;
    for (const auto &r : rows) {
        int got = assign_menu_hotkey(t.term, r.caption, r.letters, earlier.data(),
                                     static_cast<int>(earlier.size()));
        EXPECT_EQ(got, r.want) << r.caption;
        // Zeros are stored as well, so the list keeps one element per earlier row and a row
        // without a hotkey must not block later ones.
        earlier.push_back(got);
    }
    // Without the caption check (braille, the bar) only earlier hotkeys are skipped.
    int taken[] = {'O'};
    // The candidate "o" is lower case and the taken hotkey upper case, so skipping it shows that
    // the comparison ignores case. The result is again upper case.
    EXPECT_EQ(assign_menu_hotkey(t.term, nullptr, "ox", taken, 1), 'X');
}

// Builds a popup state by hand, without opening a window, so the movement logic can be tested
// alone. The remaining members are zero, and entries is borrowed: the table must outlive the
// returned state.
popup_menu_state selection_state(const menu_entry *entries, int count, int shown, int selected, int first) {
    popup_menu_state m{};
    m.entries = entries;
    m.count = count;
    m.shown_lines = shown;
    m.selected = selected;
    m.first_shown = first;
    return m;
}

TEST_F(MenuTest, MovingSkipsSeparatorsClampsAndScrollsWithAMargin) {
    // One row more than the 30 that are counted: the last stays value-initialised and serves as
    // the end row of the table.
    std::vector<menu_entry> rows(31);
    for (int i = 0; i < 30; ++i)
        rows[static_cast<std::size_t>(i)] = {.text = "x", .right_text = "", .hotkey_text = ""};
    // Setting hotkey_text is enough to make row 5 a separator; its text stays "x" like that of the
    // other rows.
    rows[5].hotkey_text = menu_separator;
    // The selection must keep the margin from both edges unless the table ends there. With 10
    // lines and margin 2, row 8 needs first + 7 >= 8, so first becomes 1; going up to row 2 needs
    // first <= 0. At the end first stops at 30 - 10 = 20, even when the starting state was beyond
    // it, as in the last case.
    const struct {
        int shown, selected, first, step, want_selected, want_first;
    } cases[] = {
        {10, 0, 0, -1, 0, 0},    // no wrap-around at the top
        {10, 29, 20, 1, 29, 20}, // nor at the bottom
        {10, 4, 0, 1, 6, 0},     // the separator is skipped
        {10, 6, 0, -1, 4, 0},
        {10, 7, 0, 1, 8, 1}, // margin 2 with 10 lines: 8 is the lowest line before
                             // scrolling
        {10, 8, 1, -1, 7, 1},
        {10, 3, 2, -1, 2, 0},
        {3, 2, 1, 1, 3, 2}, // margin 1 with 3 lines
        {3, 3, 2, -1, 2, 1},
        {1, 10, 0, 1, 11, 11}, // margin 0 with one line
        {10, -1, 0, 1, 0, 0},
        {10, 30, 25, -1, 29, 20},
    };
    for (const auto &c : cases) {
        popup_menu_state m = selection_state(rows.data(), 30, c.shown, c.selected, c.first);
        // Changes selected and first_shown in place, so a fresh state is built for each case and
        // no case depends on the one before.
        move_menu_selection(&m, c.step);
        EXPECT_EQ(m.selected, c.want_selected) << c.shown << " " << c.selected << " " << c.step;
        EXPECT_EQ(m.first_shown, c.want_first) << c.shown << " " << c.selected << " " << c.step;
    }
    // With nothing but separators there is no row to land on. The selection must become -1 instead
    // of staying on a separator or searching without end.
    menu_entry separators[] = {
        {.text = "", .hotkey_text = menu_separator}, {.text = "", .hotkey_text = menu_separator}, {}};
    popup_menu_state m = selection_state(separators, 2, 2, 0, 0);
    move_menu_selection(&m, 1);
    EXPECT_EQ(m.selected, -1);
}

// Shared by most popup tests, which rely on its indexes: 0 Open, 1 Save as, 2 the separator, 3
// Exit. The empty last row ends the table. The casts drop const because item_data is a plain void
// pointer; record_choice just reads the strings.
const menu_entry file_menu[] = {
    {.text = "Open",
     .right_text = "O",
     .hotkey_text = "O",
     .function = record_choice,
     .item_data = (void *)"open"},
    {.text = "Save as",
     .right_text = "",
     .hotkey_text = "SA",
     .function = record_choice,
     .item_data = (void *)"save"},
    {.text = "", .right_text = "", .hotkey_text = menu_separator},
    {.text = "Exit",
     .right_text = "Q",
     .hotkey_text = "X",
     .function = record_choice,
     .item_data = (void *)"exit"},
    {},
};

TEST_F(MenuTest, APopupIsLaidOutAtTheReferencePositionAndDrawn) {
    // The position set on the bottom window is the reference point at which the next popup places
    // its top left corner.
    place_window(bottom_window(t.term), 10, 3);
    open_menu(t.term, file_menu, (void *)"data");
    popup_menu_state *m = top_popup();
    ASSERT_TRUE(m);
    // Widest row: "Open" + "O" + 4 + 2 = 11.
    EXPECT_EQ(m->x, 10);
    EXPECT_EQ(m->y, 3);
    EXPECT_EQ(m->width, 11);
    // Four rows, the separator included, plus the top and bottom frame lines.
    EXPECT_EQ(m->height, 6);
    EXPECT_EQ(m->shown_lines, 4);
    EXPECT_EQ(cell_at(t.term, 10, 3).character, 218);
    // The bottom right corner lies at x = 10 + 11 - 1 = 20 and y = 3 + 6 - 1 = 8.
    EXPECT_EQ(cell_at(t.term, 20, 8).character, 217);
    EXPECT_EQ(cells(11, 4, 9), " Open  O ");
    EXPECT_EQ(attribute(11, 4), 7); // the selected line
    EXPECT_EQ(attribute(12, 4), 7);
    EXPECT_EQ(cells(12, 5, 7), "Save as");
    EXPECT_EQ(attribute(12, 5), 7); // hotkey letter S
    EXPECT_EQ(attribute(13, 5), 56);
    // The separator is table row 2, drawn at y = 3 + 1 + 2 = 6. It replaces the frame cells at
    // both sides, x = 10 and x = 20, which is why these are checked as well as a cell between
    // them.
    EXPECT_EQ(cell_at(t.term, 10, 6).character, 195);
    EXPECT_EQ(cell_at(t.term, 15, 6).character, 196);
    EXPECT_EQ(cell_at(t.term, 20, 6).character, 180);
    EXPECT_EQ(cells(12, 7, 7), "Exit  Q");
    EXPECT_EQ(attribute(13, 7), 7); // x of Exit
    // The cursor rests on the first cell inside the frame of the selected line.
    EXPECT_EQ(t.term->cursor_x, 11);
    EXPECT_EQ(t.term->cursor_y, 4);
    // A submenu would open at the right edge of the selected line.
    EXPECT_EQ(top()->x, 21);
    // Opening the popup also sets its window's own reference position: x = 10 + 11 = 21, y = 4.
    // This is how a submenu finds its place without being told about its parent.
    EXPECT_EQ(top()->y, 4);
}

TEST_F(MenuTest, ABraillePopupCoversTheScreenWithHotkeysInFront) {
    make_braille();
    open_menu(t.term, file_menu, nullptr);
    popup_menu_state *m = top_popup();
    EXPECT_EQ(m->x, -1);
    EXPECT_EQ(m->y, -1);
    // The frame is pushed outside the 80x25 screen: starting at -1, the width is 80 + 2 and the
    // height 25 + 2. Each screen line is then free for an entry, hence 25 shown lines.
    EXPECT_EQ(m->width, 82);
    EXPECT_EQ(m->height, 27);
    EXPECT_EQ(m->shown_lines, 25);
    // Row 1: Save as, hotkey S at x + 2, text from x + 4; the right text of Open after its text.
    EXPECT_EQ(cells(0, 1, 10), " S Save as");
    EXPECT_EQ(attribute(1, 1), 71);
    EXPECT_EQ(attribute(3, 1), 71); // the hotkey letter in the text too
    EXPECT_EQ(attribute(4, 1), 7);
    EXPECT_EQ(cells(0, 0, 11), " O Open  O ");
    // Column 9 holds the right text "O" of Open, which has the same attribute as the hotkey
    // letters. It follows the text after two blanks instead of being aligned to the right edge.
    EXPECT_EQ(attribute(9, 0), 71);
    EXPECT_EQ(t.term->cursor_x, 1); // x + 2 on the selected line
    EXPECT_EQ(t.term->cursor_y, 0);
}

TEST_F(MenuTest, APopupNearTheEdgeMovesInsideTheScreen) {
    place_window(bottom_window(t.term), 75, 23);
    open_menu(t.term, file_menu, nullptr);
    popup_menu_state *m = top_popup();
    // An 11x6 popup at (75, 23) would cross both edges, so it is shifted until it just fits: 80 -
    // 11 = 69 and 25 - 6 = 19.
    EXPECT_EQ(m->x, 69);
    EXPECT_EQ(m->y, 19);
}

TEST_F(MenuTest, KeysChooseEntries) {
    const struct {
        std::vector<int> keys;
        std::vector<std::string> want;
        // The bottom window is counted, so 1 means that the menu closed and 2 that it is still
        // open. An unknown letter such as 'z' leaves it open, while Escape closes it without a
        // choice.
        int windows_left;
    } cases[] = {
        {{key_down, key_enter}, {"save@data"}, 1},
        {{key_down, key_down, ' '}, {"exit@data"}, 1},
        {{'x'}, {"exit@data"}, 1},
        {{'S'}, {"save@data"}, 1},
        {{key_end, key_up, key_enter}, {"save@data"}, 1},
        {{key_down, key_home, key_enter}, {"open@data"}, 1},
        {{'z'}, {}, 2},
        {{key_escape}, {}, 1},
    };
    // Each case starts on Open. Two steps down reach Exit because the separator is skipped, and
    // End followed by Up comes back over it to Save as. Lower case 'x' and upper case 'S' both
    // work as hotkeys.
    for (const auto &c : cases) {
        chosen.clear();
        open_menu(t.term, file_menu, (void *)"data");
        for (int k : c.keys) key(k);
        EXPECT_EQ(chosen, c.want) << c.keys[0];
        EXPECT_EQ(window_count(), c.windows_left) << c.keys[0];
        while (window_count() > 1) remove_window(top());
    }
}

TEST_F(MenuTest, FunctionKeysAndAltKeysCloseTheMenuAndReachTheWindowBelow) {
    open_menu(t.term, file_menu, nullptr);
    // Cleared after the menu opened, so the last event in seen must come from the key pressed
    // next.
    seen.clear();
    key(key_f1);
    EXPECT_EQ(window_count(), 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().kind, event_key);
    EXPECT_EQ(seen.back().x, key_f1);
    // The forwarded mark tells the window below that the event was passed down by a closing menu
    // and did not arrive directly.
    EXPECT_EQ(seen.back().forwarded, 1);
    open_menu(t.term, file_menu, nullptr);
    seen.clear();
    key('f', modifier_alt);
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(seen.back().x, 'f');
}

TEST_F(MenuTest, ATallMenuShowsWhatFitsAndScrolls) {
    resize(80, 10);
    std::vector<menu_entry> rows(31);
    // The rows keep pointers to these buffers both as caption and as item_data, so the names must
    // stay in place while the menu is open. Four bytes hold two digits and the terminator.
    static char names[30][4];
    for (int i = 0; i < 30; ++i) {
        std::snprintf(names[i], sizeof names[i], "%d", i);
        rows[static_cast<std::size_t>(i)] = {.text = names[i],
                                             .right_text = "",
                                             .hotkey_text = "",
                                             .function = record_choice,
                                             .item_data = names[i]};
    }
    open_menu(t.term, rows.data(), nullptr);
    popup_menu_state *m = top_popup();
    // 30 rows and a frame would need 32 lines, but the screen has 10, so the height is cut to 10
    // and 8 rows remain visible.
    EXPECT_EQ(m->height, 10);
    EXPECT_EQ(m->shown_lines, 8);
    for (int i = 0; i < 12; ++i) key(key_down);
    EXPECT_EQ(m->selected, 12);
    // With 8 lines and margin 2 the selection may be at most 5 lines below the first one: 12 - 5 =
    // 7.
    EXPECT_EQ(m->first_shown, 7);
    EXPECT_EQ(cells(2, 1, 2), "7 ");
    key(key_page_down); // 12 + height - 3, then one step down
    // 12 + 10 - 3 = 19, and the step down makes it 20; the margin then puts the first line at 20 -
    // 5 = 15.
    EXPECT_EQ(m->selected, 20);
    EXPECT_EQ(m->first_shown, 15);
    key(key_end);
    EXPECT_EQ(m->selected, 29);
    // At the end of the table the margin gives way to the limit 30 - 8 = 22, which leaves no blank
    // lines below the last entry.
    EXPECT_EQ(m->first_shown, 22);
    key(key_enter);
    EXPECT_EQ(chosen, std::vector<std::string>{"29@-"});
}

// The bar with two pull-downs and a submenu in the first.
const menu_entry sub_menu[] = {
    {.text = "Deep",
     .right_text = "",
     .hotkey_text = "D",
     .function = record_choice,
     .item_data = (void *)"deep"},
    {},
};
// Ignores the entry's own data and labels the new menu "sub". The tests read this label back
// through menu_data to tell which popup is on top; the other opening functions below do the same.
void open_sub_menu(terminal *term, void *, void *) {
    open_menu(term, sub_menu, (void *)"sub");
}
// Alpha is a plain choice that closes the menus, while More has opens_submenu set, so the
// pull-down stays open beneath the menu that its function opens.
const menu_entry first_pull_down[] = {
    {.text = "Alpha",
     .right_text = "",
     .hotkey_text = "A",
     .function = record_choice,
     .item_data = (void *)"alpha"},
    {.text = "More", .right_text = ">", .hotkey_text = "M", .function = open_sub_menu, .opens_submenu = 1},
    {},
};
const menu_entry second_pull_down[] = {
    {.text = "Beta",
     .right_text = "",
     .hotkey_text = "B",
     .function = record_choice,
     .item_data = (void *)"beta"},
    {.text = "Gamma",
     .right_text = "",
     .hotkey_text = "G",
     .function = record_choice,
     .item_data = (void *)"gamma"},
    {},
};
void open_first(terminal *term, void *, void *) {
    open_menu(term, first_pull_down, (void *)"first");
}
void open_second(terminal *term, void *, void *) {
    open_menu(term, second_pull_down, (void *)"second");
}
// Both entries open pull-downs, first and second. The index passed to open_menu_bar refers to this
// table: 0 opens File at once, 1 opens View, and -1 shows the bar alone.
const menu_entry bar_entries[] = {
    {.text = "File", .right_text = "", .hotkey_text = "F", .function = open_first, .opens_submenu = 1},
    {.text = "View", .right_text = "", .hotkey_text = "V", .function = open_second, .opens_submenu = 1},
    {},
};

TEST_F(MenuTest, TheBarDrawsItsEntriesAndOpensPullDownsBelowThem) {
    open_menu_bar(t.term, bar_entries, nullptr, -1);
    // An entry takes its text plus two blanks on either side, after a two-column margin. File
    // covers columns 2 to 9 and View starts at 10, which is why the attribute changes between 9
    // and 10.
    EXPECT_EQ(row(0).substr(0, 18), "    File    View  ");
    EXPECT_EQ(attribute(2, 0), 7);
    EXPECT_EQ(attribute(9, 0), 7);
    EXPECT_EQ(attribute(10, 0), 56);
    EXPECT_EQ(window_count(), 2);
    key(key_right);
    EXPECT_EQ(attribute(10, 0), 7);
    key(key_right); // wraps around
    EXPECT_EQ(attribute(2, 0), 7);
    // From File, Left wraps backwards to View, so Down opens the second pull-down.
    key(key_left);
    key(key_down);
    popup_menu_state *m = top_popup();
    ASSERT_TRUE(m);
    EXPECT_STREQ(static_cast<const char *>(m->menu_data), "second");
    // The pull-down lines up with the left edge of View's highlighted area, not with its text at
    // column 12, and starts on the line below the bar.
    EXPECT_EQ(m->x, 10);
    EXPECT_EQ(m->y, 1);
}

TEST_F(MenuTest, RightDownEnterInTheBarChoosesFromTheNextPullDown) {
    open_menu_bar(t.term, bar_entries, nullptr, 0);
    ASSERT_TRUE(top_popup());
    key(key_right); // closes File, the bar moves to View and opens it
    popup_menu_state *m = top_popup();
    ASSERT_TRUE(m);
    EXPECT_STREQ(static_cast<const char *>(m->menu_data), "second");
    key(key_down);
    key(key_enter);
    EXPECT_EQ(chosen, std::vector<std::string>{"gamma@second"});
    // A choice in a pull-down closes the bar too, leaving just the bottom window.
    EXPECT_EQ(window_count(), 1);
}

TEST_F(MenuTest, SubmenusCloseOneAtATimeWithLeftAndRightChoosesInThem) {
    open_menu_bar(t.term, bar_entries, nullptr, 0);
    key(key_down);
    key(key_enter); // on More: opens the submenu over the pull-down
    popup_menu_state *m = top_popup();
    ASSERT_TRUE(m);
    EXPECT_STREQ(static_cast<const char *>(m->menu_data), "sub");
    // The four are the bottom window, the bar, the pull-down and the submenu.
    EXPECT_EQ(window_count(), 4);
    key(key_left);
    EXPECT_EQ(window_count(), 3);
    EXPECT_STREQ(static_cast<const char *>(top_popup()->menu_data), "first");
    key('m'); // hotkey of More: the submenu again
    EXPECT_EQ(window_count(), 4);
    key(key_right); // over another popup Right chooses
    EXPECT_EQ(chosen, std::vector<std::string>{"deep@sub"});
    EXPECT_EQ(window_count(), 1);
}

const menu_entry third_level[] = {
    {.text = "Leaf",
     .right_text = "",
     .hotkey_text = "L",
     .function = record_choice,
     .item_data = (void *)"leaf"},
    {},
};
// Links the three tables into a chain: Sub in first_level opens second_level, and Further there
// opens third_level. Each menu gets its own label for the checks on menu_data.
void open_third(terminal *term, void *, void *) {
    open_menu(term, third_level, (void *)"third");
}
const menu_entry second_level[] = {
    {.text = "Further", .right_text = ">", .hotkey_text = "F", .function = open_third, .opens_submenu = 1},
    {},
};
void open_second_level(terminal *term, void *, void *) {
    open_menu(term, second_level, (void *)"second");
}
const menu_entry first_level[] = {
    {.text = "Sub", .right_text = ">", .hotkey_text = "S", .function = open_second_level, .opens_submenu = 1},
    {},
};

// The chain starts from a popup without a bar, so the counts are 2, 3 and 4 windows. Right acts on
// the entry: here Further opens its submenu, whereas a plain entry such as Deep would be chosen.
TEST_F(MenuTest, RightInASubmenuOnAnEntryWithAFurtherSubmenuOpensIt) {
    open_menu(t.term, first_level, (void *)"first");
    key(key_enter);
    ASSERT_EQ(window_count(), 3);
    key(key_right);
    ASSERT_EQ(window_count(), 4);
    EXPECT_STREQ(static_cast<const char *>(top_popup()->menu_data), "third");
    key(key_left);
    EXPECT_EQ(window_count(), 3);
    key(key_right);
    key(key_enter);
    EXPECT_EQ(chosen, std::vector<std::string>{"leaf@third"});
    EXPECT_EQ(window_count(), 1);
}

TEST_F(MenuTest, RightInAPullDownMovesToTheNextOneEvenOnASubmenuEntry) {
    open_menu_bar(t.term, bar_entries, nullptr, 0);
    // Moves to More, which has a submenu. Directly above the bar Right must still switch to the
    // neighbouring pull-down, so the count stays at 3: bottom window, bar and View's menu.
    key(key_down);
    key(key_right);
    EXPECT_EQ(window_count(), 3);
    EXPECT_STREQ(static_cast<const char *>(top_popup()->menu_data), "second");
}

TEST_F(MenuTest, EscapeInAPullDownClosesItAndTheBar) {
    open_menu_bar(t.term, bar_entries, nullptr, 1);
    EXPECT_EQ(window_count(), 3);
    key(key_escape);
    // Escape takes the bar down together with the pull-down, unlike Left in a submenu, which
    // closes a single level.
    EXPECT_EQ(window_count(), 1);
    open_menu_bar(t.term, bar_entries, nullptr, -1);
    key('v'); // a hotkey of the bar opens its entry
    EXPECT_EQ(window_count(), 3);
    EXPECT_STREQ(static_cast<const char *>(top_popup()->menu_data), "second");
    key(key_f1);
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(seen.back().x, key_f1);
}

TEST_F(MenuTest, MouseOnPopupsAndTheBar) {
    open_menu_bar(t.term, bar_entries, nullptr, -1);
    mouse(11, 0, mouse_left); // press on View: opens it, the entries open submenus
    popup_menu_state *m = top_popup();
    ASSERT_TRUE(m);
    EXPECT_STREQ(static_cast<const char *>(m->menu_data), "second");
    mouse(12, 3, mouse_left); // Gamma selected on press
    EXPECT_EQ(m->selected, 1);
    EXPECT_TRUE(chosen.empty());
    mouse(12, 3, mouse_left | mouse_release);
    EXPECT_EQ(chosen, std::vector<std::string>{"gamma@second"});
    EXPECT_EQ(window_count(), 1);

    // A press outside every menu closes them and reaches the window below.
    open_menu_bar(t.term, bar_entries, nullptr, 0);
    seen.clear();
    mouse(60, 20, mouse_left);
    EXPECT_EQ(window_count(), 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().kind, event_mouse);
    EXPECT_EQ(seen.back().x, 60);

    // A click on the frame does nothing; a release outside is ignored.
    open_menu(t.term, file_menu, nullptr);
    m = top_popup();
    // x is the left frame column, beside the first entry. Neither this nor the release outside may
    // choose or close anything; a press outside would close the menu.
    mouse(m->x, m->y + 1, mouse_left | mouse_release);
    mouse(70, 20, mouse_left | mouse_release);
    EXPECT_EQ(window_count(), 2);
    // The one entry is still "gamma@second" from the first part, as chosen is not cleared in
    // between.
    EXPECT_TRUE(chosen.size() == 1);
}

TEST_F(MenuTest, GrowableTablesInsertBeforeTheEndRow) {
    // The free bits say what the menu gives up when it closes: the table itself and the captions.
    // That is why the captions come from mem_strdup, while right_text and hotkey_text can be
    // literals.
    menu_entry *table = create_menu(menu_frees_rows | menu_frees_texts);
    append_menu_item(&table, mem_strdup("one"), "", "o", record_choice, (void *)"1", 0, -1);
    // The table is passed by address because growing may move it. With one row present, position 1
    // is the count and means the same as -1.
    append_menu_item(&table, mem_strdup("two"), "", "t", record_choice, (void *)"2", 0, 1);
    ASSERT_STREQ(table[0].text, "one");
    ASSERT_STREQ(table[1].text, "two");
    EXPECT_EQ(table[2].text, nullptr);
    EXPECT_EQ(table[1].free_bits, menu_frees_rows | menu_frees_texts);
    // The end row carries the free bits too, so they are present even in a table without entries.
    EXPECT_EQ(table[2].free_bits, menu_frees_rows | menu_frees_texts);
    // The menu owns the table now: choosing frees it before the function runs.
    open_menu(t.term, table, (void *)"grown");
    key('t');
    // item_data "2" is a literal and survives the freeing of the table, so the function can still
    // read it.
    EXPECT_EQ(chosen, std::vector<std::string>{"2@grown"});
    EXPECT_EQ(window_count(), 1);
}

// With one row in the table, 1 or -1 would be accepted; 5 ends the process. No freeing is needed
// after it, since the function runs in the child process of a death test.
void append_past_the_end() {
    menu_entry *table = create_menu(0);
    append_menu_item(&table, "one", "", "o", nullptr, nullptr, 0, -1);
    append_menu_item(&table, "two", "", "t", nullptr, nullptr, 0, 5);
}

// Position 0 is an existing row, and inserting before it is refused just like a position beyond
// the end.
void append_over_a_row() {
    menu_entry *table = create_menu(0);
    append_menu_item(&table, "one", "", "o", nullptr, nullptr, 0, -1);
    append_menu_item(&table, "two", "", "t", nullptr, nullptr, 0, 0);
}

// These need no terminal, so they use TEST without the fixture. The exit takes place in a child
// process, and the message is matched against its error output.
TEST(MenuTables, OnlyTheCountOrMinusOneIsAPosition) {
    EXPECT_EXIT(append_past_the_end(), ::testing::ExitedWithCode(127), "invalid menu position 5");
    EXPECT_EXIT(append_over_a_row(), ::testing::ExitedWithCode(127), "invalid menu position 0");
}

int closed_count = 0;
void count_close(void *) {
    ++closed_count;
}

TEST_F(MenuTest, TheOnCloseFunctionRunsAsADeferredCall) {
    closed_count = 0;
    // Opens with row 3, Exit, already selected. The last two arguments are the function to run on
    // closing and its data.
    open_menu_at(t.term, file_menu, nullptr, 3, count_close, nullptr);
    EXPECT_EQ(top_popup()->selected, 3);
    key(key_escape);
    // Closing the menu just queues the call; it runs when the deferred calls are processed. Code
    // that closes a menu must not count on its effects right away.
    EXPECT_EQ(closed_count, 0);
    run_deferred_calls();
    EXPECT_EQ(closed_count, 1);
}

} // namespace
} // namespace norvo
