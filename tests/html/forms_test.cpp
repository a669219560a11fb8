// Form controls, frames, LINK and the image-map menu at the parser level: frameset sizes, the
// prefetch limits, the option menu tree and the image map's repeated targets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/options.h"
#include "dialogs/message_box.h"
#include "html/elements_form.h"
#include "html/frames_head.h"
#include "html/html_harness.h"
#include "html/image_map.h"

namespace {

using namespace norvo;
using norvo_test::html_harness;

std::vector<int> frame_sizes(const char *text, int total, int unit) {
    int *sizes, count;
    parse_frame_sizes(text, total, unit, &sizes, &count);
    std::vector<int> out(sizes, sizes + count);
    mem_free(sizes);
    return out;
}

TEST(FrameSizes, SharesWeightsScalesAndClamps) {
    const struct {
        const char *text;
        int total, unit;
        std::vector<int> want;
    } cases[] = {
        // 3 cells needed, 77 spare shared 1:2 (25 and 51), the cell left over to the first.
        {"*,2*", 80, 10, {27, 52}},
        // 40 + 40 + 1 separator is one too many: both scaled by 79/80, the missing cell back to the first.
        {"50%,50%", 80, 10, {40, 39}},
        // 100 pixels of 16 are (100 + 7) / 16 = 6 lines.
        {"100,*", 25, 16, {6, 18}},
        {"0,*", 80, 10, {1, 78}},
        // 3 + 2 cells and a separator scaled by 79/5 to 47 and 31; the cell then missing to the first.
        {"30,20", 80, 10, {48, 31}},
        // A huge weight is one weight; a negative size has no digits and becomes one cell.
        {"8000*", 80, 10, {80}},
        {"-5,*", 80, 10, {1, 78}},
        {"99999999999999%", 80, 10, {80}},
        // A total that is no room at all is one cell.
        {"*", -7, 10, {1}},
        // Two items and a separator do not fit one cell: both shrink to nothing, no item to take from.
        {"*,*", 0, 10, {0, 0}},
    };
    for (const auto &c : cases) EXPECT_EQ(frame_sizes(c.text, c.total, c.unit), c.want) << c.text;
}

TEST(FrameSizes, ThousandsOfItemsAreCutToTheLimit) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += i ? ",1" : "1";
    const std::vector<int> sizes = frame_sizes(many.c_str(), 80, 10);
    ASSERT_EQ(static_cast<int>(sizes.size()), frame_size_item_limit);
    for (int s : sizes) EXPECT_GE(s, 0);
}

std::vector<std::string> prefetches;
void record_prefetch(const char *url, const char *referer) {
    prefetches.push_back(std::string(url) + " from " + referer);
}

struct PrefetchTest : ::testing::Test {
    void SetUp() override {
        prefetches.clear();
        forget_prefetches();
        set_prefetch_hook_for_tests(record_prefetch);
    }
    void TearDown() override {
        set_prefetch_hook_for_tests(nullptr);
        forget_prefetches();
        dump_mode = 0;
    }
};

TEST_F(PrefetchTest, OnlyWebUrlsOnceEachAndAHandfulPerDocument) {
    html_harness h;
    const std::string page = "<link rel=prefetch href=a.html><link rel=PRELOAD href=a.html>"
                             "<link rel=prefetch href=ftp://h/x><link rel=prefetch href=file:///etc/passwd>"
                             "<link rel=prerender href=https://o/b><link rel=prefetch href=c>"
                             "<link rel=prefetch href=d><link rel=prefetch href=e>";
    EXPECT_EQ(h.parse(page), "");
    const std::vector<std::string> want = {
        "http://host/dir/a.html from http://host/dir/page.html",
        "https://o/b from http://host/dir/page.html",
        "http://host/dir/c from http://host/dir/page.html",
        "http://host/dir/d from http://host/dir/page.html",
    };
    EXPECT_EQ(prefetches, want);
    // Formatting the same document again asks for nothing more.
    h.parse(page);
    EXPECT_EQ(prefetches, want);
    // A dump never prefetches.
    forget_prefetches();
    prefetches.clear();
    dump_mode = 1;
    h.parse(page);
    EXPECT_TRUE(prefetches.empty());
}

TEST(FormControls, ItemsAndTheirDefaults) {
    html_harness h;
    h.parse("<input type=checkbox name=c><input type=submit><input type=reset value=R>"
            "<input type=hidden name=h value=v><input type=file name=f value=x><input name=t value=&lt;>"
            "<button name=b>Go</button><button type=bogus>no</button>");
    const std::vector<std::string> want = {"5 c=on", "8 =Submit", "10 =R",     "11 h=v",
                                           "3 f=",   "1 t=<",     "8 b=Submit"};
    EXPECT_EQ(h.recorder.items, want);
}

TEST(FormControls, SelectMenuTreeAndLabels) {
    html_harness h;
    // Written (code 3 answers 1) so that the form is looked for too.
    h.parse("<select name=s><option>a<optgroup label=G><option label=L value=2>x<option selected> b "
            "</optgroup><option disabled>gone<option>&amp;</select>");
    // The preselected option's value is its text, trimmed.
    ASSERT_EQ(h.recorder.items, std::vector<std::string>({"7 s=b"}));
}

TEST(ImageMap, RepeatedTargetsGiveOneRowAndTheNamedMapIsFound) {
    std::string page = "<map name=a><area href=x alt=X></map><MAP NAME=b>";
    for (int i = 0; i < 3000; ++i)
        page += "<area href=" + std::to_string(i % 100) + ".html alt=r" + std::to_string(i) + ">";
    page += "<area href=0.html target=t alt=T><area onclick=f()><area onclick=f()><area></map>";
    menu_entry *rows;
    pointer_list *pointers;
    const map_codepage_settings pages{.assumed_page = 1, .hard_assume = 0, .output_page = 1};
    ASSERT_EQ(image_map_menu(nullptr, page.data(), page.data() + page.size(), "B", &rows, &pointers,
                             "http://h/p.html", "", pages),
              0);
    int n = 0;
    while (rows[n].text) ++n;
    ASSERT_EQ(n, 102);
    EXPECT_STREQ(rows[0].text, "r0");
    EXPECT_STREQ(rows[99].text, "r99");
    EXPECT_STREQ(rows[100].text, "T");
    EXPECT_STREQ(rows[101].text, "f()");
    EXPECT_STREQ(static_cast<map_area *>(rows[5].item_data)->url, "http://h/5.html");
    free_pointer_list(pointers);

    const std::string unclosed = "<map name=a><area href=x alt=X>";
    EXPECT_EQ(image_map_menu(nullptr, unclosed.data(), unclosed.data() + unclosed.size(), nullptr, &rows,
                             &pointers, "http://h/", "", pages),
              -1);
    EXPECT_EQ(image_map_menu(nullptr, page.data(), page.data() + page.size(), "c", &rows, &pointers,
                             "http://h/", "", pages),
              -1);
}

TEST(ImageMap, StringsDiffer) {
    EXPECT_EQ(strings_differ(nullptr, nullptr), 0);
    EXPECT_EQ(strings_differ("a", "a"), 0);
    EXPECT_NE(strings_differ("a", nullptr), 0);
    EXPECT_NE(strings_differ(nullptr, ""), 0);
    EXPECT_NE(strings_differ("a", "b"), 0);
}

} // namespace

namespace {

std::vector<std::string> labels_of(const menu_entry *rows, int count) {
    std::vector<char *> labels(static_cast<std::size_t>(count), nullptr);
    fill_option_labels(rows, "", labels.data());
    std::vector<std::string> out;
    for (char *l : labels) {
        out.emplace_back(l ? l : "(none)");
        if (l) mem_free(l);
    }
    return out;
}

TEST(OptionMenu, RowsSubMenusAndLabelPrefixes) {
    add_select_menu_row("a", 0, 1);
    add_select_menu_row("  G  roup ", -1, 0);
    add_select_menu_row("x", 1, 0);
    add_select_menu_row("y", 2, 1);
    add_select_menu_row(nullptr, 0, 0);
    add_select_menu_row("\1ind", 3, 0);
    add_select_menu_row("", 4, 1);
    menu_entry *rows = take_select_menu();
    ASSERT_STREQ(rows[0].text, "a");
    EXPECT_EQ(rows[0].function, choose_select_option);
    EXPECT_EQ(rows[0].hotkey_text[0], 0);
    EXPECT_EQ(rows[0].hotkey_text[1], 1);
    ASSERT_STREQ(rows[1].text, "G roup");
    EXPECT_STREQ(rows[1].right_text, ">");
    EXPECT_EQ(rows[1].function, open_select_menu);
    const auto *sub = static_cast<const menu_entry *>(rows[1].item_data);
    EXPECT_STREQ(sub[0].text, "x");
    EXPECT_EQ(sub[0].hotkey_text[1], 0);
    EXPECT_STREQ(sub[1].text, "y");
    EXPECT_EQ(sub[2].text, nullptr);
    // A leading no-break byte comes back as a space; an empty label is one space.
    EXPECT_STREQ(rows[2].text, " ind");
    EXPECT_STREQ(rows[3].text, " ");
    EXPECT_EQ(rows[4].text, nullptr);
    // Labels from the "label" attribute carry the group's name; labels from content do not.
    EXPECT_EQ(labels_of(rows, 5), std::vector<std::string>({"a", "G roup x", "y", " ind", " "}));
    EXPECT_EQ(menu_has_selected_item(rows, 2), 1);
    EXPECT_EQ(menu_has_selected_item(sub, 2), 1);
    EXPECT_EQ(menu_has_selected_item(sub, 0), 0);
    EXPECT_EQ(menu_has_selected_item(rows, 9), 0);
    free_select_menu(rows);
}

TEST(OptionMenu, ParentFollowsAGrowingSubMenu) {
    add_select_menu_row("g", -1, 0);
    for (int i = 0; i < 300; ++i) add_select_menu_row(std::to_string(i).c_str(), i, 1);
    add_select_menu_row(nullptr, 0, 0);
    menu_entry *rows = take_select_menu();
    const auto *sub = static_cast<const menu_entry *>(rows[0].item_data);
    EXPECT_STREQ(sub[299].text, "299");
    EXPECT_EQ(sub[300].text, nullptr);
    free_select_menu(rows);
}

} // namespace

namespace {

TEST(FormControls, ReadersOfWholeElements) {
    html_harness h;
    h.options.view_height = 25;
    // rows 0 and cols 3 fall back to 7 rows of 40 + 1 cells; the leading line ends are not text.
    std::string rows;
    for (int i = 0; i < 7; ++i) rows += (i ? "\n" : "") + std::string(41, '_');
    EXPECT_EQ(h.parse("<textarea rows=0 cols=3>\r\n\r\nx</textarea>"), "{3}{11}" + rows + "\n{1}");
    EXPECT_EQ(h.recorder.items, std::vector<std::string>({"4 =x"}));
    // More rows than the document is high: the document height.
    h.options.view_height = 2;
    EXPECT_EQ(h.parse("<textarea rows=9 cols=6>t</textarea>"), "{3}{11}_______\n_______\n{1}");
    // Without an end tag the rest is consumed and nothing is made.
    EXPECT_EQ(h.parse("a<textarea>b<p>c"), "a\n");
    EXPECT_TRUE(h.recorder.items.empty());
    EXPECT_EQ(h.parse("a<select><option>x<p>y"), "a{2}{3}\n");
    EXPECT_TRUE(h.recorder.items.empty());
    // A field wider than the text is clipped to it.
    EXPECT_EQ(h.parse("<input size=200>"), "{3}" + std::string(80, '_') + " {1}\n");
    // A hidden field is sent even when styled away, and draws nothing.
    EXPECT_EQ(h.parse("<input type=hidden name=h value=v style=\"display:none\">"), "{3}{1}");
    EXPECT_EQ(h.recorder.items, std::vector<std::string>({"11 h=v"}));
}

TEST(FormControls, ButtonLabelOnlyWithoutContent) {
    html_harness h;
    h.parse("<button><img src=x></button>");
    EXPECT_EQ(h.recorder.items, std::vector<std::string>({"8 =Submit"}));
    EXPECT_EQ(h.recorder.trace.find("Submit"), std::string::npos);
    h.parse("<button type=reset> <!-- c --> <i></i></button>");
    EXPECT_NE(h.recorder.trace.find("Reset"), std::string::npos);
    // A button of another type is no control at all.
    EXPECT_EQ(h.parse("<button type=menu>m</button>"), "m\n");
    EXPECT_TRUE(h.recorder.items.empty());
}

} // namespace
