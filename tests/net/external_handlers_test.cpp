// The external handlers of mailto, telnet, tn3270, magnet and mms URLs: a recording program set as the
// protocol program receives, through sh, the arguments the URL should give, and hostile URLs either
// arrive as plain single arguments or are refused as bad URLs.
#include "net/external_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/os.h"
#include "dialogs/dialog_fixture.h"
#include "net/programs.h"
#include "net/url.h"
#include "recording_program.h"

namespace norvo {
namespace {

// Each handler builds a shell command from a URL and the configured program, and a hook collects
// the command here instead of letting it start. The main test then runs the collected command
// through sh with a script that records its arguments, so quoting is judged by what a program
// really receives. A URL that is refused leaves a message box and no command. The command list,
// the hook and the program lists are global, so the fixture sets them up and clears them around
// each test.
std::vector<std::string> commands;

void record_command(terminal *, const char *command) {
    commands.push_back(command);
}

struct ExternalHandlers : testing::DialogFixture, test::recording_program {
    void SetUp() override {
        DialogFixture::SetUp();
        ASSERT_TRUE(create(""));
        commands.clear();
        external_command_hook = record_command;
    }
    // The hook is removed first. The program lists must be emptied as well, because the test
    // without programs depends on finding none.
    void TearDown() override {
        external_command_hook = nullptr;
        close_all_terminals();
        free_type_lists();
        remove();
        DialogFixture::TearDown();
    }
    // Runs the one command the handler gave through sh; the arguments the program received.
    std::string arguments() {
        // Any number of commands other than one is returned as text, such as "(0 commands)", so
        // the caller's comparison fails and prints the count.
        if (commands.size() != 1) return "(" + std::to_string(commands.size()) + " commands)";
        // Old recordings are cleared before the run and the command list after it, so each row
        // sees only its own arguments.
        clear();
        EXPECT_EQ(run_shell_command(commands[0].c_str()), 0) << commands[0];
        commands.clear();
        return recorded();
    }
};

using url_runner = void (*)(terminal *term, const char *url);

TEST_F(ExternalHandlers, RecordingProgramReceivesTheSafeArguments) {
    // In mail and telnet names each unsuitable character becomes "_", so "jo;e$(" turns into
    // "jo_e__", and the mail subject is dropped. A part that starts with "-" is refused, because
    // the program would take it for an option. A magnet link arrives unchanged as one argument,
    // except that its double quote becomes %22 when the "%" stands bare. Quotes round the "%"
    // decide the splitting too: '%' passes host and port as the single argument "h 2323".
    const struct {
        program_entry *programs;
        const char *program_args; // after the script's path
        url_runner run;
        const char *url;
        const char *want; // the arguments, or the message box text when nothing ran
    } cases[] = {
        {&mailto_programs, "-s %", run_mailto_url, "mailto:joe@example.org", "[-s][joe@example.org]"},
        {&mailto_programs, "%", run_mailto_url, "mailto:jo;e$(touch PWNED)@ex`id`.org?subject=x",
         "[jo_e__touch_PWNED_@ex_id_.org]"},
        {&mailto_programs, "%", run_mailto_url, "mailto:-oProxyCommand=touch@example.org", "Bad mailto url"},
        {&mailto_programs, "%", run_mailto_url, "mailto:joe@-host", "Bad mailto url"},
        {&mailto_programs, "%", run_mailto_url, "mailto:example.org", "Bad mailto url"},
        {&telnet_programs, "%", run_telnet_url, "telnet://h:23", "[h][23]"},
        {&telnet_programs, "%", run_telnet_url, "telnet://h;touch$(id)/", "[h_touch__id_]"},
        {&telnet_programs, "-x '%'", run_telnet_url, "telnet://user@h:2323/", "[-x][h 2323]"},
        {&telnet_programs, "%", run_telnet_url, "telnet://-lroot/", "Bad telnet url"},
        {&telnet_programs, "%", run_telnet_url, "telnet://-l@h/", "Bad telnet url"},
        {&telnet_programs, "%", run_telnet_url, "telnet://h:-23/", "Bad telnet url"},
        {&telnet_programs, "%", run_telnet_url, "telnet:", "Bad telnet url"},
        {&tn3270_programs, "%", run_tn3270_url, "tn3270://mainframe", "[mainframe]"},
        {&tn3270_programs, "%", run_tn3270_url, "tn3270://-e/", "Bad tn3270 url"},
        {&magnet_programs, "%", run_magnet_url, "magnet:?xt=urn:btih:1&dn=a'b$(touch PWNED)`id`\"q",
         "[magnet:?xt=urn:btih:1&dn=a'b$(touch PWNED)`id`%22q]"},
        {&magnet_programs, "\"%\"", run_magnet_url, "magnet:?dn=$(touch PWNED)\"x",
         "[magnet:?dn=$(touch PWNED)\"x]"},
        {&mms_programs, "%", run_mms_url, "mms://media.example/a.wmv", "[mms://media.example/a.wmv]"},
        {&mms_programs, "%", run_mms_url, "mms://media.example/a;touch PWNED",
         "MMS url contains inacceptable characters"},
    };
    for (const auto &c : cases) {
        std::string program = script + " " + c.program_args;
        store_protocol_program(c.programs, program.c_str(), 10);
        c.run(t.term, c.url);
        // An empty message means that no box was opened, so a command must have been collected;
        // otherwise the row expects a refusal.
        std::string message = top_message();
        if (!message.empty()) {
            EXPECT_EQ(message, c.want) << c.url;
            EXPECT_EQ(top_title(), "Bad URL syntax") << c.url;
            EXPECT_TRUE(commands.empty()) << c.url;
            // Closes the box, or the next row would read this message as its own.
            key(key_escape);
            commands.clear();
        } else {
            EXPECT_EQ(arguments(), c.want) << c.url;
        }
    }
    // Had the shell run the embedded touch, the file would be in the script's directory or in the
    // current one, so both are checked.
    EXPECT_NE(access((dir + "/PWNED").c_str(), F_OK), 0);
    EXPECT_NE(access("PWNED", F_OK), 0);
}

TEST_F(ExternalHandlers, NoProgramSaysSoAndRunsNothing) {
    const struct {
        url_runner run;
        const char *url, *want;
    } cases[] = {
        {run_mailto_url, "mailto:a@b", "No program specified for mail."},
        {run_telnet_url, "telnet://h", "No program specified for telnet."},
        {run_tn3270_url, "tn3270://h", "No program specified for tn3270."},
        {run_magnet_url, "magnet:?x", "No program specified for magnet."},
        {run_mms_url, "mms://h/x", "No program specified for mms."},
    };
    // No program has been stored, so each handler has to name its own protocol in the box and
    // collect no command.
    for (const auto &c : cases) {
        c.run(t.term, c.url);
        EXPECT_EQ(top_title(), "No program");
        EXPECT_EQ(top_message(), c.want);
        EXPECT_TRUE(commands.empty());
        // Escape removes the box so that the next row checks a new one.
        key(key_escape);
    }
}

TEST_F(ExternalHandlers, TheProtocolTableNamesTheHandlers) {
    EXPECT_EQ(url_external_handler("mailto:a@b"), mailto_handler);
    EXPECT_EQ(url_external_handler("telnet://h"), telnet_handler);
    EXPECT_EQ(url_external_handler("tn3270://h"), tn3270_handler);
    EXPECT_EQ(url_external_handler("magnet:?x"), magnet_handler);
    EXPECT_EQ(url_external_handler("mms://h/x"), mms_handler);
    // A null handler marks a protocol that is not passed to an external program.
    EXPECT_EQ(url_external_handler("http://h/"), nullptr);
    // Without a session's terminal the handlers do nothing.
    mailto_handler(nullptr, "mailto:a@b");
    EXPECT_TRUE(commands.empty());
}

} // namespace
} // namespace norvo
