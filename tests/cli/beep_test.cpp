// tonekit beep: option sets as beep reads them, and the speaker timeline
// each gives on the virtual host.
#include "beep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "platform/virtual_host.h"

namespace {

using tonekit_cli::ParseBeep;

struct Tone {
  std::int64_t start_ms, end_ms;
  std::uint16_t divisor;
  friend bool operator==(const Tone&, const Tone&) = default;
};

void PrintTo(const Tone& t, std::ostream* os) {
  *os << "{" << t.start_ms << "-" << t.end_ms << " /" << t.divisor << "}";
}

struct Played {
  std::vector<Tone> tones;
  std::int64_t end_ms = 0;
  std::string output;
};

Played Beep(const std::vector<std::string>& args, const std::string& input = "") {
  const auto plan = ParseBeep(args);
  EXPECT_EQ(plan.error, "");
  platform::VirtualHost host;
  std::istringstream in(input);
  std::ostringstream out, log;
  platform::RunProgram(host, [&] { tonekit_cli::PlayBeep(plan, in, out, log); });
  Played played;
  for (const auto& t : host.Tones()) played.tones.push_back({t.start_us / 1000, t.end_us / 1000, t.divisor});
  played.end_ms = host.ClockUs() / 1000;
  played.output = out.str();
  return played;
}

// Divisors: 1193180 div Hz.
constexpr std::uint16_t k440 = 2711, k441 = 2705, k1000 = 1193, k500 = 2386, k600 = 1988;

TEST(Beep, OptionSetsGiveBeepsTimeline) {
  struct Case {
    std::vector<std::string> args;
    std::vector<Tone> tones;
    std::int64_t end_ms;
  };
  const std::vector<Case> cases = {
      {{}, {{0, 200, k440}}, 200},
      {{"-f", "1000", "-l", "50", "-r", "3"}, {{0, 50, k1000}, {150, 200, k1000}, {300, 350, k1000}}, 350},
      // -D waits after the last repeat too; the last of -d and -D counts.
      {{"-f", "1000", "-l", "50", "-r", "2", "-D", "30"}, {{0, 50, k1000}, {80, 130, k1000}}, 160},
      {{"-D", "30", "-d", "20", "-l", "10", "-r", "2"}, {{0, 10, k440}, {30, 40, k440}}, 40},
      // A real frequency is rounded to the nearest Hz.
      {{"-f", "440.5", "-l", "10"}, {{0, 10, k441}}, 10},
      {{"-f", "440.49", "-l", "10"}, {{0, 10, k440}}, 10},
      // Below 19 Hz the PC's speaker stays silent, for the tone's length.
      {{"-f", "18", "-l", "100"}, {}, 100},
      // -n starts a tone with beep's defaults.
      {{"-f", "500", "-l", "10", "-n", "-f", "600", "-l", "20"}, {{0, 10, k500}, {10, 30, k600}}, 30},
      {{"-l", "10", "-r", "2", "-d", "5", "--new", "-l", "10", "-e", "/dev/input/by-path/pcspkr"},
       {{0, 10, k440}, {15, 25, k440}, {25, 35, k440}},
       35},
      // A length beyond one 16-bit wait.
      {{"-l", "70000"}, {{0, 70000, k440}}, 70000},
      {{"-r", "0"}, {}, 0},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    const Played played = Beep(c.args);
    EXPECT_EQ(played.tones, c.tones);
    EXPECT_EQ(played.end_ms, c.end_ms);
  }
}

TEST(Beep, StandardInputIsCopiedWithABeepPerLineOrCharacter) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::size_t beeps;
  };
  const std::vector<Case> cases = {
      {{"-s", "-l", "10", "-d", "0"}, "one\ntwo\n", 2},
      {{"-s", "-l", "10"}, "one\ntwo", 2},
      {{"-s", "-l", "10"}, "", 0},
      {{"-c", "-l", "10"}, "ab\n", 3},
      {{"-c", "-l", "10", "-n", "-l", "5"}, "ab", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Played played = Beep(c.args, c.input);
    EXPECT_EQ(played.output, c.input);
    EXPECT_EQ(played.tones.size(), c.beeps);
  }
}

TEST(Beep, BadOptionsAreUsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-f", "-5"},
                                                                                    {"-f", "20001"},
                                                                                    {"-f", "4x"},
                                                                                    {"-l", "ten"},
                                                                                    {"-r", "-1"},
                                                                                    {"-d"},
                                                                                    {"-q"},
                                                                                    {"--volume"},
                                                                                    {"loud"}}) {
    EXPECT_NE(ParseBeep(args).error, "") << args[0];
  }
  EXPECT_TRUE(ParseBeep({"-h"}).help);
  for (const char* v : {"-v", "-V", "--version"}) EXPECT_TRUE(ParseBeep({v}).version) << v;
  EXPECT_TRUE(ParseBeep({"--debug"}).verbose);
  // The sound options stay text until the command checks them with the
  // variables, between beep's own options in any order.
  const auto sound = ParseBeep({"-f", "300", "--volume", "40", "-n", "--tone=speaker", "--speaker", "pc:x"});
  EXPECT_EQ(sound.error, "");
  EXPECT_EQ(sound.tones.size(), 2u);
  EXPECT_EQ(sound.sound.volume, "40");
  EXPECT_EQ(sound.sound.tone, "speaker");
  EXPECT_EQ(sound.sound.speaker, "pc:x");
  // -e with an input device is the PC speaker there; --speaker still wins;
  // a console device leaves the sound card.
  EXPECT_EQ(ParseBeep({"-e", "/dev/input/event3"}).sound.speaker, "pc:/dev/input/event3");
  EXPECT_EQ(ParseBeep({"-e", "/dev/input/event3", "--speaker", "card"}).sound.speaker, "card");
  EXPECT_FALSE(ParseBeep({"-e", "/dev/tty0"}).sound.speaker.has_value());
}

}  // namespace
