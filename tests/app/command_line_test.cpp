// The command line: matching names ignoring case, values through the configuration readers, the
// handlers' messages, the URL argument, the graphics flag, and the options that answer and exit.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "config_test_support.h"
#include "core/codepages.h"
#include "data/language_tables.h"

namespace norvo {
namespace {

// Runs parse_command_line on small argument lists and checks three results: the returned URL, the
// text on stderr and the global option variables. The fixture resets those globals around each
// test, and its parse helper turns a null result into "<error>", so that an error differs from the
// empty text of a command line without a URL. Parses within one test build on each other unless
// the test resets in between, and some tests depend on that. The usage text is checked as a
// string, and the options that end the process run in death tests outside the fixture.
class CommandLineTest : public ::testing::Test {
  protected:
    // Option values are globals that outlive a test, so the reset runs both before and after: no
    // test sees what another one set.
    void SetUp() override {
        test::reset_all_options();
        init_utf8_codepage_index();
    }
    void TearDown() override { test::reset_all_options(); }

    // Parses the arguments; answers the URL ("<error>" after an error) and what went to stderr.
    std::string parse(std::vector<std::string> args, std::string *errors = nullptr) {
        // argv points into the strings of args, which is taken by value so that the parser gets
        // writable text. It holds no program name; the first element is already an argument.
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        // The capture must be ended before the next one starts, so it wraps just this one call.
        testing::internal::CaptureStderr();
        const char *url = parse_command_line(static_cast<int>(argv.size()), argv.data());
        std::string err = testing::internal::GetCapturedStderr();
        if (errors) *errors = err;
        // Copied into a std::string while args is still alive, so the answer stays valid even if
        // the pointer leads into argv.
        return url ? url : "<error>";
    }
};

TEST_F(CommandLineTest, ErrorsAndTheirMessages) {
    // Each row expects the whole of stderr, so a second message would fail it too. In {"a", "b"}
    // the first word is taken as the URL and the second is reported as an unknown option.
    const struct {
        std::vector<std::string> args;
        const char *url, *errors;
    } cases[] = {
        {{"-width", "5", "x"}, "<error>", "Error parsing option -width: Out of range\n"},
        {{"-width"}, "<error>", "Error parsing option -width: Parameter expected\n"},
        {{"-frob"}, "<error>", "Unknown option -frob\n"},
        {{"-"}, "<error>", "Unknown option -\n"},
        {{"a", "b"}, "<error>", "Unknown option b\n"},
        {{"-dump", "-source", "x"},
         "<error>",
         "Error parsing option -source: Can't use both -dump and -source\n"},
        {{"-codepage", "utf-8"}, "<error>", "Error parsing option -codepage: UTF-8 can't be here\n"},
        {{"-codepage", "klingon"}, "<error>", "Error parsing option -codepage: Unknown codepage\n"},
        {{"-lookup", "a", "b"}, "<error>", "Error parsing option -lookup: Too many parameters\n"},
        {{"-lookup"}, "<error>", "Error parsing option -lookup: Parameter expected\n"},
        {{"-driver"}, "<error>", "Error parsing option -driver: Parameter expected\n"},
        {{"-bind-address", "300.1.1.1"},
         "<error>",
         "Error parsing option -bind-address: Invalid IP address\n"},
        {{"-max-cookie-age", "x"}, "<error>", "Error parsing option -max-cookie-age: Number expected\n"},
        {{"-language", "Klingon"}, "<error>", "Error parsing option -language: Unknown language\n"},
        {{"-http-proxy", "a b"}, "<error>", "Error parsing option -http-proxy: Invalid proxy\n"},
        {{"-no-proxy-domains", std::string(1100, 'a')},
         "<error>",
         "Error parsing option -no-proxy-domains: Invalid list of domains\n"},
        {{"-dump_width", "80"}, "<error>", "Unknown option -dump_width\n"},
    };
    for (const auto &c : cases) {
        // Rows that fail halfway leave settings behind: "-dump" before the refused "-source" would
        // otherwise still be in force for the rows after it.
        test::reset_all_options();
        std::string errors;
        EXPECT_EQ(parse(c.args, &errors), c.url) << c.args[0];
        EXPECT_EQ(errors, c.errors) << c.args[0];
    }
}

TEST_F(CommandLineTest, ValuesGoThroughTheConfigurationReaders) {
    std::string errors;
    // The URL stands among the options, so this also checks that options after it are still read.
    // Names are given in mixed case on purpose.
    EXPECT_EQ(parse({"-WIDTH",
                     "0x40",
                     "-memory-cache-size",
                     "4M",
                     "-download-dir",
                     "a \"b\" c",
                     "-Retries",
                     "0",
                     "-html-margin",
                     "9",
                     "-codepage",
                     "iso-8859-2",
                     "http://x/",
                     "-max-cookie-age",
                     "1.5",
                     "-http-proxy",
                     "proxy:8080",
                     "-bind-address",
                     "127.0.0.1",
                     "-language",
                     "english"},
                    &errors),
              "http://x/");
    EXPECT_EQ(errors, "");
    // The hexadecimal form is accepted: 0x40 is 4 * 16 = 64.
    EXPECT_EQ(dump_width, 64);
    // The suffix M multiplies by 1024 * 1024, so 4M is 4194304.
    EXPECT_EQ(memory_cache_size, 4194304);
    // Quotes inside an argument are part of the value and are not stripped.
    EXPECT_STREQ(download_dir, "a \"b\" c");
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(html_options.html_margin, 9);
    EXPECT_EQ(dump_codepage, 2);
    EXPECT_DOUBLE_EQ(max_cookie_age, 1.5);
    EXPECT_STREQ(http_proxy, "proxy:8080");
    EXPECT_STREQ(bind_address, "127.0.0.1");
    EXPECT_EQ(language_option, english_language);
}

TEST_F(CommandLineTest, NoUrlGivesEmptyTextAndFlagsAreSet) {
    // A command line without a URL is no error: the result is empty text, not null.
    EXPECT_EQ(parse({}), "");
    EXPECT_EQ(parse({"-anonymous", "-no-connect", "-force-html", "-base-session", "12", "-target", "t"}), "");
    EXPECT_EQ(anonymous_mode, 1);
    EXPECT_EQ(no_connect, 1);
    EXPECT_EQ(force_html, 1);
    EXPECT_EQ(base_session, 12);
    EXPECT_STREQ(first_window_target, "t");
}

TEST_F(CommandLineTest, DumpModesAndTheirFlags) {
    // Naming the same mode twice is accepted; only the mix of -dump and -source is refused.
    EXPECT_EQ(parse({"-dump", "-dump", "u"}), "u");
    EXPECT_EQ(dump_mode, 1);
    // Nothing here asked for -no-connect: the dump option sets it as well.
    EXPECT_EQ(no_connect, 1);
    // A second parse sees the same mode and accepts it.
    EXPECT_EQ(parse({"-dump", "u"}), "u");
    // Without this reset the dump mode would still be 1, and -source would be refused as a second
    // mode.
    test::reset_all_options();
    EXPECT_EQ(parse({"-source"}), "");
    EXPECT_EQ(dump_mode, 2);
}

TEST_F(CommandLineTest, GraphicsFlagFollowsDriverModeAndDump) {
    // The flag is read only after resolve_graphics_flag, which settles it from all the options
    // together. Here -no-g comes last and the result is 0.
    EXPECT_EQ(parse({"-g", "-no-g"}), "");
    resolve_graphics_flag();
    EXPECT_EQ(graphics_flag, 0);
    // A -mode turns graphics on even though -no-g is given too.
    EXPECT_EQ(parse({"-g", "-no-g", "-mode", "640x480"}), "");
    resolve_graphics_flag();
    EXPECT_EQ(graphics_flag, 1);
    // There is no reset in between, so the mode from the parse above is still set: a dump has to
    // win over both the mode and the driver.
    EXPECT_EQ(parse({"-dump", "-driver", "fb", "u"}), "u");
    resolve_graphics_flag();
    EXPECT_EQ(graphics_flag, 0);
}

TEST_F(CommandLineTest, RefusedValueIsNotConsumedAndKeepsTheOldValue) {
    std::string errors;
    EXPECT_EQ(parse({"-max-connections", "100"}, &errors), "<error>");
    // 100 is refused, and the variable still holds the 3 it had before the parse.
    EXPECT_EQ(max_connections, 3);
}

TEST_F(CommandLineTest, UsageTextHasItsBlocksInOrder) {
    std::string text = usage_text();
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(text.rfind("norvo [options] URL\n\nOptions are:\n\n -help\n", 0), 0u);
    // The blank or newline that ends a piece keeps it from matching a longer name, and the blank
    // before the dash keeps " -g" from matching inside " -no-g".
    const char *order[] = {" -help\n",
                           " -version\n",
                           " -lookup ",
                           " -g\n",
                           " -no-g\n",
                           " -driver ",
                           " -mode ",
                           " -display ",
                           " -force-html\n",
                           " -source ",
                           " -dump ",
                           " -width ",
                           " -codepage ",
                           " -anonymous\n",
                           " -no-connect\n",
                           " -download-dir ",
                           " -language ",
                           " -overwrite-instead-of-scroll ",
                           " -html-assume-codepage ",
                           " -html-margin ",
                           " -html-g-ignore-document-color ",
                           "\nKeys:\n",
                           "\tESC\t  display menu\n",
                           "\nKeys for braille terminal:\n"};
    std::size_t at = 0;
    for (const char *piece : order) {
        // Each search starts where the last piece was found, so a piece that occurs only earlier
        // in the text counts as missing.
        std::size_t found = text.find(piece, at);
        // Stops the test at once, since npos would be no use as the next starting point.
        ASSERT_NE(found, std::string::npos) << piece;
        at = found;
    }
    EXPECT_NE(text.back(), '\n') << "the one trailing newline is added when printed";
    // Every option with a command-line handler has a block of its own, but the help aliases, the rows
    // that the usage text leaves out (the first window's, the old client-certificate names, the fonts).
    for (const option_entry *const *table = option_tables; *table; ++table)
        for (const option_entry *row = *table; row->present; ++row) {
            // Rows without a command-line handler are passed over before their command_name is
            // read.
            if (!row->command || row->command == print_help_and_exit) continue;
            std::string name = row->command_name;
            // Names that begin with "font" are left out as a group, but font-cache-size must have
            // its block.
            if (name == "base-session" || name == "target" || name == "http.client_cert_key" ||
                name == "http.client_cert_crt" || (name.rfind("font", 0) == 0 && name != "font-cache-size"))
                continue;
            EXPECT_NE(text.find("\n -" + name), std::string::npos) << name;
        }
}

// Inside an option block, descriptions are indented by two blanks and only the default lines by four.
TEST_F(CommandLineTest, UsageTextIndentsDescriptionsByTwoAndDefaultsByFour) {
    std::string text = usage_text();
    // The key lists after this heading are laid out differently and are cut off.
    std::string options = text.substr(0, text.find("\nKeys:\n"));
    std::size_t start = 0;
    int line_number = 0;
    while (start < options.size()) {
        std::size_t end = options.find('\n', start);
        if (end == std::string::npos) end = options.size();
        std::string line = options.substr(start, end - start);
        // Steps over the newline. After a last line without one, start becomes size + 1 and the
        // loop ends.
        start = end + 1;
        ++line_number;
        // Four blanks must be tested first, as such a line also begins with two. Five blanks fail
        // as well, because "(default: " has to follow the fourth directly.
        if (line.rfind("    ", 0) == 0) {
            EXPECT_EQ(line.rfind("    (default: ", 0), 0u) << "line " << line_number << ": " << line;
        } else if (line.rfind("  ", 0) == 0) {
            // Catches three blanks. For a line of just two blanks, line[2] is the string's
            // terminator, which std::string allows to be read.
            EXPECT_NE(line[2], ' ') << "line " << line_number << ": " << line;
        }
    }
}

TEST(CommandLineExit, HelpVersionAndLookupExitAtOnce) {
    auto run = [](std::vector<std::string> args) {
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        parse_command_line(static_cast<int>(argv.size()), argv.data());
        // Reached only if the parser returns; 99 differs from the expected codes 0 and 1, so a
        // return fails the test.
        std::exit(99);
    };
    EXPECT_EXIT(run({"--help"}), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run({"-HELP"}), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run({"-?", "ignored"}), ::testing::ExitedWithCode(0), "");
    // The unknown option after -version is never reported: the exit comes before the parser gets
    // to it.
    EXPECT_EXIT(run({"-version", "-frob"}), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run({"-lookup", "127.0.0.1"}), ::testing::ExitedWithCode(0), "");
    // A failed lookup ends with code 1, and the last argument is a pattern that the child's stderr
    // must contain.
    EXPECT_EXIT(run({"-lookup", "no-such-host.onion"}), ::testing::ExitedWithCode(1),
                "error: host not found\n");
}

} // namespace
} // namespace norvo
