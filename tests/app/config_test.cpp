// Configuration files: the token reader and the quoting, every value reader and its messages, the
// line reader (names, comments, line ends, errors with their line numbers), the list lines, and the
// byte-exact round trip of both tables.
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "app/config.h"
#include "app/options.h"
#include "config_test_support.h"
#include "core/codepages.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/texts.h"
#include "data/language_tables.h"

namespace norvo {
namespace {

using test::reset_all_options;

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_all_options();
        init_utf8_codepage_index();
    }
    void TearDown() override { reset_all_options(); }
};

std::string token_of(const char *text, std::string *rest = nullptr) {
    const char *cursor = text;
    char *token = read_config_token(&cursor);
    if (rest) *rest = cursor;
    if (!token) return "<none>";
    std::string result = token;
    mem_free(token);
    return result;
}

TEST(ConfigToken, ReadsWordsQuotesAndEscapes) {
    const struct {
        const char *text, *token, *rest;
    } cases[] = {
        {"  abc def", "abc", " def"},   {"\tabc", "abc", ""},   {"\"a b\" c", "a b", " c"},
        {"a\"b c\"d e", "ab cd", " e"}, {"a\\\"b", "a\"b", ""}, {"\"x\\\\y\"", "x\\y", ""},
        {"\\ lead", " lead", ""},       {"\"\"", "", ""},       {"\"unclosed quote", "unclosed quote", ""},
        {"trailing\\", "trailing", ""}, {"   ", "<none>", ""},  {"", "<none>", ""},
    };
    for (const auto &c : cases) {
        std::string rest;
        EXPECT_EQ(token_of(c.text, &rest), c.token) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(ConfigToken, QuotedValueReadsBackUnchanged) {
    const char *values[] = {"", "plain", "a b", "quote\" and \\ backslash", "\\\\\"\"", "tab\there"};
    for (const char *value : values) {
        char *text = str_new();
        int length = 0;
        append_quoted_value(&text, &length, value);
        EXPECT_EQ(token_of(text), value) << text;
        mem_free(text);
    }
    char *text = str_new();
    int length = 0;
    append_quoted_value(&text, &length, "a\"b\\c");
    EXPECT_STREQ(text, "\"a\\\"b\\\\c\"");
    mem_free(text);
}

TEST(ConfigToken, SmallDecimalsAreStrict) {
    const struct {
        const char *text;
        int limit, want;
    } cases[] = {{"0", 256, 0},   {"255", 256, 255}, {"256", 256, -1}, {"+1", 256, -1},
                 {"1k", 256, -1}, {"", 256, -1},     {"12 ", 256, -1}, {"007", 128, 7}};
    for (const auto &c : cases) EXPECT_EQ(parse_small_decimal(c.text, c.limit), c.want) << c.text;
}

const char *read_with(option_reader reader, int min, int max, void *variable, const char *text) {
    option_entry row = {1, nullptr, reader, nullptr, min, max, variable, "x", nullptr};
    return reader(&row, text);
}

std::string message_text(const char *message) {
    return message ? message : "<ok>";
}

TEST_F(ConfigTest, IntReaderTakesSuffixesAndChecksBounds) {
    const struct {
        const char *text;
        int min, max;
        const char *message;
        int want;
    } cases[] = {
        {"100", 10, 512, "<ok>", 100},
        {"0x40", 10, 512, "<ok>", 64},
        {"4M", 0, INT_MAX, "<ok>", 4194304},
        {"4k", 0, INT_MAX, "<ok>", 4096},
        {"5", 10, 512, "Out of range", -7},
        {"513", 10, 512, "Out of range", -7},
        {"12a", 0, 512, "Number expected", -7},
        {"", 0, 512, "Missing argument", -7},
        {"\"\"", 0, 512, "<ok>", 0},
        {"\"7\" ignored", 0, 512, "<ok>", 7},
        {"99999999999", 0, 999, "Out of range", -7},
    };
    for (const auto &c : cases) {
        int value = -7;
        EXPECT_EQ(message_text(read_with(read_int_option, c.min, c.max, &value, c.text)), c.message)
            << c.text;
        EXPECT_EQ(value, c.want) << c.text;
    }
}

TEST_F(ConfigTest, DoubleReaderBoundsAreInHundredths) {
    const struct {
        const char *text;
        int min, max;
        const char *message;
        double want;
    } cases[] = {
        {"2.5", 1, 10000, "<ok>", 2.5},           {"1e1", 1, 10000, "<ok>", 10},
        {"0.001", 1, 10000, "Out of range", -1},  {"101", 1, 10000, "Out of range", -1},
        {"-1", 0, 10000, "Out of range", -1},     {"1e999", 0, 10000, "Out of range", -1},
        {"abc", 1, 10000, "Number expected", -1}, {"1.2.3", 1, 10000, "Number expected", -1},
        {"", 1, 10000, "Missing argument", -1},
    };
    for (const auto &c : cases) {
        double value = -1;
        EXPECT_EQ(message_text(read_with(read_double_option, c.min, c.max, &value, c.text)), c.message)
            << c.text;
        EXPECT_DOUBLE_EQ(value, c.want) << c.text;
    }
    double value = -1;
    std::string long_number(1000, '1');
    EXPECT_EQ(message_text(read_with(read_double_option, 0, 10000, &value, long_number.c_str())),
              "Number is too long");
}

TEST_F(ConfigTest, StringReadersKeepOnlyValuesThatFit) {
    char buffer[8] = "old";
    EXPECT_EQ(message_text(read_with(read_string_option, 0, 8, buffer, "\"a b\\\\c\"")), "<ok>");
    EXPECT_STREQ(buffer, "a b\\c");
    EXPECT_EQ(message_text(read_with(read_string_option, 0, 8, buffer, "12345678")), "String too long");
    EXPECT_STREQ(buffer, "a b\\c");
    EXPECT_EQ(message_text(read_with(read_string_option, 0, 8, buffer, "")), "<ok>");
    EXPECT_STREQ(buffer, "");

    char address[ipv4_text_size] = "10.0.0.1";
    EXPECT_EQ(message_text(read_with(read_ipv4_option, 0, ipv4_text_size, address, "1.2.3.256")),
              "Invalid IP address");
    EXPECT_STREQ(address, "10.0.0.1") << "a refused address must not replace the previous one";
    EXPECT_EQ(message_text(read_with(read_ipv4_option, 0, ipv4_text_size, address, "127.0.0.1")), "<ok>");
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(message_text(read_with(read_ipv4_option, 0, ipv4_text_size, address, "")), "<ok>");
    EXPECT_STREQ(address, "");
    EXPECT_EQ(message_text(read_with(read_ipv4_option, 0, ipv4_text_size, address, "1234567890123456")),
              "String too long");
}

TEST_F(ConfigTest, CodepageAndLanguageReaders) {
    int page = -1;
    EXPECT_EQ(message_text(read_with(read_codepage_option, 0, 0, &page, "iso-8859-2")), "<ok>");
    EXPECT_EQ(page, 2);
    EXPECT_EQ(message_text(read_with(read_codepage_option, 1, 0, &page, "utf-8")), "UTF-8 can't be here");
    EXPECT_EQ(page, 2);
    EXPECT_EQ(message_text(read_with(read_codepage_option, 0, 0, &page, "utf-8")), "<ok>");
    EXPECT_EQ(page, utf8_codepage);
    EXPECT_EQ(message_text(read_with(read_codepage_option, 0, 0, &page, "klingon")), "Unknown codepage");
    EXPECT_EQ(message_text(read_with(read_codepage_option, 0, 0, &page, "")), "Missing argument");

    for (const char *name : {"English", "ENGLISH", "\"english\""}) {
        language_option = -1;
        EXPECT_EQ(message_text(read_with(read_language_option, 0, 0, &language_option, name)), "<ok>")
            << name;
        EXPECT_EQ(language_option, english_language) << name;
    }
    EXPECT_EQ(message_text(read_with(read_language_option, 0, 0, &language_option, "default")), "<ok>");
    EXPECT_EQ(language_option, -1);
    EXPECT_EQ(message_text(read_with(read_language_option, 0, 0, &language_option, "Klingon")),
              "Unknown language");
    EXPECT_EQ(message_text(read_with(read_language_option, 0, 0, &language_option, "")), "Missing argument");
}

// Applies a text as a file and answers what went to standard error.
std::string apply_text(const std::string &text, const char *path = "test.cfg") {
    char *copy = mem_strdup(text.c_str());
    testing::internal::CaptureStderr();
    apply_config_text(path, copy);
    mem_free(copy);
    return testing::internal::GetCapturedStderr();
}

TEST_F(ConfigTest, LinesWithoutErrorsSetValuesQuietly) {
    std::string text = "# comment line\r\n"
                       "   \t\r\n"
                       "  # indented comment\n"
                       "max_connections 5\r\n"
                       "MAX_CONNECTIONS_TO_HOST   7\n\r"
                       "download_dir \"a b\\\\c\"\n"
                       "http_bugs.bug_302_redirect anything at all\n"
                       "-append_text_to_dns_lookups .exit\n"
                       "html_margin 0x9\n"
                       "assume_codepage latin2\n";
    EXPECT_EQ(apply_text(text), "");
    EXPECT_EQ(max_connections, 5);
    EXPECT_EQ(max_connections_to_host, 7);
    EXPECT_STREQ(download_dir, "a b\\c");
    EXPECT_STREQ(append_text_to_dns_lookups, ".exit");
    EXPECT_EQ(html_options.html_margin, 9);
    EXPECT_EQ(html_options.html_assume_codepage, 2);
}

// One file with every kind of error, so that its one-second pause is paid once. Line ends of every
// kind count: CR LF and LF CR are one, CR CR and LF LF are two.
TEST_F(ConfigTest, ErrorsNameTheFileAndLineAndReadingGoesOn) {
    std::string text = "max_connections 200\r\n"        // 1
                       "frobnicate 1\r\n"               // 2
                       "\r\r"                           // 3, 4
                       "retries 1x\n\n"                 // 5, 6
                       "download_dir\n"                 // 7: a name alone takes no value from the next line
                       "retries 9\n\r"                  // 8
                       "imageblock\n"                   // 9
                       "terminal xterm 9 0 0 default\n" // 10
                       "max_connections 4";             // 11
    EXPECT_EQ(apply_text(text, "/x/norvo.cfg"),
              "Error parsing config file /x/norvo.cfg, line 1: Out of range\n"
              "Unknown option in config file /x/norvo.cfg, line 2\n"
              "Error parsing config file /x/norvo.cfg, line 5: Number expected\n"
              "Error parsing config file /x/norvo.cfg, line 9: Error reading image "
              "block specification\n"
              "Error parsing config file /x/norvo.cfg, line 10: Error reading "
              "terminal specification\n"
              "\a");
    EXPECT_EQ(max_connections, 4);
    EXPECT_EQ(retries, 9);
    EXPECT_STREQ(download_dir, "");
}

TEST_F(ConfigTest, ListLinesFillTheirLists) {
    EXPECT_EQ(apply_text("terminal \"xterm\" 3 3 7 iso-8859-2 1 2 3 4\n"
                         "terminal2 linux 1 0 1 0 default\n"
                         "association \"Viewer\" \"image/png,image/gif\" \"view %\" 21 10\n"
                         "association Old text/x \"old %\" 3 10\n"
                         "extension \"tar.gz,tgz\" \"application/x-gzip\"\n"
                         "mailto \"mutt %\" 10\n"
                         "mailto \"pine %\" 10\n"
                         "telnet \"telnet %\" 7\n"
                         "imageblock \"http://ads.example/*\"\n"
                         "video_driver fb \"param\" \"1024x768\" default 1\n"),
              "");
    terminal_profile *xterm = find_or_add_terminal_profile("XTERM");
    EXPECT_EQ(xterm->frame_mode, 3);
    EXPECT_EQ(xterm->use_11m, 1);
    EXPECT_EQ(xterm->braille, 1);
    EXPECT_EQ(xterm->colour, 1);
    EXPECT_EQ(xterm->restrict_frames, 1);
    EXPECT_EQ(xterm->block_cursor, 1);
    EXPECT_EQ(xterm->codepage, 2);
    EXPECT_EQ(xterm->left_margin, 1);
    EXPECT_EQ(xterm->bottom_margin, 4);
    terminal_profile *linux_profile = find_or_add_terminal_profile("linux");
    EXPECT_EQ(linux_profile->frame_mode, 1);
    EXPECT_EQ(linux_profile->use_11m, 0);
    EXPECT_EQ(linux_profile->restrict_frames, 1);
    EXPECT_EQ(linux_profile->colour, 0);
    EXPECT_EQ(linux_profile->codepage, -1);

    association_entry *old = association_list.next;
    ASSERT_NE(old, &association_list);
    EXPECT_STREQ(old->label, "Old");
    // Neither 8 nor 16: with run-in-X-Window set, blocking follows run-on-terminal.
    EXPECT_EQ(old->run_on_terminal, 1);
    EXPECT_EQ(old->run_in_xwindow, 1);
    EXPECT_EQ(old->block_terminal, 1);
    association_entry *viewer = old->next;
    EXPECT_STREQ(viewer->content_types, "image/png,image/gif");
    EXPECT_EQ(viewer->run_on_terminal, 1);
    EXPECT_EQ(viewer->ask_before_opening, 1);
    EXPECT_EQ(viewer->block_terminal, 1);
    EXPECT_EQ(viewer->system_id, 10);

    EXPECT_STREQ(extension_list.next->extensions, "tar.gz,tgz");
    // The same system id replaces the program.
    EXPECT_STREQ(mailto_programs.next->program, "pine %");
    EXPECT_EQ(mailto_programs.next->next, &mailto_programs);
    EXPECT_EQ(telnet_programs.next->system_id, 7);
    EXPECT_STREQ(block_list.next->pattern, "http://ads.example/*");
    driver_entry *fb = find_or_add_driver_entry("FB");
    EXPECT_STREQ(fb->mode, "1024x768");
    EXPECT_EQ(fb->flag, 1);
}

// Lines that name an element read before (by a file read earlier too) find it again: a terminal or
// driver name in any case updates the one entry, a repeated association or extension moves to the
// front instead of being added twice.
TEST_F(ConfigTest, RepeatedListElementsAreFoundAgainAcrossFiles) {
    EXPECT_EQ(apply_text("terminal vt100 1 0 0 default\n"
                         "association A text/a \"a %\" 3 10\n"
                         "association B text/b \"b %\" 3 10\n"
                         "extension a text/a\n"
                         "extension b text/b\n"
                         "video_driver fb \"\" one default\n"),
              "");
    EXPECT_EQ(apply_text("terminal VT100 2 0 0 default\n"
                         "association A text/a \"a %\" 3 10\n"
                         "association A text/a \"a %\" 3 11\n"
                         "extension a text/a\n"
                         "video_driver FB \"\" two default\n"),
              "");
    int profiles = 0;
    for (terminal_profile *p = terminal_profiles.next; p != &terminal_profiles; p = p->next) ++profiles;
    EXPECT_EQ(profiles, 1);
    EXPECT_EQ(find_or_add_terminal_profile("vt100")->frame_mode, 2);
    std::string order;
    for (association_entry *a = association_list.next; a != &association_list; a = a->next)
        order += std::string(a->label) + std::to_string(a->system_id) + " ";
    EXPECT_EQ(order, "A11 A10 B10 ");
    order.clear();
    for (extension_entry *e = extension_list.next; e != &extension_list; e = e->next)
        order += std::string(e->extensions) + " ";
    EXPECT_EQ(order, "a b ");
    EXPECT_EQ(driver_list.next->next, &driver_list);
    EXPECT_STREQ(driver_list.next->mode, "two");
}

TEST_F(ConfigTest, BadListLinesGiveTheirMessages) {
    const struct {
        const char *line, *message;
    } cases[] = {
        {"terminal t 2 1 1 default 1 2 3", "Error reading terminal specification"},
        {"terminal t 6 1 1 default", "Error reading terminal specification"},
        {"terminal t 2 1 1 klingon", "Error reading terminal specification"},
        {"terminal t 2 1 1 default 1 2 3 1000", "Error reading terminal specification"},
        {"terminal2 t 4 1 1 1 default", "Error reading terminal specification"},
        {"association a b c 128 10", "Error reading association specification"},
        {"association a b c 1 256", "Error reading association specification"},
        {"association a b c 1", "Error reading association specification"},
        {"extension onlyone", "Error reading extension specification"},
        {"mailto prog +10", "Error reading program specification"},
        {"magnet", "Error reading program specification"},
        {"imageblock", "Error reading image block specification"},
        {"video_driver d p m default 2", "Error reading driver mode specification"},
    };
    for (const auto &c : cases) {
        const option_entry *row = nullptr;
        std::string name(c.line, std::strcspn(c.line, " "));
        for (const option_entry *r = main_options; r->present; ++r)
            if (r->config_name && name == r->config_name) row = r;
        ASSERT_NE(row, nullptr) << c.line;
        const char *rest = c.line + name.size();
        while (*rest == ' ') ++rest;
        EXPECT_EQ(message_text(row->reader(row, rest)), c.message) << c.line;
    }
    // The fields before the refused margins stay in the profile.
    terminal_profile *t = find_or_add_terminal_profile("t");
    EXPECT_EQ(t->frame_mode, 2);
}

// Gives every variable a value other than its start value that its reader accepts back.
void set_every_variable() {
    int n = 0;
    for (const option_entry *const *table = option_tables; *table; ++table)
        for (const option_entry *row = *table; row->present; ++row, ++n) {
            if (!row->writer || !row->variable) continue;
            if (row->writer == write_int_option) {
                int *v = static_cast<int *>(row->variable);
                *v = *v == row->max ? row->min : row->max;
                if (row->max == INT_MAX) *v = 12345;
            } else if (row->writer == write_double_option) {
                *static_cast<double *>(row->variable) = row->max / 100.0 / 2 + 0.125;
            } else if (row->writer == write_string_option) {
                std::string value = std::string("v") + std::to_string(n) + " \"q\" \\ end";
                if (row->max == ipv4_text_size) value = "192.168.1." + std::to_string(n);
                copy_bounded(static_cast<char *>(row->variable), value.c_str(),
                             static_cast<std::size_t>(row->max));
            } else if (row->writer == write_codepage_option) {
                *static_cast<int *>(row->variable) = 2;
            } else if (row->writer == write_language_option) {
                *static_cast<int *>(row->variable) = english_language;
            }
        }
}

std::string text_of(const option_entry *table) {
    char *text = build_config_text(table);
    std::string result = text;
    mem_free(text);
    return result;
}

TEST_F(ConfigTest, EveryVariableOfBothTablesRoundTrips) {
    set_every_variable();
    memory_cache_size = 4194304;
    image_cache_size = 3072;
    EXPECT_EQ(apply_text("terminal \"vt100\" 1 2 5 default\n"
                         "terminal xterm 2 1 1 latin2 0 0 0 1\n"
                         "association \"A b\" \"t/x\" \"p \\\"%\\\"\" 101 10\n"
                         "association Z t/y z 6 3\n"
                         "extension \"e1\" \"t/1\"\n"
                         "extension \"e2\" \"t/2\"\n"
                         "mailto \"m %\" 10\n"
                         "tn3270 \"x3270 %\" 3\n"
                         "mms \"\" 10\n"
                         "imageblock \"*one*\"\n"
                         "imageblock \"*two*\"\n"
                         "video_driver fb \"p\" \"m\" latin2 1\n"
                         "video_driver empty \"\" \"\" default\n"),
              "");
    std::string main_text = text_of(main_options);
    std::string html_text = text_of(html_options_table);

    // Spot checks of the format itself.
    EXPECT_EQ(
        main_text.rfind("# This file is automatically generated by Norvo -- please do not edit.\r\n", 0), 0u);
    EXPECT_NE(main_text.find("\r\nmax_connections 99\r\n"), std::string::npos);
    EXPECT_NE(main_text.find("\r\nmemory_cache_size 4M\r\n"), std::string::npos);
    EXPECT_NE(main_text.find("\r\nimage_cache_size 3k\r\n"), std::string::npos);
    EXPECT_NE(main_text.find("\r\ndisplay_red_gamma 50.125000\r\n"), std::string::npos);
    EXPECT_NE(main_text.find("\r\nlanguage \"English\"\r\n"), std::string::npos);
    EXPECT_NE(main_text.find("\r\nbookmarks_codepage ISO-8859-2\r\n"), std::string::npos);
    EXPECT_NE(
        main_text.find("\r\nterminal \"vt100\" 1 2 5 default\r\nterminal \"xterm\" 2 1 1 ISO-8859-2 0 0 0 1"),
        std::string::npos);
    EXPECT_NE(main_text.find("\r\nassociation \"A b\" \"t/x\" \"p \\\"%\\\"\" 117 10\r\n"
                             "association \"Z\" \"t/y\" \"z\" 14 3\r\n"),
              std::string::npos);
    EXPECT_NE(main_text.find("\r\nimageblock \"*one*\"\r\nimageblock \"*two*\"\r\n"), std::string::npos);
    EXPECT_NE(main_text.find("\r\nvideo_driver \"fb\" \"p\" \"m\" ISO-8859-2 1\r\n"), std::string::npos);
    EXPECT_EQ(main_text.find("video_driver \"empty\""), std::string::npos);
    EXPECT_EQ(main_text.find("\r\nmms "), std::string::npos);
    EXPECT_EQ(main_text.find("dump_width"), std::string::npos);
    EXPECT_EQ(main_text.find("terminal2"), std::string::npos);
    EXPECT_EQ(main_text.find("\r\nclient_cert_key"), std::string::npos);
    EXPECT_EQ(main_text.find("\r\n-append_text"), std::string::npos);
    // The last writer's line, then one CR LF.
    EXPECT_EQ(main_text.substr(main_text.size() - 14), "ISO-8859-2 1\r\n");
    EXPECT_NE(main_text.substr(main_text.size() - 4), "\r\n\r\n");
    EXPECT_EQ(html_text,
              "# This file is automatically generated by Norvo -- please do not edit.\r\n"
              "html_assume_codepage ISO-8859-2\r\nhtml_hard_assume 1\r\nhtml_tables 0\r\n"
              "html_frames 0\r\nhtml_break_long_lines 1\r\nhtml_images 1\r\nhtml_image_names 1\r\n"
              "html_margin 9\r\nhtml_numbered_links 1\r\nhtml_table_order 1\r\nhtml_auto_refresh 1\r\n"
              "html_font_size 500\r\nhtml_display_images 0\r\nhtml_image_scale 999\r\n"
              "html_bare_image_autoscale 1\r\nhtml_target_in_new_window 1\r\nhtml_text_color 15\r\n"
              "html_link_color 15\r\nhtml_background_color 7\r\nhtml_ignore_document_color 1\r\n"
              "html_g_text_color 16777215\r\nhtml_g_link_color 16777215\r\n"
              "html_g_background_color 16777215\r\nhtml_g_ignore_document_color 1\r\n");

    // Read both back into fresh state: the same texts result.
    reset_all_options();
    EXPECT_EQ(apply_text(main_text), "");
    EXPECT_EQ(apply_text(html_text), "");
    EXPECT_EQ(text_of(main_options), main_text);
    EXPECT_EQ(text_of(html_options_table), html_text);
}

TEST_F(ConfigTest, LongTextsAreCutWhenWritten) {
    char *text = str_new();
    int length = 0;
    char value[6] = "abcde";
    option_entry row = {1, nullptr, read_string_option, write_string_option, 0, 4, value, "name", nullptr};
    write_string_option(&row, &text, &length);
    EXPECT_STREQ(text, "name \"abc\"");
    mem_free(text);
}

} // namespace
} // namespace norvo

namespace norvo {
namespace {

TEST_F(ConfigTest, ResetNetworkOptionsPutsBackTheBuiltInValues) {
    set_every_variable();
    only_proxies = 0;
    reset_network_options();
    const struct {
        const char *name;
        int want;
    } ints[] = {{"max_connections", 3},
                {"max_connections_to_host", 2},
                {"retries", 3},
                {"receive_timeout", 120},
                {"unrestartable_receive_timeout", 600},
                {"format_cache_size", 5},
                {"memory_cache_size", 4194304},
                {"image_cache_size", 1048576},
                {"font_cache_size", 2097152},
                {"http_bugs.aggressive_cache", 1},
                {"http_bugs.http10", 0},
                {"http_bugs.allow_blacklist", 1},
                {"http_bugs.no_accept_charset", 0},
                {"http_bugs.no_compression", 0},
                {"http_bugs.retry_internal_errors", 0},
                {"http_do_not_track", 0},
                {"http_referer", 4},
                {"ftp.use_eprt_epsv", 0},
                {"dither_letters", 1},
                {"dither_images", 1},
                {"html_tables", 1},
                {"html_frames", 1},
                {"html_auto_refresh", 0},
                {"html_display_images", 1}};
    for (const auto &c : ints) {
        const option_entry *row = nullptr;
        for (const option_entry *const *table = option_tables; *table && !row; ++table)
            for (const option_entry *r = *table; r->present; ++r)
                if (r->config_name && !std::strcmp(r->config_name, c.name)) row = r;
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(*static_cast<int *>(row->variable), c.want) << c.name;
    }
    EXPECT_DOUBLE_EQ(max_cookie_age, 0);
    EXPECT_STREQ(http_extra_header, "");
    EXPECT_EQ(timeout_when_trying_multiple_addresses, 999) << "not one of the reset values";
    only_proxies = 1;
    reset_network_options();
    EXPECT_EQ(http_referer, 0);
}

TEST(OptionTables, HaveTheirRowsInOrder) {
    int main_rows = 0, html_rows = 0;
    for (const option_entry *row = main_options; row->present; ++row) ++main_rows;
    for (const option_entry *row = html_options_table; row->present; ++row) ++html_rows;
    EXPECT_EQ(main_rows, 125);
    EXPECT_EQ(html_rows, 24);
    EXPECT_STREQ(main_options[0].command_name, "?");
    EXPECT_STREQ(main_options[124].config_name, "video_driver");
    EXPECT_STREQ(html_options_table[23].config_name, "html_g_ignore_document_color");
    // The HTML variables are one block of consecutive ints, in table order.
    for (int i = 0; i < html_rows; ++i)
        EXPECT_EQ(html_options_table[i].variable, reinterpret_cast<int *>(&html_options) + i) << i;
}

} // namespace
} // namespace norvo
