// The block list in the list editor on a terminal: patterns added there are matched by the next
// fetch's check, and a pattern deleted while its edit dialog is open is not written into afterwards.
#include <gtest/gtest.h>

#include <string>

#include "core/codepages.h"
#include "dialogs/dialog_fixture.h"
#include "net/block_list.h"

namespace norvo {
namespace {

struct BlockListEditor : testing::DialogFixture {
    void SetUp() override {
        DialogFixture::SetUp();
        init_utf8_codepage_index();
        init_block_list();
    }
    void TearDown() override {
        close_all_terminals();
        free_block_list();
        DialogFixture::TearDown();
    }
};

TEST_F(BlockListEditor, AddedPatternBlocksTheNextFetch) {
    EXPECT_EQ(url_is_blocked("http://ads.example/x.gif"), 0);
    open_block_manager(t.term, nullptr);
    EXPECT_EQ(top_title(), "Image blocking manager");
    type("a");
    EXPECT_EQ(top_title(), "Add Image URL to block");
    type("http://ads.example/*");
    key(key_enter);
    EXPECT_EQ(top_title(), "Image blocking manager");
    EXPECT_EQ(url_is_blocked("http://ads.example/x.gif"), 1);
    EXPECT_EQ(block_list_spec.modified, 1);
    // While the window is open, other additions wait.
    add_block_pattern(nullptr, "*.png");
    EXPECT_EQ(url_is_blocked("http://h/a.png"), 0);
    key(key_escape);
    EXPECT_EQ(block_list_spec.open, 0);
    add_block_pattern(nullptr, "*.png");
    EXPECT_EQ(url_is_blocked("http://h/a.png"), 1);
}

TEST_F(BlockListEditor, PatternDeletedUnderItsEditDialogIsNotWrittenInto) {
    add_block_pattern(nullptr, "*.gif");
    add_block_pattern(nullptr, "*.jpg");
    open_block_manager(t.term, nullptr);
    key(key_down); // *.jpg
    type("e");
    EXPECT_EQ(top_title(), "Edit Image URL");
    // Something else deletes the pattern while the dialog edits its copy.
    delete_list_subtree(&block_list_spec, reinterpret_cast<list_item *>(block_list.next));
    EXPECT_STREQ(block_list.next->pattern, "*.gif");
    type("x");
    key(key_enter);
    EXPECT_EQ(top_title(), "Image blocking manager");
    EXPECT_STREQ(block_list.next->pattern, "*.gif");
    EXPECT_EQ(block_list.next->next, &block_list);
    EXPECT_EQ(block_list_spec.tickets, nullptr);
    // Cancelling an edit leaves the pattern as it was.
    type("e");
    type("zzz");
    key(key_escape);
    EXPECT_STREQ(block_list.next->pattern, "*.gif");
}

} // namespace
} // namespace norvo
