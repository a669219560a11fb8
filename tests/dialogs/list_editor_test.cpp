// The list editor: its list operations on flat lists and trees (cursor and scrolling, insertion,
// deleting, folders, marks and moving, searching), the items an open dialog holds, and the window
// drawn on a terminal with its keys and buttons.
#include "dialogs/list_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strings.h"
#include "dialog_fixture.h"

namespace norvo {
namespace {

struct test_item {
    list_item head;
    char name[32];
};

int items_freed = 0;

list_item *new_test_item(void *) {
    auto *item = static_cast<test_item *>(mem_calloc(sizeof(test_item)));
    return &item->head;
}

void delete_test_item(list_item *item) {
    if (item->next) {
        item->prev->next = item->next;
        item->next->prev = item->prev;
    }
    ++items_freed;
    mem_free(item);
}

void copy_test_item(list_item *source, list_item *destination) {
    std::memcpy(reinterpret_cast<test_item *>(destination)->name, reinterpret_cast<test_item *>(source)->name,
                sizeof(test_item::name));
}

list_item test_head;

const char *name_of(const list_item *item) {
    return item == &test_head ? "HEAD" : reinterpret_cast<const test_item *>(item)->name;
}

char *test_item_text(terminal *, list_item *item, int) {
    return mem_strdup(name_of(item));
}

bool name_contains(list_item *item, const char *text) {
    return contains_nocase(name_of(item), text);
}

list_item *find_test_item(list_item *start, const char *text, int direction) {
    return find_matching_item(&test_head, start, direction, name_contains, text);
}

// The edit dialog stand-in: remembers what the editor passed and opens nothing.
struct pending_edit {
    list_item *item = nullptr;
    list_edit_completion completion = nullptr;
    void *data = nullptr;
    int is_new = -1;
} pending;

void record_edit(dialog_state *, list_item *item, list_edit_completion completion, void *data, int is_new) {
    pending = {item, completion, data, is_new};
}

list_editor_spec make_spec(int kind) {
    list_editor_spec spec{};
    spec.kind = kind;
    spec.head = &test_head;
    spec.new_item = new_test_item;
    spec.edit_item = record_edit;
    spec.delete_item = delete_test_item;
    spec.copy_item = copy_test_item;
    spec.item_text = test_item_text;
    spec.find_item = find_test_item;
    spec.lines_shown = 5;
    spec.item_noun = "thing";
    spec.in_use_text = "Things are in use";
    spec.title = "Things";
    spec.delete_title = "Delete thing";
    return spec;
}

// A list described as "name:depth" words in display order; "+name" is a closed folder, "-name" an
// open one, a trailing '*' marks the item.
struct ListOperations : ::testing::Test {
    list_editor_spec spec = make_spec(list_flat);

    void build(int kind, const std::vector<std::string> &words) {
        clear();
        spec = make_spec(kind);
        test_head = {&test_head, &test_head, 0, -1, nullptr};
        std::vector<list_item *> parents = {&test_head};
        for (std::string w : words) {
            auto *item = reinterpret_cast<test_item *>(new_test_item(nullptr));
            if (w.back() == '*') {
                item->head.flags |= list_item_marked;
                w.pop_back();
            }
            if (w[0] == '+' || w[0] == '-') {
                item->head.flags |= list_item_folder | (w[0] == '-' ? list_item_open : 0);
                w.erase(0, 1);
            }
            std::size_t colon = w.find(':');
            int depth = colon == std::string::npos ? 0 : std::stoi(w.substr(colon + 1));
            std::snprintf(item->name, sizeof item->name, "%s", w.substr(0, colon).c_str());
            item->head.depth = depth;
            parents.resize(static_cast<std::size_t>(depth) + 1);
            item->head.parent = parents[static_cast<std::size_t>(depth)];
            parents.push_back(&item->head);
            item->head.prev = test_head.prev;
            item->head.next = &test_head;
            test_head.prev->next = &item->head;
            test_head.prev = &item->head;
        }
        spec.cursor = spec.first_shown = &test_head;
    }

    void clear() {
        while (test_head.next && test_head.next != &test_head) delete_test_item(test_head.next);
    }
    void TearDown() override { clear(); }

    list_item *find(const char *name) {
        for (list_item *p = test_head.next; p != &test_head; p = p->next)
            if (!std::strcmp(name_of(p), name)) return p;
        return nullptr;
    }

    void put_cursor(const char *name) {
        spec.cursor = name ? find(name) : &test_head;
        spec.first_shown = &test_head;
        move_list_cursor(&spec, 0);
    }

    // The list as words again, with each item's parent checked against the depths.
    std::string shape() {
        std::string s;
        std::vector<list_item *> parents = {&test_head};
        for (list_item *p = test_head.next; p != &test_head; p = p->next) {
            if (!s.empty()) s += ' ';
            if (p->flags & list_item_folder) s += (p->flags & list_item_open) ? '-' : '+';
            s += name_of(p);
            s += ':' + std::to_string(p->depth);
            if (p->flags & list_item_marked) s += '*';
            parents.resize(static_cast<std::size_t>(p->depth) + 1);
            if (p->parent != parents[static_cast<std::size_t>(p->depth)]) s += "(bad parent)";
            parents.push_back(p);
        }
        return s;
    }

    std::string view() {
        return std::string(name_of(spec.first_shown)) + "/" + name_of(spec.cursor) + "/" +
               std::to_string(spec.cursor_line);
    }
};

const std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};

TEST_F(ListOperations, CursorMovesAndScrollsByTheRules) {
    // Five lines shown: the head and a to d at first. view() is first shown / cursor / cursor line.
    const struct {
        const char *steps;
        const char *want;
    } cases[] = {
        {"", "HEAD/HEAD/0"},
        {"U", "HEAD/HEAD/0"},          // Up stops at the head
        {"DDDD", "HEAD/d/4"},          // the bottom line
        {"DDDDD", "a/e/4"},            // one more scrolls by one line
        {"DDDDDDDDDDD", "c/g/4"},      // Down stops at the last item
        {"DDDDDU", "a/d/3"},           // Up inside the window does not scroll
        {"DDDDDUUUUU", "HEAD/HEAD/0"}, // scrolled back up by one at the top edge
        {"E", "c/g/4"},                // End: the last item on the bottom line
        {"EH", "HEAD/HEAD/0"},         // Home
        {"P", "a/e/4"},                // PgDn: five items down
        {"PP", "c/g/4"},               // stops at the last item
        {"EB", "b/b/0"},               // PgUp: five up from g
        {"EBB", "HEAD/HEAD/0"},        // and stops at the head
    };
    for (const auto &c : cases) {
        build(list_flat, seven);
        for (const char *s = c.steps; *s; ++s) {
            if (*s == 'U') move_list_cursor(&spec, -1);
            if (*s == 'D') move_list_cursor(&spec, 1);
            if (*s == 'P') move_list_cursor(&spec, spec.lines_shown);
            if (*s == 'B') move_list_cursor(&spec, -spec.lines_shown);
            if (*s == 'E') list_cursor_end(&spec);
            if (*s == 'H') list_cursor_home(&spec);
        }
        EXPECT_EQ(view(), c.want) << c.steps;
    }
}

TEST_F(ListOperations, EndOnAShortListShowsItFromTheHead) {
    build(list_flat, {"a", "b"});
    list_cursor_end(&spec);
    EXPECT_EQ(view(), "HEAD/b/2");
}

TEST_F(ListOperations, TreeNavigationSkipsClosedFolders) {
    build(list_tree, {"+f", "x:1", "y:1", "-g", "z:1", "+h:1", "w:2", "k"});
    std::string order;
    for (list_item *p = next_visible_item(list_tree, &test_head); p != &test_head;
         p = next_visible_item(list_tree, p))
        order += name_of(p);
    EXPECT_EQ(order, "fgzhk");
    std::string back;
    for (list_item *p = previous_visible_item(&spec, &test_head); p != &test_head;
         p = previous_visible_item(&spec, p))
        back += name_of(p);
    EXPECT_EQ(back, "khzgf");
}

TEST_F(ListOperations, InsertingPutsTheItemWhereAddPutsIt) {
    const struct {
        const char *cursor; // null: the head
        const char *want;
    } cases[] = {
        {nullptr, "new:0 +f:0 x:1 -g:0 z:1 k:0"}, // directly under the head: first
        {"f", "+f:0 x:1 new:0 -g:0 z:1 k:0"},     // after a closed folder and its contents
        {"g", "+f:0 x:1 -g:0 new:1 z:1 k:0"},     // first inside an open folder
        {"z", "+f:0 x:1 -g:0 z:1 new:1 k:0"},     // a sibling inside the folder
        {"k", "+f:0 x:1 -g:0 z:1 k:0 new:0"},     // at the end
    };
    for (const auto &c : cases) {
        build(list_tree, {"+f", "x:1", "-g", "z:1", "k"});
        put_cursor(c.cursor);
        auto *item = reinterpret_cast<test_item *>(new_test_item(nullptr));
        std::strcpy(item->name, "new");
        insert_list_item(&spec, spec.cursor, &item->head);
        EXPECT_EQ(shape(), c.want) << (c.cursor ? c.cursor : "head");
        EXPECT_EQ(spec.cursor, &item->head);
        EXPECT_EQ(spec.modified, 1);
    }
}

TEST_F(ListOperations, AddOnAnEmptyListCreatesTheFirstItemThroughTheEditDialog) {
    build(list_flat, {});
    dialog_state list_dialog{};
    spec.dialog = &list_dialog;
    add_list_item(&spec, 0);
    ASSERT_NE(pending.item, nullptr);
    EXPECT_EQ(pending.is_new, 1);
    std::strcpy(reinterpret_cast<test_item *>(pending.item)->name, "first");
    pending.completion(&list_dialog, pending.data, pending.item, &spec);
    end_list_edit(pending.data);
    EXPECT_EQ(shape(), "first:0");
    EXPECT_EQ(view(), "HEAD/first/1");
    EXPECT_EQ(spec.tickets, nullptr);
    // Edit does nothing on the head.
    pending = {};
    list_cursor_home(&spec);
    edit_list_item(&spec);
    EXPECT_EQ(pending.item, nullptr);
}

TEST_F(ListOperations, FolderStartsOpenAndEmpty) {
    build(list_tree, {"a"});
    dialog_state list_dialog{};
    spec.dialog = &list_dialog;
    put_cursor("a");
    add_list_item(&spec, 1);
    ASSERT_NE(pending.item, nullptr);
    EXPECT_EQ(pending.item->flags, list_item_folder | list_item_open);
    std::strcpy(reinterpret_cast<test_item *>(pending.item)->name, "dir");
    pending.completion(&list_dialog, pending.data, pending.item, &spec);
    end_list_edit(pending.data);
    EXPECT_EQ(shape(), "a:0 -dir:0");
}

TEST_F(ListOperations, DeletingMovesTheCursorOffAndTakesTheDescendants) {
    const struct {
        const char *cursor, *want_shape, *want_view;
    } cases[] = {
        {"b", "a:0 -f:0 x:1 y:1 k:0", "HEAD/f/2"}, // to the next item
        {"k", "a:0 b:0 -f:0 x:1 y:1", "HEAD/y/5"}, // the last: to the previous one
        {"f", "a:0 b:0 k:0", "HEAD/k/3"},          // a folder goes with its contents
        {"x", "a:0 b:0 -f:0 y:1 k:0", "HEAD/y/4"},
    };
    for (const auto &c : cases) {
        build(list_tree, {"a", "b", "-f", "x:1", "y:1", "k"});
        spec.lines_shown = 8;
        put_cursor(c.cursor);
        int before = items_freed;
        delete_list_subtree(&spec, spec.cursor);
        EXPECT_EQ(shape(), c.want_shape) << c.cursor;
        EXPECT_EQ(view(), c.want_view) << c.cursor;
        EXPECT_EQ(items_freed - before, std::string(c.cursor) == "f" ? 3 : 1);
    }
}

TEST_F(ListOperations, DeletingTheLastItemOnTheFirstLineScrollsUp) {
    build(list_flat, seven);
    list_cursor_end(&spec);
    spec.first_shown = spec.cursor; // g alone on the first line
    spec.cursor_line = 0;
    delete_list_subtree(&spec, spec.cursor);
    EXPECT_EQ(view(), "f/f/0");
}

TEST_F(ListOperations, ClosingAFolderClearsTheMarksInside) {
    build(list_tree, {"-f", "x:1*", "-g:1", "y:2*", "k*"});
    toggle_list_folder(&spec, find("f"), 0);
    EXPECT_EQ(shape(), "+f:0 x:1 -g:1 y:2 k:0*");
    toggle_list_folder(&spec, find("f"), -1);
    EXPECT_EQ(shape(), "-f:0 x:1 -g:1 y:2 k:0*");
}

TEST_F(ListOperations, ClosingTheFolderAroundTheCursorPutsTheCursorOnIt) {
    build(list_tree, {"-f", "x:1", "k"});
    put_cursor("x");
    toggle_list_folder(&spec, find("f"), 0);
    EXPECT_EQ(view(), "HEAD/f/1");
}

TEST_F(ListOperations, SelectMarksAndMovesDown) {
    build(list_flat, {"a", "b"});
    put_cursor("a");
    toggle_list_mark(&spec);
    EXPECT_EQ(shape(), "a:0* b:0");
    EXPECT_EQ(name_of(spec.cursor), std::string("b"));
    list_cursor_home(&spec);
    toggle_list_mark(&spec); // not on the head
    EXPECT_EQ(shape(), "a:0* b:0");
    clear_list_marks(&spec);
    EXPECT_EQ(shape(), "a:0 b:0");
}

TEST_F(ListOperations, MoveTakesMarkedItemsAfterTheCursor) {
    const struct {
        int kind;
        std::vector<std::string> list;
        const char *cursor, *want;
        int moved;
    } cases[] = {
        // Three marked, cursor on the second: the other two follow it in their order.
        {list_flat, {"a*", "b", "c*", "d", "e*"}, "c", "b:0 c:0 a:0 e:0 d:0", 1},
        {list_flat, {"a", "b*", "c"}, nullptr, "b:0 a:0 c:0", 1},
        {list_flat, {"a", "b", "c"}, "b", "a:0 b:0 c:0", 0},
        // A marked cursor item is only unmarked.
        {list_flat, {"a", "b*", "c"}, "b", "a:0 b:0 c:0", 1},
        // A folder cannot go into its own subfolder: only unmarked.
        {list_tree, {"-f*", "-g:1", "x:2", "k"}, "g", "-f:0 -g:1 x:2 k:0", 1},
        // Into an open folder as its first child, with the descendants shifted.
        {list_tree, {"-f*", "x:1", "-g", "y:1"}, "g", "-g:0 -f:1 x:2 y:1", 1},
        // After a closed folder as its sibling, past its contents.
        {list_tree, {"a*", "+g", "y:1", "k"}, "g", "+g:0 y:1 a:0 k:0", 1},
        // Out of a folder, the next moved one right after the first.
        {list_tree, {"k", "-f", "x:1*", "y:1*", "z:1"}, "k", "k:0 x:0 y:0 -f:0 z:1", 1},
    };
    for (const auto &c : cases) {
        build(c.kind, c.list);
        put_cursor(c.cursor);
        EXPECT_EQ(move_marked_items(&spec), c.moved) << c.want;
        EXPECT_EQ(shape(), c.want);
    }
}

TEST_F(ListOperations, SearchFindsRoundTheListAndOpensTheFoldersAbove) {
    build(list_tree, {"alpha", "+f", "-g:1", "beta:2", "gamma"});
    EXPECT_EQ(find_in_list(&spec, 1), 1); // no previous search
    spec.last_search = mem_strdup("BETA");
    EXPECT_EQ(find_in_list(&spec, 1), 0);
    EXPECT_EQ(view(), "beta/beta/0");
    EXPECT_EQ(shape(), "alpha:0 -f:0 -g:1 beta:2 gamma:0");
    // From the match, forwards, round the list: the match itself is found last.
    EXPECT_EQ(find_in_list(&spec, 1), 0);
    EXPECT_EQ(name_of(spec.cursor), std::string("beta"));
    mem_free(spec.last_search);
    spec.last_search = mem_strdup("ALP");
    EXPECT_EQ(find_in_list(&spec, -1), 0);
    EXPECT_EQ(name_of(spec.cursor), std::string("alpha"));
    mem_free(spec.last_search);
    spec.last_search = mem_strdup("NOTHING");
    EXPECT_EQ(find_in_list(&spec, 1), 2);
    mem_free(spec.last_search);
    spec.last_search = nullptr;
}

// An open dialog holds the item it will write into: deleting that item meanwhile must not free it
// under the dialog, and the dialog's end frees it without touching the list.
TEST_F(ListOperations, DeletingAnItemThatAnEditHoldsWaitsForTheEdit) {
    build(list_flat, {"a", "b", "c"});
    dialog_state list_dialog{};
    spec.dialog = &list_dialog;
    put_cursor("b");
    edit_list_item(&spec);
    ASSERT_NE(pending.item, nullptr);
    EXPECT_EQ(pending.is_new, 0);
    EXPECT_STREQ(name_of(pending.item), "b");
    int before = items_freed;
    delete_list_subtree(&spec, find("b"));
    EXPECT_EQ(items_freed, before); // held: only taken out
    EXPECT_EQ(shape(), "a:0 c:0");
    std::strcpy(reinterpret_cast<test_item *>(pending.item)->name, "edited");
    pending.completion(&list_dialog, pending.data, pending.item, &spec); // frees the copy only
    EXPECT_EQ(items_freed, before + 1);
    EXPECT_EQ(shape(), "a:0 c:0");
    end_list_edit(pending.data); // now b itself
    EXPECT_EQ(items_freed, before + 2);
    EXPECT_EQ(spec.tickets, nullptr);
}

TEST_F(ListOperations, EditCopiesBackIntoTheItemOnOk) {
    build(list_flat, {"a", "b"});
    dialog_state list_dialog{};
    spec.dialog = &list_dialog;
    put_cursor("a");
    edit_list_item(&spec);
    std::strcpy(reinterpret_cast<test_item *>(pending.item)->name, "z");
    pending.completion(&list_dialog, pending.data, pending.item, &spec);
    end_list_edit(pending.data);
    EXPECT_EQ(shape(), "z:0 b:0");
    EXPECT_EQ(spec.modified, 1);
}

TEST_F(ListOperations, AddWhoseAnchorWasDeletedInsertsAtTheCursor) {
    build(list_flat, {"a", "b", "c"});
    dialog_state list_dialog{};
    spec.dialog = &list_dialog;
    put_cursor("a");
    add_list_item(&spec, 0);
    delete_list_subtree(&spec, find("a")); // the cursor goes to b
    std::strcpy(reinterpret_cast<test_item *>(pending.item)->name, "new");
    pending.completion(&list_dialog, pending.data, pending.item, &spec);
    end_list_edit(pending.data);
    EXPECT_EQ(shape(), "b:0 new:0 c:0");
}

// The window on a terminal.
struct ListWindow : testing::DialogFixture {
    list_editor_spec spec = make_spec(list_tree);

    void SetUp() override {
        DialogFixture::SetUp();
        test_head = {&test_head, &test_head, 0, -1, nullptr};
    }
    void TearDown() override {
        close_all_terminals();
        while (test_head.next != &test_head) delete_test_item(test_head.next);
        if (spec.last_search) mem_free(spec.last_search);
        DialogFixture::TearDown();
    }
    test_item *append(const char *name, int depth, list_item *parent, unsigned char flags = 0) {
        auto *item = reinterpret_cast<test_item *>(new_test_item(nullptr));
        std::snprintf(item->name, sizeof item->name, "%s", name);
        item->head.depth = depth;
        item->head.parent = parent;
        item->head.flags = flags;
        item->head.prev = test_head.prev;
        item->head.next = &test_head;
        test_head.prev->next = &item->head;
        test_head.prev = &item->head;
        return item;
    }
};

TEST_F(ListWindow, TreeLinesShowBranchesFoldersAndMarks) {
    test_item *f = append("folder", 0, &test_head, list_item_folder | list_item_open);
    append("one", 1, &f->head, list_item_marked);
    test_item *g = append("sub", 1, &f->head, list_item_folder);
    append("hidden", 2, &g->head);
    append("last", 0, &test_head);
    ASSERT_EQ(open_list_window(&spec, &test_head, t.term, nullptr), 0);
    // Buttons: Folder to Move (63 cells), then Unselect all and Close: 2 rows of two lines in 64
    // columns; lines shown 25 - 4 - 6 = 15; the window is 76 by 23 at (2, 1).
    EXPECT_EQ(spec.lines_shown, 15);
    EXPECT_EQ(top_title(), "Things");
    const unsigned char tee = 0xC3, corner = 0xC0, h = 0xC4;
    EXPECT_EQ(cells(8, 3, 4), "HEAD");
    EXPECT_EQ(cells(8, 4, 11), "[-]\xC4 folder");
    EXPECT_EQ(cells(8, 5, 13), std::string("\xB3    ") + char(tee) + char(h) + char(h) + " *one");
    EXPECT_EQ(cells(8, 6, 13), std::string("\xB3    [+]") + char(h) + " sub");
    EXPECT_EQ(cells(8, 7, 9), std::string() + char(corner) + char(h) + char(h) + "  last");
    EXPECT_EQ(cells(8, 8, 10), std::string(10, ' ')); // "hidden" is inside the closed folder
    EXPECT_TRUE(attribute(8, 5) & attribute_frame);   // line characters are frame cells
    EXPECT_FALSE(attribute(9, 4) & attribute_frame);  // '-' of the folder is not
    EXPECT_EQ(attribute(8, 3) & 0x7F, 7);             // the cursor line
    EXPECT_EQ(attribute(20, 4), 0x38);

    // Down, then Space closes the folder (and its mark inside goes).
    key(key_down);
    EXPECT_EQ(attribute(20, 4), 7);
    type(" ");
    EXPECT_EQ(cells(8, 4, 11), "[+]\xC4 folder");
    EXPECT_EQ(cells(8, 5, 9), std::string() + char(corner) + char(h) + char(h) + "  last");
    EXPECT_EQ(reinterpret_cast<test_item *>(f->head.next)->head.flags & list_item_marked, 0);
    // A click left of the item text of a folder opens it again.
    mouse(9, 4, mouse_left);
    EXPECT_EQ(cells(8, 4, 11), "[-]\xC4 folder");
}

TEST_F(ListWindow, SecondOpenShowsTheInUseTextAndEscapeCloses) {
    append("a", 0, &test_head);
    ASSERT_EQ(open_list_window(&spec, &test_head, t.term, nullptr), 0);
    EXPECT_EQ(open_list_window(&spec, &test_head, t.term, nullptr), 1);
    EXPECT_EQ(top_title(), "Info");
    EXPECT_EQ(top_message(), "Things are in use");
    key(key_escape);
    EXPECT_EQ(top_title(), "Things");
    key(key_escape);
    EXPECT_EQ(spec.open, 0);
    EXPECT_EQ(spec.dialog, nullptr);
}

TEST_F(ListWindow, DeleteAsksAboutFoldersAndItems) {
    test_item *f = append("full", 0, &test_head, list_item_folder | list_item_open);
    append("in", 1, &f->head);
    append("empty", 0, &test_head, list_item_folder);
    append("plain", 0, &test_head);
    ASSERT_EQ(open_list_window(&spec, &test_head, t.term, nullptr), 0);
    key(key_down);
    type("d");
    EXPECT_EQ(top_title(), "Delete folder");
    EXPECT_EQ(top_message(), "Folder \"full\" is not empty. Do you really want to delete it?");
    key(key_escape); // No
    key(key_end);
    key(key_up);
    type("d");
    EXPECT_EQ(top_message(), "Are you sure to delete folder \"empty\"?");
    key(key_escape);
    key(key_end);
    type("d");
    EXPECT_EQ(top_title(), "Delete thing");
    EXPECT_EQ(top_message(), "Are you sure to delete thing \"plain\"?");
    key(key_enter); // Yes
    EXPECT_EQ(top_title(), "Things");
    EXPECT_EQ(std::string(name_of(test_head.prev)), "empty");
    EXPECT_EQ(spec.modified, 1);
    EXPECT_EQ(spec.tickets, nullptr);
}

TEST_F(ListWindow, MoveWithoutMarksAndRepeatedSearchWithoutTextExplain) {
    spec.kind = list_flat;
    append("a", 0, &test_head);
    ASSERT_EQ(open_list_window(&spec, &test_head, t.term, nullptr), 0);
    type("m");
    EXPECT_EQ(top_title(), "Move");
    EXPECT_EQ(top_message(), "No items selected. Use the key \"*\" to select items to move.");
    key(key_escape);
    type("n");
    EXPECT_EQ(top_title(), "Search");
    EXPECT_EQ(top_message(), "No previous search");
    key(key_escape);
    type("/");
    EXPECT_EQ(top_title(), "Search");
    type("A");
    key(key_enter);
    EXPECT_EQ(top_title(), "Things");
    EXPECT_STREQ(spec.last_search, "A");
    EXPECT_EQ(std::string(name_of(spec.cursor)), "a");
}

} // namespace
} // namespace norvo
