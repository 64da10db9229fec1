// The mouse driver check and the driver calls, on the virtual host.
#include "mouse.h"

#include <gtest/gtest.h>

#include "platform/emulated_pc.h"
#include "platform/interrupts.h"
#include "platform/runtime.h"
#include "platform/virtual_host.h"

namespace {

using platform::VirtualHost;

TEST(DemoMouse, PresentDependsOnTheVectorAndTheByteItPointsAt) {
  struct Case {
    const char* what;
    std::uint16_t segment, offset;
    std::uint8_t first_byte;
    bool present;
  };
  // The third and fourth rows share the address 2000:0010 and differ only in the byte, 0xCF
  // against 0x00, so the byte alone decides between them.
  const Case cases[] = {
      {"vector 0000:0000", 0x0000, 0x0000, 0xEA, false},
      {"zero segment, whatever the offset and code", 0x0000, 0x4000, 0xEA, false},
      {"an IRET", 0x2000, 0x0010, 0xCF, false},
      {"any other code", 0x2000, 0x0010, 0x00, true},
      {"a far jump", 0x9000, 0xFFF0, 0xEA, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualHost host;
    // Starts as the opposite of the expected value, so a program that ends before the assignment
    // fails the check.
    bool present = !c.present;
    platform::RunProgram(host, [&] {
      // Rows with segment 0 leave memory alone, since 0000:0000 is where the interrupt vector
      // table itself begins; they expect false from the segment alone.
      if (c.segment != 0) platform::PokeByte(c.segment, c.offset, c.first_byte);
      platform::SetVector(0x33, c.segment, c.offset);
      present = demo::MousePresent();
    });
    EXPECT_EQ(present, c.present);
  }
}

TEST(DemoMouse, PresentFollowsTheInstalledDriver) {
  for (const bool installed : {true, false}) {
    VirtualHost host;
    host.SetMouseDriverInstalled(installed);
    bool present = !installed;
    platform::RunProgram(host, [&] { present = demo::MousePresent(); });
    EXPECT_EQ(present, installed);
  }
}

TEST(DemoMouse, ReadReportsVirtualPixelsAndButtons) {
  VirtualHost host;
  host.ScriptMouse(10, 11, 9, 1);   // screen column 12, row 10, left button
  host.ScriptMouse(20, 79, 24, 6);  // bottom right, right and middle
  platform::RunProgram(host, [] {
    demo::MouseReset();
    // No expected value is -1, so a read that leaves one of the three unset shows up.
    std::int16_t x = -1, y = -1, buttons = -1;
    demo::MouseRead(x, y, buttons);
    EXPECT_EQ(x, 320);  // a reset puts the pointer in the middle of the screen
    EXPECT_EQ(y, 96);
    EXPECT_EQ(buttons, 0);
    while (buttons == 0) demo::MouseRead(x, y, buttons);
    // Eight virtual pixels to a cell, counted from 0: column 11 gives 11 * 8 = 88 and row 9 gives
    // 9 * 8 = 72.
    EXPECT_EQ(x, 88);
    EXPECT_EQ(y, 72);
    EXPECT_EQ(buttons, 1);
    while (buttons != 6) demo::MouseRead(x, y, buttons);
    // The last cell, 79 * 8 = 632 and 24 * 8 = 192; the button mask 6 is 2 + 4.
    EXPECT_EQ(x, 632);
    EXPECT_EQ(y, 192);
  });
}

TEST(DemoMouse, CursorResetHidesShowAndHideCount) {
  VirtualHost host;
  platform::RunProgram(host, [] {
    demo::MouseReset();
    EXPECT_FALSE(platform::pc::CurrentDisplay().mouse_cursor_visible);
    demo::MouseShow();
    demo::MouseShow();  // showing twice needs only one hide
    EXPECT_TRUE(platform::pc::CurrentDisplay().mouse_cursor_visible);
    demo::MouseHide();
    EXPECT_FALSE(platform::pc::CurrentDisplay().mouse_cursor_visible);
    // Shown again so that the second reset has a visible cursor to hide.
    demo::MouseShow();
    demo::MouseReset();
    EXPECT_FALSE(platform::pc::CurrentDisplay().mouse_cursor_visible);
  });
}

}  // namespace
