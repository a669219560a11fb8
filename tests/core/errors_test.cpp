// Tests of the three error printers: the exact bytes on standard error, the bell, and the exit codes.
#include "core/errors.h"

#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace norvo;
using norvo_test::exact;

namespace {

// The internal error of raise_internal is raised two lines below this one.
constexpr int raise_line = __LINE__ + 2;
// internal_error reports the place where it is written, so the expected line is the one in this
// helper and not that of the EXPECT_EXIT that calls it.
[[noreturn]] void raise_internal(int value) {
    internal_error("value %d, text %s", value, "t");
}

TEST(Errors, ReportErrorStartsANewLineAndRings) {
    ::testing::internal::CaptureStderr();
    report_error("could not %s file %d", "open", 3);
    // With false the message has no bell and no newline in front, so the expected text is
    // report_error's line followed by a plain "quiet 1".
    print_message_pause(false, "quiet %d", 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\ncould not open file 3\a\nquiet 1\n");
}

TEST(Errors, FatalErrorExitsWithCode4) {
    EXPECT_EXIT(report_fatal_error("ERROR: select failed: %s", "Bad file descriptor"),
                ::testing::ExitedWithCode(4), exact("\nERROR: select failed: Bad file descriptor\a\n"));
}

TEST(Errors, InternalErrorNamesTheCallersPlaceAndExitsWithCode127) {
    EXPECT_EXIT(raise_internal(-1), ::testing::ExitedWithCode(127),
                exact("\nINTERNAL ERROR at errors_test.cpp:" + std::to_string(raise_line) +
                      ": value -1, text t\a\n\nExiting\n"));
}

TEST(Errors, InternalErrorWithStoredPlace) {
    // report_internal_error takes its place from these two variables. They are set outside
    // EXPECT_EXIT, whose statement runs in a child process that sees the values set before it.
    internal_error_file = "select";
    internal_error_line = 77;
    EXPECT_EXIT(report_internal_error("can_do_io: handle %d", -1), ::testing::ExitedWithCode(127),
                exact("\nINTERNAL ERROR at select:77: can_do_io: handle -1\a\n\nExiting\n"));
}

TEST(Errors, SourceFileNameKeepsTheLastPart) {
    EXPECT_STREQ(source_file_name("/a/b/src/core/memory.cpp"), "memory.cpp");
    EXPECT_STREQ(source_file_name("memory.cpp"), "memory.cpp");
}

TEST(Errors, OverflowMessage) {
    // The sum would be 2147484000, which is 353 above the largest 32-bit int. The message shows
    // both operands, not the sum.
    EXPECT_EXIT(fatal_arithmetic_overflow(2147483000, 1000), ::testing::ExitedWithCode(4),
                "^\nERROR: arithmetic overflow at errors_test\\.cpp:[0-9]+: 2147483000 \\+ 1000\a\n$");
}

} // namespace
