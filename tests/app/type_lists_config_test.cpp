// The configuration lines of the lists the list editor edits (associations, extension rules, protocol
// programs, block patterns): read into the records, written back byte for byte, and written with the
// changes an editing session made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config_test_support.h"
#include "core/codepages.h"
#include "app/config.h"
#include "core/memory.h"
#include "app/options.h"
#include "dialogs/list_editor.h"
#include "net/block_list.h"
#include "net/programs.h"

namespace norvo {
namespace {

using test::reset_all_options;

bool is_list_line(const std::string &line) {
    for (const char *name :
         {"association ", "extension ", "mailto ", "telnet ", "tn3270 ", "mms ", "magnet ", "imageblock "})
        if (line.rfind(name, 0) == 0) return true;
    return false;
}

// The list lines of the written main file, each with its CR LF.
std::string written_list_lines() {
    char *text = build_config_text(main_options);
    std::string all = text, lines;
    mem_free(text);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        if (is_list_line(line)) lines += line + "\r\n";
        at = end + 2;
    }
    return lines;
}

void read_lines(const std::string &text) {
    char *copy = mem_strdup(text.c_str());
    ::testing::internal::CaptureStderr();
    apply_config_text("test.cfg", copy);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    mem_free(copy);
}

struct TypeListLines : ::testing::Test {
    void SetUp() override {
        reset_all_options();
        init_utf8_codepage_index();
        init_block_list();
    }
    void TearDown() override { reset_all_options(); }
};

// Every kind of line, in the order of the option table and in the writers' own form.
const std::string every_kind =
    "association \"PDF viewer\" \"application/pdf,application/x-pdf\" \"xpdf '%'\" 53 10\r\n"
    "association \"Old\" \"text/x-old\" \"old %\" 87 3\r\n"
    "association \"Blocking\" \"audio/*\" \"play \\\"%\\\"\" 19 10\r\n"
    "extension \"tar.gz,tgz\" \"application/x-tar\"\r\n"
    "extension \"md\" \"text/markdown\"\r\n"
    "mailto \"mutt %\" 10\r\n"
    "mailto \"elm %\" 3\r\n"
    "telnet \"xterm -e telnet %\" 10\r\n"
    "tn3270 \"x3270 %\" 10\r\n"
    "mms \"mplayer %\" 10\r\n"
    "magnet \"transmission-remote -a %\" 10\r\n"
    "imageblock \"*/ads/*\"\r\n"
    "imageblock \"*.gif\"\r\n"
    "imageblock \"*.gif\"\r\n";

TEST_F(TypeListLines, EveryKindRoundTripsByteForByte) {
    read_lines(every_kind);
    EXPECT_EQ(written_list_lines(), every_kind);
    // Read again over the same lists (as a second file would be): nothing doubles but the block
    // patterns, which have no duplicate check.
    reset_all_options();
    init_block_list();
    read_lines(every_kind);
    read_lines(every_kind);
    std::string twice = written_list_lines();
    EXPECT_EQ(twice.find("imageblock"), every_kind.find("imageblock"));
    EXPECT_EQ(twice.substr(0, every_kind.find("imageblock")),
              every_kind.substr(0, every_kind.find("imageblock")));
}

TEST_F(TypeListLines, OlderFlagLayoutsAreWrittenInTheNewOne) {
    const struct {
        int flags_in, flags_out;
    } cases[] = {
        {0, 16},    // neither 8 nor 16: block terminal 1
        {2, 10},    // run in X-Window only: block terminal 0
        {3, 19},    // both: block terminal from bit 1
        {127, 119}, // all six set
        {8, 8},     // all clear
    };
    for (const auto &c : cases) {
        reset_all_options();
        read_lines("association a t/a p " + std::to_string(c.flags_in) + " 10\n");
        EXPECT_EQ(written_list_lines(),
                  "association \"a\" \"t/a\" \"p\" " + std::to_string(c.flags_out) + " 10\r\n")
            << c.flags_in;
    }
}

// What the editor changes is what is written: an association added at the cursor, a block pattern
// edited through the edit flow, an extension rule deleted.
TEST_F(TypeListLines, ChangesMadeInTheEditorAreWritten) {
    read_lines(every_kind);
    dialog_state no_window{};

    list_editor_spec &assoc = assoc_list_spec;
    assoc.dialog = &no_window;
    assoc.cursor = assoc.first_shown = assoc.head;
    list_item *added = assoc_list_new(nullptr);
    auto *a = reinterpret_cast<association_entry *>(added);
    mem_free(a->label);
    a->label = mem_strdup("New");
    mem_free(a->content_types);
    a->content_types = mem_strdup("image/png");
    mem_free(a->program);
    a->program = mem_strdup("view %");
    a->accepts_http = 1;
    insert_list_item(&assoc, assoc.cursor, added);
    EXPECT_EQ(assoc.modified, 1);

    list_editor_spec &block = block_list_spec;
    block.dialog = &no_window;
    block.cursor = block.head->next; // the newest pattern, "*.gif"
    list_item *copy = block_list_new(nullptr);
    block_list_copy(block.cursor, copy);
    mem_free(reinterpret_cast<block_entry *>(copy)->pattern);
    reinterpret_cast<block_entry *>(copy)->pattern = mem_strdup("*.png");
    block_list_copy(copy, block.cursor);
    block_list_delete(copy);

    list_editor_spec &ext = ext_list_spec;
    ext.dialog = &no_window;
    ext.cursor = ext.first_shown = ext.head->next; // "md": read last, so first in the list
    delete_list_subtree(&ext, ext.cursor);

    for (list_editor_spec *spec : {&assoc, &block, &ext}) {
        spec->dialog = nullptr;
        spec->modified = 0;
        reinit_list_window(spec);
    }
    std::string want = every_kind;
    // Lines are written from the last record to the first: the new association, first in its list,
    // is the last association line; its flags are the new record's 1, 2, 4 and 16, with 32 set here.
    want.insert(want.find("extension "), "association \"New\" \"image/png\" \"view %\" 55 10\r\n");
    want.erase(want.find("extension \"md\" \"text/markdown\"\r\n"),
               std::strlen("extension \"md\" \"text/markdown\"\r\n"));
    // The written block lines run from the oldest entry to the newest: the edited one is the last.
    want.replace(want.rfind("imageblock \"*.gif\""), std::strlen("imageblock \"*.gif\""),
                 "imageblock \"*.png\"");
    EXPECT_EQ(written_list_lines(), want);
}

} // namespace
} // namespace norvo
