// Virtual pipes and the descriptor wait.
#include "console/vpipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "console/dos_console.h"
#include "core/event_loop.h"
#include "core/os.h"
#include "platform/pc_console.h"

namespace norvo {
namespace {

// Exercises pipes that live inside the program, and a wait call that accepts them together with
// system descriptors. Each test gets a fresh pair, with the read end in fds[0] and the write end
// in fds[1]. A test that closes an end itself sets its entry to -1, so that TearDown does not
// close it twice. The wait rewrites the sets it is given, so they are filled again before the next
// call.
struct VirtualPipe : testing::Test {
    int fds[2] = {-1, -1};
    void SetUp() override {
        // Resets the console first, so keys fed by an earlier test cannot satisfy a read or a wait
        // here.
        reset_console_device_for_tests();
        ASSERT_EQ(c_pipe(fds), 0);
        EXPECT_TRUE(is_vpipe(fds[0]));
        EXPECT_TRUE(is_vpipe(fds[1]));
        // Numbers 0 to 2 stay free for the standard descriptors; 0 stands for the keyboard in
        // these calls.
        EXPECT_GT(fds[0], 2);
    }
    void TearDown() override {
        if (fds[0] >= 0) vpipe_close(fds[0]);
        if (fds[1] >= 0) vpipe_close(fds[1]);
    }
};

// A write takes what fits, 512 of 600 bytes. Reading 100 leaves 412, and the 26 letters make 438
// with the letters starting at offset 412.
TEST_F(VirtualPipe, HoldsAtMost512Bytes) {
    char bytes[600];
    std::memset(bytes, 'x', sizeof bytes);
    EXPECT_EQ(vpipe_write(fds[1], bytes, 600), 512);
    // Cleared first, so the value checked afterwards must come from this write.
    errno = 0;
    EXPECT_EQ(vpipe_write(fds[1], bytes, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    char got[100];
    EXPECT_EQ(vpipe_read(fds[0], got, 100), 100);
    EXPECT_EQ(vpipe_write(fds[1], "abcdefghijklmnopqrstuvwxyz", 26), 26);
    char rest[600];
    EXPECT_EQ(vpipe_read(fds[0], rest, sizeof rest), 438);
    EXPECT_EQ(std::memcmp(rest + 412, "abcdefghijklmnopqrstuvwxyz", 26), 0) << "bytes keep their order";
}

// An empty pipe has two meanings. While the writer is open, a read fails with EAGAIN; once it is
// closed, the stored 5 bytes still come out as 3 and 2, and then 0 marks the end.
TEST_F(VirtualPipe, EmptyPipeWithWriterIsEagainWithoutWriterEof) {
    char got[16];
    errno = 0;
    EXPECT_EQ(vpipe_read(fds[0], got, sizeof got), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(vpipe_write(fds[1], "hello", 5), 5);
    EXPECT_EQ(vpipe_close(fds[1]), 0);
    fds[1] = -1;
    EXPECT_EQ(vpipe_read(fds[0], got, 3), 3);
    EXPECT_EQ(vpipe_read(fds[0], got, sizeof got), 2);
    EXPECT_EQ(vpipe_read(fds[0], got, sizeof got), 0);
}

// Without a reader the data could not be fetched, so the write fails at once with EPIPE instead of
// filling the buffer.
TEST_F(VirtualPipe, NoReaderIsEpipe) {
    EXPECT_EQ(vpipe_close(fds[0]), 0);
    fds[0] = -1;
    errno = 0;
    EXPECT_EQ(vpipe_write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_TRUE(is_vpipe(fds[1])) << "the buffer lives until the second end is closed";
}

// Both descriptors have data, yet the result is 1. A ready virtual pipe ends the wait before the
// system is asked, which the unchanged wait_block_count shows.
TEST_F(VirtualPipe, ReadyPipeIsAnsweredWithoutSystemCall) {
    int real[2];
    ASSERT_EQ(pipe(real), 0);
    ASSERT_EQ(write(real[1], "r", 1), 1);
    ASSERT_EQ(vpipe_write(fds[1], "v", 1), 1);
    descriptor_set read_set{};
    descriptor_set_add(read_set, real[0]);
    descriptor_set_add(read_set, fds[0]);
    int n = std::max(real[0], fds[0]) + 1;
    unsigned long blocks = wait_block_count;
    EXPECT_EQ(wait_for_descriptors(n, &read_set, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_EQ(wait_block_count, blocks);
    EXPECT_TRUE(descriptor_set_has(read_set, fds[0]));
    // A cleared system descriptor therefore does not mean that it has no data; the caller finds
    // out in a later wait.
    EXPECT_FALSE(descriptor_set_has(read_set, real[0]));
    close(real[0]);
    close(real[1]);
}

// One free byte or more makes the write end ready; with all 512 bytes used it is not.
TEST_F(VirtualPipe, WriteEndIsReadyUntilFull) {
    descriptor_set write_set{};
    descriptor_set_add(write_set, fds[1]);
    EXPECT_EQ(wait_for_descriptors(fds[1] + 1, nullptr, &write_set, nullptr, nullptr, 0), 1);
    char bytes[512] = {};
    ASSERT_EQ(vpipe_write(fds[1], bytes, 512), 512);
    descriptor_set_add(write_set, fds[1]);
    // A zero time-out is needed here, since a null one sets no limit and nothing reads from the
    // full pipe.
    timeval zero = {0, 0};
    EXPECT_EQ(wait_for_descriptors(fds[1] + 1, nullptr, &write_set, nullptr, &zero, 0), 0);
}

TEST_F(VirtualPipe, TimeOutIsHonouredWithoutSpinning) {
    int real[2];
    ASSERT_EQ(pipe(real), 0);
    descriptor_set read_set{};
    descriptor_set_add(read_set, real[0]);
    descriptor_set_add(read_set, fds[0]); // an empty virtual pipe never reaches poll()
    // 80000 microseconds, which the check below expects as at least 80 milliseconds.
    timeval timeout = {0, 80000};
    unsigned long blocks = wait_block_count;
    std::int64_t start = monotonic_ms();
    EXPECT_EQ(wait_for_descriptors(std::max(real[0], fds[0]) + 1, &read_set, nullptr, nullptr, &timeout, 1),
              0);
    std::int64_t took = monotonic_ms() - start;
    EXPECT_GE(took, 80);
    EXPECT_LE(wait_block_count - blocks, 2u) << "one blocking poll, not a polling loop";
    EXPECT_FALSE(descriptor_set_has(read_set, real[0]));

    // A zero time-out still makes one full cycle.
    timeval zero = {0, 0};
    // The time-out cleared the descriptor from the set, so it has to be added again.
    descriptor_set_add(read_set, real[0]);
    blocks = wait_block_count;
    EXPECT_EQ(wait_for_descriptors(real[0] + 1, &read_set, nullptr, nullptr, &zero, 1), 0);
    // Even with no time to wait, the system is asked once, so descriptors that are already ready
    // would be found.
    EXPECT_EQ(wait_block_count - blocks, 1u);

    ASSERT_EQ(write(real[1], "r", 1), 1);
    descriptor_set_add(read_set, real[0]);
    EXPECT_EQ(wait_for_descriptors(real[0] + 1, &read_set, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_TRUE(descriptor_set_has(read_set, real[0]));
    close(real[0]);
    close(real[1]);
}

// Descriptor 0 stands for the console keyboard. The empty virtual pipe in the same set does not
// count, so the result is 1.
TEST_F(VirtualPipe, KeyWakesTheWaitWithDescriptorZero) {
    const unsigned char key[] = {'k'};
    feed_console_input(key, 1);
    descriptor_set read_set{};
    descriptor_set_add(read_set, 0);
    descriptor_set_add(read_set, fds[0]);
    EXPECT_EQ(wait_for_descriptors(fds[0] + 1, &read_set, nullptr, nullptr, nullptr, 1), 1);
    EXPECT_TRUE(descriptor_set_has(read_set, 0));
    char got;
    EXPECT_EQ(vpipe_read(0, &got, 1), 1);
    EXPECT_EQ(got, 'k');
}

// EXPECT_EXIT runs each call in a child process, so exit status 127 ends the child and the
// fixture's pipe stays usable here.
TEST_F(VirtualPipe, MisuseIsAnInternalError) {
    char c;
    EXPECT_EXIT(vpipe_read(fds[1], &c, 1), testing::ExitedWithCode(127),
                "vpipe_read: reading from write pipe");
    EXPECT_EXIT(vpipe_write(fds[0], "x", 1), testing::ExitedWithCode(127),
                "vpipe_write: writing to read pipe");
    descriptor_set set{};
    descriptor_set_add(set, fds[1]);
    EXPECT_EXIT(wait_for_descriptors(fds[1] + 1, &set, nullptr, nullptr, nullptr, 0),
                testing::ExitedWithCode(127), "vpipe_may_read: selecting write descriptor");
}

} // namespace
} // namespace norvo

namespace norvo {
namespace {

// Another process cannot write into a virtual pipe: its output comes through a system pipe.
TEST(SystemPipe, OutputOfAnotherProcessReachesTheReader) {
    // The callback runs in the other process and writes to w; the caller gets the read end. The
    // odd cast discards write's result without a compiler warning.
    int fd = run_into_pipe([](void *, int w) { (void)!write(w, "child output", 12); }, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(is_vpipe(fd));
    std::string got;
    char buffer[64];
    for (;;) {
        ASSERT_EQ(can_do_io(fd, 0, 5), 1);
        ssize_t n = vpipe_read(fd, buffer, sizeof buffer);
        // 0 is the end of the output. An error also leaves the loop, and the comparison below then
        // shows what is missing.
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "child output");
    // vpipe_read and vpipe_close also accept this system descriptor, so a caller need not know
    // which kind of pipe it holds.
    vpipe_close(fd);
}

} // namespace
} // namespace norvo
