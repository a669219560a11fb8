// The exit question: asked without the at-once flag and then marked as asked, not asked with it.
#include "view/help_dialogs.h"

#include <gtest/gtest.h>

#include "core/texts.h"
#include "view/session.h"
#include "view_fixture.h"

namespace norvo {
namespace {

TEST(ExitRequest, QuestionOnlyWithoutTheAtOnceFlag) {
    testing::view_fixture f(60, 12);
    session *ses = create_session(f.term(), nullptr);
    exit_request(f.term(), 1, ses);
    EXPECT_FALSE(message_box_open(f.term(), text_exit_norvo, nullptr, nullptr));
    EXPECT_EQ(ses->exit_confirmed, 0);
    exit_request(f.term(), 0, ses);
    EXPECT_TRUE(message_box_open(f.term(), text_exit_norvo, nullptr, nullptr));
    EXPECT_EQ(ses->exit_confirmed, 1);
    free_session(ses);
}

} // namespace
} // namespace norvo
