// Tests of the poll() wait over 256-bit descriptor sets: which descriptors come back ready, the count,
// the time-out, closed peers, and interruption.
#include "platform/poll_wait.h"

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

using namespace norvo;

namespace {

// Clears the set before adding, so an empty list gives a set that watches nothing.
descriptor_set set_of(std::initializer_list<int> fds) {
    descriptor_set s;
    descriptor_set_clear(s);
    for (int fd : fds) descriptor_set_add(s, fd);
    return s;
}

// Checks whole words instead of known descriptors, so a stray bit anywhere in the set is noticed.
bool is_empty(const descriptor_set &s) {
    for (auto w : s.words)
        if (w) return false;
    return true;
}

// 0 and 255 are the ends of the range, while 63 and 64 sit on either side of a multiple of 64.
// Removing 64 must leave its neighbour 63 alone.
TEST(DescriptorSet, BitsAcrossWords) {
    descriptor_set s = set_of({0, 63, 64, 255});
    for (int fd : {0, 63, 64, 255}) EXPECT_TRUE(descriptor_set_has(s, fd)) << fd;
    for (int fd : {1, 62, 65, 128, 254}) EXPECT_FALSE(descriptor_set_has(s, fd)) << fd;
    descriptor_set_remove(s, 64);
    EXPECT_FALSE(descriptor_set_has(s, 64));
    EXPECT_TRUE(descriptor_set_has(s, 63));
}

// Gives each test a new pipe, read end p[0] and write end p[1], and a connected socket pair.
class PollWait : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        for (int fd : {p[0], p[1], sv[0], sv[1]})
            if (fd >= 0) close(fd);
    }
    // -1 means nothing to close. TearDown runs even when SetUp fails half way, so descriptors that
    // were never opened must be recognisable.
    int p[2] = {-1, -1};
    int sv[2] = {-1, -1};
};

TEST_F(PollWait, OnlyReadyDescriptorsStayInTheSets) {
    descriptor_set r = set_of({p[0], sv[0]});
    descriptor_set w = set_of({p[1]});
    timeval zero = {0, 0};
    EXPECT_EQ(poll_descriptors(256, &r, &w, nullptr, &zero), 1);
    EXPECT_TRUE(is_empty(r)) << "nothing to read yet";
    EXPECT_TRUE(descriptor_set_has(w, p[1]));

    ASSERT_EQ(write(p[1], "x", 1), 1);
    // The call overwrites its sets with the results, so r, now empty, has to be filled again
    // before the next wait.
    r = set_of({p[0], sv[0]});
    w = set_of({});
    EXPECT_EQ(poll_descriptors(256, &r, &w, nullptr, &zero), 1);
    EXPECT_TRUE(descriptor_set_has(r, p[0]));
    EXPECT_FALSE(descriptor_set_has(r, sv[0]));
}

TEST_F(PollWait, ReadyBothWaysCountsOnce) {
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    descriptor_set r = set_of({sv[0]});
    descriptor_set w = set_of({sv[0]});
    // The result counts descriptors, not bits: sv[0] is ready in both sets but adds one. The null
    // time-out waits without limit, which is fine here as data is already there.
    EXPECT_EQ(poll_descriptors(256, &r, &w, nullptr, nullptr), 1);
    EXPECT_TRUE(descriptor_set_has(r, sv[0]));
    EXPECT_TRUE(descriptor_set_has(w, sv[0]));
}

TEST_F(PollWait, OnlyTheWaysAskedForAreReported) {
    descriptor_set r = set_of({sv[0]}); // writable, but only reading is asked for
    timeval zero = {0, 0};
    EXPECT_EQ(poll_descriptors(256, &r, nullptr, nullptr, &zero), 0);
    EXPECT_TRUE(is_empty(r));
}

TEST_F(PollWait, DescriptorsAtOrAboveTheCountAreNotWatched) {
    ASSERT_EQ(write(p[1], "x", 1), 1);
    descriptor_set r = set_of({p[0]});
    timeval zero = {0, 0};
    // The first argument is an exclusive limit: if p[0] were 5, a count of 5 would cover 0 to 4
    // and miss it, and 6 would include it.
    EXPECT_EQ(poll_descriptors(p[0], &r, nullptr, nullptr, &zero), 0);
    r = set_of({p[0]});
    EXPECT_EQ(poll_descriptors(p[0] + 1, &r, nullptr, nullptr, &zero), 1);
}

TEST_F(PollWait, ClosedPeerCountsAsReadable) {
    close(p[1]);
    // Keeps TearDown from closing the same number twice.
    p[1] = -1;
    descriptor_set r = set_of({p[0]});
    EXPECT_EQ(poll_descriptors(256, &r, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(descriptor_set_has(r, p[0]));
    char c;
    EXPECT_EQ(read(p[0], &c, 1), 0) << "the handler then sees end of file";
}

TEST_F(PollWait, TimeOutIsWaitedInFull) {
    descriptor_set r = set_of({p[0]});
    timeval t = {0, 30000};
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(poll_descriptors(256, &r, nullptr, nullptr, &t), 0);
    // Only a lower bound is checked, because a busy machine may take longer than the 30 ms asked
    // for.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(30));
    EXPECT_TRUE(is_empty(r));

    // A part of a millisecond is rounded up, so a short wait does not return at once.
    timeval tiny = {0, 1};
    begin = std::chrono::steady_clock::now();
    // With no sets the call is a plain sleep. poll() takes whole milliseconds, so 1 microsecond
    // has to become 1 ms and not 0.
    EXPECT_EQ(poll_descriptors(0, nullptr, nullptr, nullptr, &tiny), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::microseconds(900));
}

TEST_F(PollWait, InterruptionIsReported) {
    // Sends a single SIGALRM after 20 ms. The pipe stays empty and there is no time-out, so only
    // the signal can end the wait.
    norvo_test::interrupter alarm(20, false);
    descriptor_set r = set_of({p[0]});
    // Cleared so that an EINTR left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(poll_descriptors(256, &r, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EINTR);
}

} // namespace
