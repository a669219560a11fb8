// The emulated INT 33h driver fed by terminal mouse reports.
#include "platform/pc_mouse.h"

#include <gtest/gtest.h>

#include <utility>

namespace norvo {
namespace {

// The fixture resets the driver before each test and sets ranges of 0 to 639 and 0 to 199, which
// is 80 by 25 cells of 8 units each. Tests then feed cell positions and read back these units. If
// the ASSERT on the reset fails, the test body is not run.
struct MouseDriver : testing::Test {
    void SetUp() override {
        int buttons;
        ASSERT_EQ(mouse_driver_reset(&buttons), -1);
        EXPECT_EQ(buttons, 3);
        mouse_driver_set_x_range(0, 80 * 8 - 1);
        mouse_driver_set_y_range(0, 25 * 8 - 1);
    }
};

TEST_F(MouseDriver, PressAndReleaseCountWithPositions) {
    mouse_driver_report(0, 10, 5, false);
    mouse_driver_report(0, 12, 6, true);
    int count, x, y, bx, by, buttons;
    mouse_driver_state(&bx, &by, &buttons);
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(bx, 96);
    // The press keeps its own position, 10 * 8 = 80 and 5 * 8 = 40, although the pointer has since
    // moved on to 96.
    mouse_driver_presses(0, &count, &x, &y);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 40);
    mouse_driver_releases(0, &count, &x, &y);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(x, 96);
    mouse_driver_presses(0, &count, &x, &y);
    EXPECT_EQ(count, 0) << "asking resets the count";
}

TEST_F(MouseDriver, XtermButtonsInDriverNumbering) {
    int count, x, y, bx, by, buttons;
    mouse_driver_report(2, 1, 1, false); // xterm right
    mouse_driver_state(&bx, &by, &buttons);
    EXPECT_EQ(buttons, 2);               // driver button 1
    mouse_driver_report(1, 1, 1, false); // xterm middle
    mouse_driver_state(&bx, &by, &buttons);
    // The right button is still held, so the middle one adds its bit: 2 | 4 = 6.
    EXPECT_EQ(buttons, 6);
    mouse_driver_report(3, 1, 1, true); // X10 release: all of them
    mouse_driver_state(&bx, &by, &buttons);
    EXPECT_EQ(buttons, 0);
    // The release report named no button, yet the middle one, driver button 2, counts a release
    // because it was down.
    mouse_driver_releases(2, &count, &x, &y);
    EXPECT_EQ(count, 1);
}

TEST_F(MouseDriver, MotionAndClamping) {
    int bx, by, buttons;
    // Adding 32 marks motion, so the button bit must come from the report itself, as no press came
    // before.
    mouse_driver_report(32 + 0, 3, 4, false); // a drag: the button is down
    mouse_driver_state(&bx, &by, &buttons);
    EXPECT_EQ(buttons, 1);
    // 200 * 8 = 1600 and 100 * 8 = 800 both lie past the ranges, so the position stops at 639 and
    // 199.
    mouse_driver_report(35, 200, 100, false); // a move without buttons, far outside
    mouse_driver_state(&bx, &by, &buttons);
    EXPECT_EQ(bx, 639);
    EXPECT_EQ(by, 199);
}

TEST_F(MouseDriver, WheelSteps) {
    mouse_driver_report(64, 2, 3, false);
    mouse_driver_report(65, 4, 5, false);
    mouse_driver_report(66, 0, 0, true); // a release of a wheel step means nothing
    int code, x, y;
    // Steps come out oldest first, with 64 read as code 8 and 65 as code 9.
    ASSERT_TRUE(mouse_driver_take_wheel(&code, &x, &y));
    EXPECT_EQ(code, 8);
    EXPECT_EQ(x, 16);
    EXPECT_EQ(y, 24);
    ASSERT_TRUE(mouse_driver_take_wheel(&code, &x, &y));
    EXPECT_EQ(code, 9);
    // Two takes emptied the queue, which shows that the report of 66 added nothing.
    EXPECT_FALSE(mouse_driver_take_wheel(&code, &x, &y));
}

TEST_F(MouseDriver, ExtraButtonsBecomeEventButtonsThreeToFive) {
    const struct {
        int xterm;
        bool release;
        int code; // -1: nothing queued
    } cases[] = {
        {128, false, 3},                         // back
        {128, true, 3 | 0x10},                   // its SGR release
        {129, false, 4},                         // forward
        {130, true, 5 | 0x10}, {131, false, -1}, // no such button
        {128 + 32, false, -1},                   // a move with it held
        {128 + 64, false, -1},                   // beyond the extra buttons
    };
    for (const auto &c : cases) {
        mouse_driver_report(c.xterm, 7, 2, c.release);
        int code = -1, x = 0, y = 0;
        // One take per report is enough, since a report queues at most one event; a leftover would
        // show up in the next case.
        bool queued = mouse_driver_take_wheel(&code, &x, &y);
        EXPECT_EQ(queued ? code : -1, c.code) << c.xterm;
        if (queued) {
            EXPECT_EQ(std::make_pair(x, y), std::make_pair(56, 16)) << c.xterm;
        }
        int bx, by, buttons;
        mouse_driver_state(&bx, &by, &buttons);
        EXPECT_EQ(buttons, 0) << "the driver buttons stay up: " << c.xterm;
    }
}

} // namespace
} // namespace norvo
