// The cursor switch and the sliding title lines, frame by frame, on the
// virtual host: every WaitMs flushes, so each recorded flush is one frame.
#include "effects/effects.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/runtime.h"
#include "recording_host.h"

namespace {

using namespace platform;
using tonekit_test::RecordingHost;
using tonekit_test::RowWith;

constexpr std::uint16_t kHidden = 0x2120;
constexpr std::uint16_t kUnderline = 0x0607;

// Characters that tell their own position: "abc...zABC...Z0..9abc...".
std::string Sample(std::size_t length) {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += kChars[i % kChars.size()];
  return text;
}

void FillRow(int row, char c) {
  GoToCell(1, row);
  WriteText(std::string(kScreenColumns, c));
}

// A row of 'x' that a slide at `column` has passed: the 'x' left of the
// column stay, the text sits at the column, blanks follow.
std::string PassedRow(std::string_view text, int column) {
  std::string row = RowWith(text, column);
  for (int x = 0; x < column - 1; ++x) row[static_cast<std::size_t>(x)] = 'x';
  return row;
}

TEST(CursorSwitch, ZeroHidesOneShowsOthersDoNothing) {
  VirtualHost host;
  RunProgram(host, [] {
    const struct {
      std::uint8_t mode;
      std::uint16_t shape;
    } steps[] = {{0, kHidden},    {7, kHidden},      {1, kUnderline},
                 {2, kUnderline}, {255, kUnderline}, {0, kHidden}};
    for (const auto& step : steps) {
      effects::CursorSwitch(step.mode);
      EXPECT_EQ(pc::CursorShape(), step.shape) << "mode " << int{step.mode};
    }
  });
}

TEST(SlideInLeft, TwoCharactersFrameByFrame) {
  RecordingHost host;
  RunProgram(host, [] {
    SetTextAttr(0x1E);
    effects::SlideInLeft("AB", 5, 5);
  });
  // 80 frames, then the flush at the end with the cursor shown again.
  ASSERT_EQ(host.snapshots.size(), 81u);
  for (int i = 0; i < 80; ++i) {
    const auto& frame = host.snapshots[static_cast<std::size_t>(i)];
    const int column = 80 - i;
    SCOPED_TRACE("frame at column " + std::to_string(column));
    // Column 80 shows "A"; from 78 on the blank behind erases the old "B".
    EXPECT_EQ(frame.Row(5), RowWith("AB", column));
    EXPECT_EQ(frame.Row(4), std::string(80, ' '));
    EXPECT_EQ(frame.Row(6), std::string(80, ' '));
    EXPECT_EQ(frame.Attr(column, 5), 0x1E);
    if (column <= 78) {
      EXPECT_EQ(frame.Attr(column + 2, 5), 0x1E);  // the blank
    }
    EXPECT_EQ(frame.cursor_shape, kHidden);
    EXPECT_EQ(frame.at_us, i * 5000);
    // The first three frames write column 80 and leave the cursor on the
    // next row; the others stop behind the blank.
    if (i < 3) {
      EXPECT_EQ(frame.cursor_column, 1);
      EXPECT_EQ(frame.cursor_row, 6);
    } else {
      EXPECT_EQ(frame.cursor_column, column + 3);
      EXPECT_EQ(frame.cursor_row, 5);
    }
  }
  EXPECT_EQ(host.snapshots.back().cursor_shape, kUnderline);
  EXPECT_EQ(host.inner.ClockUs(), 400'000);
  EXPECT_EQ(host.inner.ExitCode(), 0);
}

TEST(SlideInLeft, EmptyTextWritesABlankAtEveryColumn) {
  RecordingHost host;
  RunProgram(host, [] {
    FillRow(3, 'x');
    effects::SlideInLeft("", 3, 0);
  });
  ASSERT_EQ(host.snapshots.size(), 81u);
  for (int i = 0; i < 80; ++i) {
    const auto& frame = host.snapshots[static_cast<std::size_t>(i)];
    const int column = 80 - i;
    EXPECT_EQ(frame.Row(3), PassedRow("", column)) << "frame at column " << column;
    // Only the blank at column 80 wraps the cursor.
    EXPECT_EQ(frame.cursor_row, i == 0 ? 4 : 3);
    EXPECT_EQ(frame.cursor_column, i == 0 ? 1 : column + 1);
  }
}

TEST(SlideInLeft, OnTheWindowsBottomRowEachWrappingFrameScrolls) {
  RecordingHost host;
  RunProgram(host, [] {
    for (int row = 1; row <= 4; ++row) {
      GoToCell(1, row);
      WriteText("row" + std::to_string(row));
    }
    effects::SlideInLeft("AB", 25, 0);
  });
  ASSERT_EQ(host.snapshots.size(), 81u);
  // Frames at 80, 79 and 78 write column 80 and scroll the window up.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(host.snapshots[i].Row(1), RowWith("row" + std::to_string(std::min<std::size_t>(i + 2, 4)), 1))
        << "after frame " << i;
  const auto& last = host.snapshots[79];
  EXPECT_EQ(last.Row(1), RowWith("row4", 1));
  EXPECT_EQ(last.Row(22), RowWith("A", 80));
  EXPECT_EQ(last.Row(23), RowWith("AB", 79));
  EXPECT_EQ(last.Row(24), RowWith("AB", 78));
  EXPECT_EQ(last.Row(25), RowWith("AB", 1));
}

TEST(SlideInLeft, TextLongerThanTheRowWrapsEveryFrame) {
  const std::string text = Sample(100);
  RecordingHost host;
  RunProgram(host, [&] { effects::SlideInLeft(ShortText(text), 12, 0); });
  ASSERT_EQ(host.snapshots.size(), 81u);
  for (int i = 0; i < 80; ++i) {
    const auto& frame = host.snapshots[static_cast<std::size_t>(i)];
    EXPECT_EQ(frame.Row(12), RowWith(text, 80 - i));
    EXPECT_EQ(frame.Row(13), std::string(80, ' '));  // nothing past column 80
    EXPECT_EQ(frame.cursor_column, 1);
    EXPECT_EQ(frame.cursor_row, 13);
  }
  EXPECT_EQ(host.snapshots[79].Row(12), text.substr(0, 80));
}

TEST(SlideInCentre, StopsAtTheTruncatedCentreColumn) {
  const struct {
    std::size_t length;
    int column;
  } cases[] = {{0, 40}, {1, 39}, {30, 25}, {37, 21}, {59, 10}, {78, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    const std::string text = Sample(c.length);
    RecordingHost host;
    RunProgram(host, [&] {
      FillRow(17, 'x');
      effects::SlideInCentre(ShortText(text), 17, 5);
    });
    const auto frames = static_cast<std::size_t>(81 - c.column);
    ASSERT_EQ(host.snapshots.size(), frames + 1);
    EXPECT_EQ(host.snapshots[frames - 1].Row(17), PassedRow(text, c.column));
    EXPECT_EQ(host.snapshots[frames - 1].cursor_shape, kHidden);
    EXPECT_EQ(host.snapshots.back().cursor_shape, kUnderline);
    EXPECT_EQ(host.inner.ClockUs(), static_cast<std::int64_t>(frames) * 5000);
    EXPECT_EQ(host.inner.ExitCode(), 0);
  }
}

// 79 characters or more put the centre at column 0 or left of it: the frame
// for column 0 lands where the cursor stands, then the byte-sized column
// counter goes below 0.
TEST(SlideInCentre, SeventyNineCharactersOrMoreEndWithRangeError) {
  std::string reports[2];
  const std::size_t lengths[] = {79, 100};
  for (int k = 0; k < 2; ++k) {
    const std::string text = Sample(lengths[k]);
    SCOPED_TRACE("length " + std::to_string(text.size()));
    RecordingHost host;
    const int exit_code = RunProgram(host, [&] {
      FillRow(11, 'x');
      FillRow(12, 'x');
      effects::SlideInCentre(ShortText(text), 10, 0);
      ADD_FAILURE() << "returned";
    });
    EXPECT_EQ(exit_code, 201);
    // Frames at 80..1 and the one for column 0, then the report's flush.
    ASSERT_EQ(host.snapshots.size(), 82u);
    const auto& zero = host.snapshots[80];
    EXPECT_EQ(zero.Row(10), RowWith(text, 1));
    if (text.size() == 79) {
      // The frame at column 1 ended with its blank in column 80: the text
      // and a blank follow on the next row.
      EXPECT_EQ(zero.Row(11), RowWith(text, 1));
      EXPECT_EQ(zero.Row(12), std::string(80, 'x'));
    } else {
      // 81 characters from column 1 of row 11, no blank.
      EXPECT_EQ(zero.Row(11), text.substr(0, 80));
      EXPECT_EQ(zero.Row(12), text.substr(80, 1) + std::string(79, 'x'));
    }
    EXPECT_EQ(zero.cursor_shape, kHidden);
    reports[k] = host.inner.ConsoleText();
    EXPECT_TRUE(
        std::regex_search(reports[k], std::regex(R"(Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$)")))
        << reports[k];
  }
  // Both fail at the same place in the code.
  const auto report_of = [](const std::string& console) {
    return console.substr(console.rfind("Runtime error"));
  };
  EXPECT_EQ(report_of(reports[0]), report_of(reports[1]));
}

TEST(SlideThrough, SlidesInThenOffTheLeftEdge) {
  const struct {
    std::string text;
    std::size_t scroll_steps;
  } cases[] = {{"", 0}, {" ", 1}, {Sample(10), 10}, {Sample(100), 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.text.size()));
    RecordingHost host;
    RunProgram(host, [&] {
      FillRow(7, 'x');
      effects::SlideThrough(ShortText(c.text), 7, 5);
    });
    const std::size_t frames = 80 + c.scroll_steps;
    ASSERT_EQ(host.snapshots.size(), frames + 1);
    for (int i = 0; i < 80; ++i)
      ASSERT_EQ(host.snapshots[static_cast<std::size_t>(i)].Row(7), PassedRow(c.text, 80 - i))
          << "frame " << i;
    // Each step drops one more of the (at most 80) characters the row shows.
    for (std::size_t k = 1; k <= c.scroll_steps; ++k) {
      const auto& frame = host.snapshots[79 + k];
      const std::string left = k < 80 ? c.text.substr(k, 80 - k) : "";
      ASSERT_EQ(frame.Row(7), RowWith(left, 1)) << "step " << k;
      EXPECT_EQ(frame.cursor_column, static_cast<int>(left.size()) + 1);
      EXPECT_EQ(frame.cursor_row, 7);
      EXPECT_EQ(frame.cursor_shape, kHidden);
    }
    EXPECT_EQ(host.snapshots.back().Row(7), std::string(80, ' '));
    EXPECT_EQ(host.snapshots.back().cursor_shape, kUnderline);
    EXPECT_EQ(host.inner.ClockUs(), static_cast<std::int64_t>(frames) * 5000);
  }
}

}  // namespace
