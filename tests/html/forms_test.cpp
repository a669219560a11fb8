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
