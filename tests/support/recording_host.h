// A test host that keeps a copy of the screen at every flush (the platform
// flushes at each WaitMs, so a slide's frames are its flushes) and hands
// everything else to a virtual host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forwarding_host.h"
#include "platform/emulated_pc.h"
#include "platform/host.h"
#include "platform/virtual_host.h"

namespace tonekit_test {

struct Snapshot {
  platform::ScreenCells cells;
  int cursor_column;  // 1-based screen column and row
  int cursor_row;
  std::uint16_t cursor_shape;
  std::int64_t at_us;  // program time of the flush

  // Screen row (1-based) as 80 characters.
  std::string Row(int row) const {
    std::string text;
    for (int x = 0; x < platform::kScreenColumns; ++x)
      text += static_cast<char>(cells.At(x, row - 1).character);
    return text;
  }
  std::uint8_t Attr(int column, int row) const { return cells.At(column - 1, row - 1).attr; }
};

class RecordingHost final : public ForwardingTo<platform::VirtualHost> {
 public:
  std::vector<Snapshot> snapshots;

  bool Present(const platform::Display& display) override {
    snapshots.push_back({*display.cells, display.cursor_column + 1, display.cursor_row + 1,
                         display.cursor_shape, platform::pc::TimelineUs()});
    return ForwardingHost::Present(display);
  }
};

// 80 blanks with `text` placed from 1-based `column` on, cut at column 80.
inline std::string RowWith(std::string_view text, int column) {
  std::string row(platform::kScreenColumns, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int x = column - 1 + static_cast<int>(i);
    if (x >= 0 && x < platform::kScreenColumns) row[static_cast<std::size_t>(x)] = text[i];
  }
  return row;
}

}  // namespace tonekit_test
