// Associations, extension rules and protocol programs: storing, the built-in rules, the query for a
// content type, the list editor's callbacks, the block list's callbacks, and the shell commands of
// program texts run through sh with hostile values.
#include "net/programs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/terminal.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/os.h"
#include "net/block_list.h"
#include "net/content_type.h"
#include "recording_program.h"

namespace norvo {
namespace {

// Exercises the lists that map content types, file extensions and protocols to programs, then the
// commands made from program texts. The TypeLists tests store records in global lists, look at
// them through the query and the editor's callbacks, and free them in TearDown(), so that none
// reaches the next test. The ShellCommands tests put values into a program text with
// substitute_program_values(), run the result through sh, and compare the arguments a recording
// script received. Records made by make_association() point at the caller's texts, so they must
// not be freed as list entries.
association_entry make_association(const char *label, const char *types, const char *program,
                                   int system = 10) {
    association_entry a{};
    a.label = const_cast<char *>(label);
    a.content_types = const_cast<char *>(types);
    a.program = const_cast<char *>(program);
    a.run_on_terminal = 1;
    a.block_terminal = 1;
    a.system_id = system;
    return a;
}

struct TypeLists : ::testing::Test {
    void TearDown() override {
        free_type_lists();
        free_block_list();
    }
    // Rows come in list order, front first. The list is a ring whose head carries no record, so
    // the walk stops on returning to the head.
    std::vector<std::string> extension_rows() {
        std::vector<std::string> rows;
        for (extension_entry *e = extension_list.next; e != &extension_list; e = e->next)
            rows.push_back(std::string(e->extensions) + "=" + e->content_type);
        return rows;
    }
    std::vector<std::string> labels() {
        std::vector<std::string> rows;
        for (association_entry *a = association_list.next; a != &association_list; a = a->next)
            rows.push_back(a->label);
        return rows;
    }
};

TEST_F(TypeLists, BuiltinRulesComeInFrontOfReadOnes) {
    extension_entry pdf{};
    pdf.extensions = const_cast<char *>("pdf");
    pdf.content_type = const_cast<char *>("application/x-pdf");
    // Stored before the built-in rules, so it has to end up behind all of them.
    store_extension(&pdf);
    add_builtin_extensions();
    std::vector<std::string> rows = extension_rows();
    // The 40 built-in rules and the one stored above.
    ASSERT_EQ(rows.size(), 41u);
    // Each rule went to the front: the last row of the table is first.
    EXPECT_EQ(rows[0], "aif,aiff,aifc=audio/x-aiff");
    EXPECT_EQ(rows[39], "xpm=image/x-xpixmap");
    EXPECT_EQ(rows[40], "pdf=application/x-pdf");
    // The built-in pdf rule did not replace the stored one: the content types differ, so the
    // records are not equal and both stay, at rows 19 and 40.
    EXPECT_EQ(rows[20 - 1], "pdf=application/pdf");
    // Storing them again moves each equal rule to the front instead of adding a copy.
    add_builtin_extensions();
    EXPECT_EQ(extension_rows().size(), 41u);
}

TEST_F(TypeLists, StoringIgnoresEmptyTextsAndMovesEqualRecords) {
    association_entry a = make_association("A", "t/a", "a %"), b = make_association("B", "t/b", "b %"),
                      empty = make_association("", "t/x", "x");
    store_association(&a);
    store_association(&b);
    store_association(&empty);
    // The newest record is in front, and the one with an empty label was not stored.
    EXPECT_EQ(labels(), (std::vector<std::string>{"B", "A"}));
    store_association(&a);
    // Storing an equal record again moves it to the front: B, A becomes A, B, still with two
    // entries.
    EXPECT_EQ(labels(), (std::vector<std::string>{"A", "B"}));
    a.accepts_ftp = 1; // differs in one flag: a new record
    store_association(&a);
    EXPECT_EQ(labels(), (std::vector<std::string>{"A", "A", "B"}));
}

// A record is returned only if its type list holds the type, its system is the running one, and
// its flag fits the terminal. All four records but the last list image/png, yet each terminal gets
// just one of them: system 3 is left out for both, and the X flag separates the other two.
TEST_F(TypeLists, AssociationQueryMatchesExactTypesOnThisSystem) {
    association_entry viewer = make_association("Viewer", "image/png,IMAGE/GIF", "v %");
    association_entry other_system = make_association("Old", "image/png", "o %", 3);
    association_entry x_only = make_association("X", "image/png", "x %");
    x_only.run_on_terminal = 0;
    x_only.run_in_xwindow = 1;
    association_entry all = make_association("Any", "image/*,text/plain", "a %");
    for (association_entry *a : {&viewer, &other_system, &x_only, &all}) store_association(a);
    terminal text_terminal{}, x_terminal{};
    // An environment of 1 makes this an X terminal for the query; the zeroed one counts as a text
    // terminal.
    x_terminal.environment = 1;
    const struct {
        terminal *term;
        const char *type;
        std::vector<std::string> want;
    } cases[] = {
        {&text_terminal, "image/png", {"Viewer"}},
        {&text_terminal, "image/gif", {"Viewer"}}, // ignoring case
        {&text_terminal, "Image/Png", {"Viewer"}},
        {&x_terminal, "image/png", {"X"}},  // the X flag on an X terminal
        {&text_terminal, "image", {}},      // whole items only
        {&text_terminal, "image/jpeg", {}}, // "image/*" is a type like any other
        {&text_terminal, "image/*", {"Any"}},
        {&text_terminal, "text/plain", {"Any"}},
    };
    for (const auto &c : cases) {
        association_entry *matches = nullptr;
        int n = associations_for_type(c.term, c.type, &matches);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i) got.push_back(matches[i].label);
        // Whole vectors are compared, so an extra match or a wrong order fails as well as a
        // missing one.
        EXPECT_EQ(got, c.want) << c.type;
        if (n) {
            // Copies that share the list's texts.
            bool shared = false;
            for (association_entry *a = association_list.next; a != &association_list; a = a->next)
                shared = shared || a->program == matches[0].program;
            EXPECT_TRUE(shared);
            // Only the array belongs to the caller. The texts are still the list's, and TearDown()
            // frees them there.
            mem_free(matches);
        } else {
            // With no match there is no array, so there is nothing to free.
            EXPECT_EQ(matches, nullptr);
        }
    }
}

// A match needs a complete item: "a/" is only the start of "a/b", and "b,c" spans a comma, so both
// give 0. The item is passed with its length.
TEST_F(TypeLists, CommaListHasWholeItemsIgnoringCase) {
    // An empty item never matches, and blanks around an item are not part of it.
    const struct {
        const char *list, *item;
        int want;
    } cases[] = {
        {"a/b,c/d", "c/d", 1}, {"a/b,c/d", "A/B", 1}, {"a/b,c/d", "a/", 0},
        {"a/b,c/d", "b,c", 0}, {"a/b", "a/b", 1},     {"", "", 0},
        {"a/b,", "", 0},       {"a/b", "", 0},        {"a/b, c/d", "c/d", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(comma_list_has(c.list, c.item, static_cast<int>(std::strlen(c.item))), c.want)
            << c.list << " " << c.item;
}

// The same rule for blanks, seen through the query: image/png is the second item and follows a
// comma and a blank.
TEST_F(TypeLists, AssociationsMatchAnItemAfterABlank) {
    association_entry viewer = make_association("Viewer", "application/pdf, image/png", "viewer %");
    store_association(&viewer);
    terminal term{};
    association_entry *matches = nullptr;
    ASSERT_EQ(associations_for_type(&term, "image/png", &matches), 1);
    EXPECT_STREQ(matches[0].program, "viewer %");
    mem_free(matches);
}

TEST_F(TypeLists, ListLinesAndSearches) {
    init_utf8_codepage_index();
    association_entry pdf = make_association("Reader", "application/pdf", "reader %");
    association_entry old = make_association("Old", "text/x", "pdftool %", 3);
    // Stored first, so it ends up second: head->next is Reader and head->next->next is Old. The
    // expectations below count on this order.
    store_association(&old);
    store_association(&pdf);
    terminal term{};
    term.default_codepage = 0;
    // The editor's callbacks take generic list_item pointers, so heads and records are cast both
    // ways. This relies on the records beginning with the same fields as list_item.
    list_item *head = reinterpret_cast<list_item *>(&association_list);
    // Each call returns newly allocated text; it is copied and freed here so that the expectations
    // can compare plain strings.
    auto text = [&](list_item *item, int short_form) {
        char *t = assoc_list_text(&term, item, short_form);
        std::string s = t;
        mem_free(t);
        return s;
    };
    // The head stands for the list itself and gives its title.
    EXPECT_EQ(text(head, 0), "Associations");
    EXPECT_EQ(text(head->next, 0), "Reader: application/pdf -> reader %");
    // The short form leaves out the program.
    EXPECT_EQ(text(head->next, 1), "Reader: application/pdf");
    // The "XX " in front marks a record of another system, here 3.
    EXPECT_EQ(text(head->next->next, 0), "XX Old: text/x -> pdftool %");
    // "PDF" is in Reader's types and only in Old's program, which is not searched.
    EXPECT_EQ(assoc_list_find(head, "PDF", 1), head->next);
    EXPECT_EQ(assoc_list_find(head->next, "PDF", 1), head->next); // round the list, itself last
    // Direction -1 walks backwards, so from the head it meets the last entry, Old, first.
    EXPECT_EQ(assoc_list_find(head, "OLD", -1), head->next->next);
    EXPECT_EQ(assoc_list_find(head, "NOWHERE", 1), nullptr);

    extension_entry tar{};
    tar.extensions = const_cast<char *>("tar.gz,tgz");
    tar.content_type = const_cast<char *>("application/x-tar");
    store_extension(&tar);
    list_item *ext_head = reinterpret_cast<list_item *>(&extension_list);
    char *line = ext_list_text(&term, ext_head->next, 1);
    EXPECT_STREQ(line, "tar.gz,tgz: application/x-tar");
    mem_free(line);
    line = ext_list_text(&term, ext_head, 1);
    EXPECT_STREQ(line, "File extensions");
    mem_free(line);
    // The content type is searched too, ignoring case: "X-TAR" occurs in application/x-tar but not
    // in the extensions.
    EXPECT_EQ(ext_list_find(ext_head, "X-TAR", 1), ext_head->next);
}

TEST_F(TypeLists, NewCopyAndDeleteOfTheEditor) {
    list_item *item = assoc_list_new(nullptr);
    association_entry *a = reinterpret_cast<association_entry *>(item);
    EXPECT_STREQ(a->label, "");
    // With flags of 0 or 1, a sum of 4 means that all four are on; the sum of 0 below means that
    // both are off.
    EXPECT_EQ(a->run_on_terminal + a->run_in_xwindow + a->block_terminal + a->ask_before_opening, 4);
    EXPECT_EQ(a->accepts_http + a->accepts_ftp, 0);
    EXPECT_EQ(a->system_id, 10);
    association_entry source = make_association("L", "t/t", "p");
    source.accepts_ftp = 1;
    // Different from the 10 of a new item, so the check below can tell a copied value from the
    // default.
    source.system_id = 7;
    assoc_list_copy(reinterpret_cast<list_item *>(&source), item);
    EXPECT_STREQ(a->label, "L");
    // This compares addresses, not texts. The item needs its own copy, because deleting it must
    // not release text that belongs to the source.
    EXPECT_NE(a->label, source.label); // a copy of the text
    EXPECT_EQ(a->accepts_ftp, 1);
    EXPECT_EQ(a->system_id, 7);
    EXPECT_EQ(a->next, nullptr);
    assoc_list_delete(item); // not in a list: only freed

    list_item *e = ext_list_new(nullptr);
    // An item that was never filled in or linked can be deleted as well.
    ext_list_delete(e);

    // The block list's callbacks and the window's lock on adding.
    add_block_pattern(nullptr, "*.gif");
    list_item *copy = block_list_new(nullptr);
    block_list_copy(reinterpret_cast<list_item *>(block_list.next), copy);
    EXPECT_STREQ(reinterpret_cast<block_entry *>(copy)->pattern, "*.gif");
    block_list_delete(copy);
    block_list_spec.open = 1;
    add_block_pattern(nullptr, "*.png");
    // The flag is global and outlives the test, so it is cleared before anything else adds a
    // pattern.
    block_list_spec.open = 0;
    EXPECT_EQ(block_list.next->next, &block_list); // nothing was added while open
    list_item *head = reinterpret_cast<list_item *>(&block_list);
    // The search looks for plain text inside the pattern, ignoring case, while the next check uses
    // the same pattern as a wildcard on a URL.
    EXPECT_EQ(block_list_find(head, "GIF", 1), head->next);
    EXPECT_EQ(url_is_blocked("http://h/a.gif"), 1);
}

TEST_F(TypeLists, GetProgAddsTheEntryOfThisSystem) {
    store_protocol_program(&telnet_programs, "other %", 3);
    // The only entry is for system 3, so get_prog() adds an empty one for the running system and
    // returns its text buffer.
    char *buffer = get_prog(&telnet_programs);
    EXPECT_STREQ(buffer, "");
    // This writes straight into the entry, as an input field editing it would; the next call has
    // to find that same entry instead of adding another.
    std::strcpy(buffer, "telnet %");
    EXPECT_EQ(get_prog(&telnet_programs), buffer);
    store_protocol_program(&telnet_programs, "xterm -e telnet %", 10);
    // Storing for system 10 overwrites the text in place, so the pointer fetched earlier shows the
    // new program.
    EXPECT_STREQ(buffer, "xterm -e telnet %");
    int n = 0;
    for (program_entry *p = telnet_programs.next; p != &telnet_programs; p = p->next) ++n;
    // One entry for system 3 and one for 10; neither the repeated get_prog() nor the second store
    // added a third.
    EXPECT_EQ(n, 2);
}

// The shell commands: each value must reach the program as exactly one argument, whatever it holds.
struct ShellCommands : ::testing::Test, test::recording_program {
    // A fatal failure here keeps the test body from running without its script.
    void SetUp() override { ASSERT_TRUE(create("\\n")); }
    void TearDown() override { remove(); }
    // The arguments the recording program received when the command ran through sh.
    std::string run(const char *command) {
        // Drops what an earlier command recorded, so the result holds this command's arguments
        // alone.
        clear();
        int status = run_shell_command(command);
        EXPECT_EQ(status, 0) << command;
        return recorded();
    }
};

TEST_F(ShellCommands, HostileValuesArriveAsOneArgumentEach) {
    // Each value holds something sh would treat specially if it were not quoted: quotes,
    // substitutions, separators, a wildcard, or a double blank that word splitting would shrink.
    // The lone "%" checks that an inserted value is not itself taken for a placeholder.
    const char *hostile[] = {
        "it's",
        "a\"b",
        "$(touch PWNED)",
        "`touch PWNED`",
        "x;touch PWNED",
        "a b  c",
        "\\n\\'",
        "$HOME",
        "*",
        "a|b&c>d",
        "'",
        "%",
    };
    // The placeholder stands bare, inside either kind of quotes, and joined to other text, because
    // each position needs different quoting to keep the value in one argument.
    const std::string programs[] = {"%", "-x %", "'%'", "\"%\"", "--opt='%' tail", "pre\"%\"post"};
    for (const std::string &form : programs) {
        for (const char *value : hostile) {
            std::string program = script + " " + form;
            const char *values[] = {value};
            char *command = substitute_program_values(program.c_str(), values, 1);
            ASSERT_NE(command, nullptr);
            std::string got = run(command);
            // What the program text meant, with the value put in literally: quote_for_shell writes '"'
            // as %22 outside quotes, so only that form changes double quotes.
            std::string v = value;
            // In the bare forms a"b is expected as a%22b; in the quoted forms it must arrive
            // unchanged.
            if (form == "%" || form == "-x %")
                for (std::size_t at; (at = v.find('"')) != std::string::npos;) v.replace(at, 1, "%22");
            // The script writes every argument in brackets on its own line. For --opt='%' tail and
            // the value it's, that is [--opt=it's] and then [tail], so a split value would show as
            // an extra line.
            std::string want;
            if (form == "%") want = "[" + v + "]\n";
            if (form == "-x %") want = "[-x]\n[" + v + "]\n";
            if (form == "'%'" || form == "\"%\"") want = "[" + v + "]\n";
            if (form == "--opt='%' tail") want = "[--opt=" + v + "]\n[tail]\n";
            if (form == "pre\"%\"post") want = "[pre" + v + "post]\n";
            EXPECT_EQ(got, want) << form << " with " << value << ": " << command;
            mem_free(command);
        }
    }
    // A value that ran as a command would have left this file, either beside the script or in the
    // current directory.
    EXPECT_NE(access((dir + "/PWNED").c_str(), F_OK), 0);
    EXPECT_NE(access("PWNED", F_OK), 0);
}

// A bare % turns two values into two arguments, while a quoted one joins them with a blank into a
// single argument. Without a placeholder the values are dropped.
TEST_F(ShellCommands, SeveralValuesAndRefusedOptions) {
    const char *two[] = {"host", "23"};
    const struct {
        const char *form; // after the script's path
        int count;        // of the two values
        const char *want;
    } cases[] = {
        {"%", 2, "[host]\n[23]\n"},
        {"'%'", 2, "[host 23]\n"},
        {"fixed", 2, "[fixed]\n"}, // no '%': the program alone
        {"\\%", 1, "[%]\n"},       // a backslash before '%' makes it a plain '%'
    };
    for (const auto &c : cases) {
        std::string program = script + " " + c.form;
        char *command = substitute_program_values(program.c_str(), two, c.count);
        ASSERT_NE(command, nullptr) << c.form;
        EXPECT_EQ(run(command), c.want) << c.form;
        mem_free(command);
    }
    std::string program = script + " %";
    // Quoting cannot stop a program from reading a leading '-' as an option, so such a value
    // refuses the whole command, even after a good first value and even for "-" alone. The result
    // is null, so nothing has to be freed.
    for (const char *option : {"-oProxyCommand=touch PWNED", "--help", "-"}) {
        const char *values[] = {"fine", option};
        EXPECT_EQ(substitute_program_values(program.c_str(), values, 2), nullptr) << option;
    }
}

} // namespace
} // namespace norvo
