// The dump's output function: -source writes the object's bytes in order as far as they are
// contiguous, across calls, and a dump that ends without the done state reports its state text.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "app/startup.h"
#include "config_test_support.h"
#include "core/event_loop.h"
#include "core/memory.h"
#include "core/options.h"
#include "net/cache.h"
#include "net/load_request.h"
#include "net/states.h"

namespace norvo {
namespace {

// An object built from (offset, text) chunks, kept in ascending offset order; each chunk's bytes follow
// its record, as the memory cache lays them out.
struct test_object {
    cached_object object = {};
    cache_chunk *chunks[4] = {};
    int count = 0;
    test_object() { object.chunks.next = object.chunks.prev = object.chunks.end(); }
    ~test_object() {
        for (int i = 0; i < count; ++i) mem_free(chunks[i]);
    }
    void add(int offset, const std::string &text) {
        auto *c = static_cast<cache_chunk *>(mem_alloc(sizeof(cache_chunk) + text.size()));
        chunks[count++] = c;
        c->offset = offset;
        c->used = c->allocated = static_cast<int>(text.size());
        std::memcpy(c->bytes(), text.data(), text.size());
        cache_chunk *after = object.chunks.next;
        while (after != object.chunks.end() && after->offset < offset) after = after->next;
        c->next = after;
        c->prev = after->prev;
        after->prev->next = c;
        after->prev = c;
    }
};

class DumpOutputTest : public ::testing::Test {
  protected:
    std::string dir;
    int saved_stdout = -1;
    void SetUp() override {
        test::reset_all_options();
        dir = test::make_temp_dir();
        exit_code = 0;
        terminate_flag = 0;
        dump_position = 0;
    }
    void TearDown() override {
        test::remove_tree(dir);
        exit_code = 0;
        terminate_flag = 0;
        test::reset_all_options();
    }
    // Calls write_dump_output with standard output going to the file (or device) at path.
    std::string call_into(const std::string &path, load_request *request) {
        std::fflush(stdout);
        saved_stdout = dup(1);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        close(fd);
        testing::internal::CaptureStderr();
        write_dump_output(request, nullptr);
        std::string errors = testing::internal::GetCapturedStderr();
        dup2(saved_stdout, 1);
        close(saved_stdout);
        return errors;
    }
};

TEST_F(DumpOutputTest, SourceWritesContiguousBytesAsTheyArrive) {
    dump_mode = 2;
    test_object object;
    object.add(0, "hello");
    object.add(5, " world");
    object.add(20, "later");
    load_request request = {};
    request.data_object = &object.object;
    request.state = 1;
    std::string out = dir + "/out";
    EXPECT_EQ(call_into(out, &request), "");
    EXPECT_EQ(test::read_file(out), "hello world");
    EXPECT_EQ(dump_position, 11);
    EXPECT_EQ(terminate_flag, 0) << "the request is not final yet";

    // The gap is filled; the request ends done.
    object.add(11, "123456789");
    request.state = -3;
    EXPECT_EQ(call_into(out, &request), "");
    EXPECT_EQ(test::read_file(out), "hello world123456789later");
    EXPECT_EQ(terminate_flag, 1);
    EXPECT_EQ(exit_code, 0);
}

TEST_F(DumpOutputTest, FailedWriteIsReported) {
    dump_mode = 2;
    test_object object;
    object.add(0, "bytes");
    load_request request = {};
    request.data_object = &object.object;
    request.state = 1;
    EXPECT_EQ(call_into("/dev/full", &request), "Error writing to stdout: No space left on device.\n");
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(terminate_flag, 1);
}

TEST_F(DumpOutputTest, DumpWaitsForTheEndAndReportsAnErrorState) {
    dump_mode = 1;
    load_request request = {};
    request.state = 1;
    std::string out = dir + "/out";
    EXPECT_EQ(call_into(out, &request), "");
    EXPECT_EQ(terminate_flag, 0);
    request.state = -1;
    request.status.state = state_internal_error;
    EXPECT_EQ(call_into(out, &request), "Internal error\n");
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(terminate_flag, 1);
    EXPECT_EQ(test::read_file(out), "");
}

} // namespace
} // namespace norvo
