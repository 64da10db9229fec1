// The PC speaker device: the events it writes (to a FIFO standing in for the
// input device, each read back without waiting the moment its change is
// made), finding the device in a fake sysfs tree, why it cannot be opened,
// and a real input device made through uinput where the machine has it.
#include "platform/sound/pc_speaker.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc_speaker_discovery.h"
#include "shell.h"

namespace platform::sound {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using tonekit_test::TempDir;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct Tone {
  std::uint16_t type, code;
  std::int32_t value;
  friend bool operator==(const Tone&, const Tone&) = default;
};
std::ostream& operator<<(std::ostream& out, const Tone& t) {
  return out << "{type " << t.type << ", code " << t.code << ", value " << t.value << "}";
}
constexpr Tone SndTone(std::int32_t hz) { return {EV_SND, SND_TONE, hz}; }

// The read end of a FIFO, opened before the device so that the device's
// open finds a reader.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  ~FifoReader() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Every record there is already, without waiting.
  std::vector<Tone> All() {
    std::vector<Tone> tones;
    input_event event{};
    while (read(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
      tones.push_back({event.type, event.code, event.value});
    }
    return tones;
  }

 private:
  int fd_ = -1;
};

// A device named by path, on a FIFO that the test reads.
class PcSpeakerOnFifo : public testing::Test {
 protected:
  void SetUp() override {
    opened_ = OpenPcSpeaker(PcSpeakerChoice{fifo_.string()});
    ASSERT_NE(opened_.device, nullptr) << opened_.reason;
  }

  TempDir dir_;
  fs::path fifo_ = dir_ / "speaker";
  FifoReader reader_{fifo_};
  OpenedSpeaker opened_;
};

TEST_F(PcSpeakerOnFifo, WritesEachChangeAtOnceAsAToneEvent) {
  // Opening silences the speaker, in case an earlier run left a tone on.
  EXPECT_EQ(reader_.All(), std::vector<Tone>{SndTone(0)});

  // A = 440 Hz, the top note, a legato change, off; then 19 Hz, below what
  // the driver plays, twice (told once), with a playable tone between.
  const struct {
    bool on;
    std::uint16_t divisor;
    std::int32_t hz;
  } changes[] = {{true, 2711, 440}, {true, 284, 4201}, {true, 42613, 28}, {false, 42613, 0},
                 {true, 62799, 0},  {true, 2711, 440}, {true, 62799, 0},  {false, 62799, 0}};
  // Driven as the host will: each change at an absolute deadline, 2 ms apart.
  const auto start = Clock::now();
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(2 * (i + 1)));
    opened_.device->SpeakerChanged(changes[i].on, changes[i].divisor);
    // Written at once, whole: it is there to be read without waiting, and
    // nothing else is.
    EXPECT_EQ(reader_.All(), std::vector<Tone>{SndTone(changes[i].hz)}) << "change " << i;
  }
  EXPECT_EQ(
      opened_.device->Notices(),
      std::vector<std::string>{
          "The PC speaker plays only 21 to 32766 Hz; tones outside that (the first: 19.0 Hz) were silent."});

  // Silenced on the way out: by SilenceNow (as from a signal handler), and
  // when the device goes.
  opened_.device->SpeakerChanged(true, 2711);
  opened_.device->SilenceNow();
  opened_.device.reset();
  EXPECT_EQ(reader_.All(), (std::vector<Tone>{SndTone(440), SndTone(0), SndTone(0)}));
}

TEST_F(PcSpeakerOnFifo, SaysOnceWhenItsWritesFail) {
  reader_.Close();
  // The hosts ignore SIGPIPE; here too, or the test would end.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  opened_.device->SpeakerChanged(true, 2711);
  opened_.device->SpeakerChanged(false, 2711);
  opened_.device->SilenceNow();
  const auto notices = opened_.device->Notices();
  opened_.device.reset();
  sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(notices, std::vector<std::string>{"Writing to the PC speaker " + fifo_.string() +
                                              " failed: Broken pipe."});
}

// The reason an open fails, as a user without root's override would see it.
std::string ReasonWithoutPrivileges(const PcSpeakerChoice& choice) {
  if (geteuid() != 0) return OpenPcSpeaker(choice).reason;
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // Root's override of file modes goes with its ids.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(2);
    }
    const std::string reason = OpenPcSpeaker(choice).reason;
    const bool written = write(out[1], reason.data(), reason.size()) == static_cast<ssize_t>(reason.size());
    _exit(written ? 0 : 3);
  }
  close(out[1]);
  std::string reason;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    reason.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? reason : "the unprivileged child failed";
}

TEST(PcSpeakerDevice, SaysInOneLineWhyItCannotOpenAndWhatGrantsAccess) {
  TempDir dir;
  // A device no one may write to (but root, which is why the reason is
  // taken as nobody), in a folder anyone may reach.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const fs::path refused = dir / "event3";
  WriteFile(refused, "");
  fs::permissions(refused, fs::perms::owner_read);
  const fs::path no_reader = dir / "fifo";
  ASSERT_EQ(mkfifo(no_reader.c_str(), 0600), 0);

  const struct {
    fs::path path;
    std::string reason;
  } cases[] = {
      {refused, "Cannot open the PC speaker " + refused.string() +
                    ": Permission denied; a udev rule that tags this device uaccess gives your login "
                    "write access to it (Debian's beep package installs one for the PC speaker, "
                    "70-pcspkr-beep.rules)."},
      // A FIFO with no reader fails at once rather than waiting for one.
      {no_reader, "Cannot open the PC speaker " + no_reader.string() + ": No such device or address."},
      {dir / "missing", "Cannot open the PC speaker " + dir / "missing" + ": No such file or directory."},
  };
  for (const auto& c : cases) {
    const PcSpeakerChoice choice{c.path.string()};
    const std::string reason =
        c.path == refused ? ReasonWithoutPrivileges(choice) : OpenPcSpeaker(choice).reason;
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
}

TEST(PcSpeakerDiscovery, ReadsTheToneBitOfASysfsBitmap) {
  const struct {
    std::string_view text;
    bool tones;
  } cases[] = {{"6\n", true}, {"4", true},     {"7\n", true},   {"2\n", false},   {"0\n", false}, {"", false},
               {"\n", false}, {"zz\n", false}, {"1 6\n", true}, {"6 0\n", false}, {"6x", false}};
  for (const auto& c : cases) EXPECT_EQ(TakesTones(c.text), c.tones) << '"' << c.text << '"';
}

// A sysfs tree as the kernel lays it out: the class entries link to the
// devices, whose `device` links to the parent.
class FakeSysfs {
 public:
  // An input device `input` with event node `event` under parent, taking
  // the sound events in `snd` (omitted: no sound capabilities at all).
  void Add(const std::string& parent, const std::string& input, const std::string& event,
           std::optional<std::string> snd) {
    const fs::path devices = root() / "sys/devices" / parent;
    const fs::path input_dir = devices / "input" / input;
    fs::create_directories(input_dir / event);
    fs::create_directories(input_dir / "capabilities");
    if (snd) WriteFile(input_dir / "capabilities/snd", *snd);
    fs::create_directory_symlink("../..", input_dir / "device");  // the parent
    fs::create_directory_symlink("..", input_dir / event / "device");
    fs::create_directories(root() / "sys/class/input");
    fs::create_directory_symlink(input_dir / event, root() / "sys/class/input" / event);
  }
  fs::path root() const { return dir_.path(); }

 private:
  TempDir dir_;
};

TEST(PcSpeakerDiscovery, FindsOnlyThePcspkrDeviceThatTakesTones) {
  struct Device {
    std::string parent, input, event;
    std::optional<std::string> snd;
  };
  const Device keyboard{"platform/i8042/serio0", "input1", "event1", "0\n"};
  const Device mouse{"platform/i8042/serio1", "input2", "event2", std::nullopt};
  const Device chip_beep{"pci0000:00/0000:00:1f.3", "input9", "event9", "6\n"};
  const Device pc_speaker{"platform/pcspkr", "input4", "event4", "6\n"};
  const Device pc_speaker_bell_only{"platform/pcspkr", "input4", "event4", "2\n"};
  const struct {
    std::vector<Device> devices;
    std::string found;  // under dev/input, empty for none
  } cases[] = {
      {{keyboard, mouse, chip_beep, pc_speaker}, "event4"},
      {{chip_beep, keyboard}, ""},  // a sound chip's beep is used only when named
      {{pc_speaker_bell_only}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    FakeSysfs sysfs;
    for (const auto& d : c.devices) sysfs.Add(d.parent, d.input, d.event, d.snd);
    const FoundSpeaker found = FindPcSpeaker(sysfs.root());
    if (c.found.empty()) {
      EXPECT_EQ(found.node, fs::path());
      EXPECT_EQ(found.reason, "There is no PC speaker here: no input device in " +
                                  (sysfs.root() / "sys/class/input").string() +
                                  " belongs to the pcspkr driver (is its module loaded?).");
    } else {
      EXPECT_EQ(found.node, sysfs.root() / "dev/input" / c.found);
    }
  }
}

TEST(PcSpeakerDiscovery, PlaysOnTheDeviceFound) {
  FakeSysfs sysfs;
  sysfs.Add("platform/pcspkr", "input4", "event4", "6\n");
  fs::create_directories(sysfs.root() / "dev/input");
  FifoReader reader(sysfs.root() / "dev/input/event4");
  auto opened = OpenPcSpeaker(PcSpeakerChoice{}, sysfs.root());
  ASSERT_NE(opened.device, nullptr) << opened.reason;
  opened.device->SpeakerChanged(true, 2711);
  EXPECT_EQ(reader.All(), (std::vector<Tone>{SndTone(0), SndTone(440)}));

  EXPECT_EQ(OpenPcSpeaker(PcSpeakerChoice{}, sysfs.root() / "elsewhere")
                .reason.rfind("There is no PC speaker here", 0),
            0u);
}

// A real input device that takes tones, made through uinput: what the device
// writes goes through the kernel's input layer and comes back on the uinput
// descriptor.
class UinputSpeaker {
 public:
  // Empty when it can be used, else why not.
  std::string Create() {
    fd_ = open("/dev/uinput", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return std::string("cannot open /dev/uinput: ") + std::strerror(errno);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::strncpy(setup.name, "tonekit test speaker", sizeof setup.name - 1);
    if (ioctl(fd_, UI_SET_EVBIT, EV_SND) != 0 || ioctl(fd_, UI_SET_SNDBIT, SND_TONE) != 0 ||
        ioctl(fd_, UI_DEV_SETUP, &setup) != 0 || ioctl(fd_, UI_DEV_CREATE) != 0) {
      return std::string("cannot make an input device through uinput: ") + std::strerror(errno);
    }
    created_ = true;
    char name[64] = {};
    if (ioctl(fd_, UI_GET_SYSNAME(sizeof name - 1), name) < 0) {
      return std::string("uinput does not tell the device's name: ") + std::strerror(errno);
    }
    const fs::path sys = fs::path("/sys/class/input") / name;
    std::error_code error;
    for (fs::directory_iterator it(sys, error), end; !error && it != end; it.increment(error)) {
      const std::string entry = it->path().filename().string();
      if (entry.starts_with("event")) node_ = fs::path("/dev/input") / entry;
    }
    if (node_.empty()) return "the kernel made " + sys.string() + " without an event device";
    // devtmpfs or udev makes the node; give it a few seconds.
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (!fs::exists(node_) && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(node_))
      return "no " + node_.string() + " appeared for " + sys.string() + " (no devtmpfs or udev)";
    return {};
  }
  ~UinputSpeaker() {
    if (created_) ioctl(fd_, UI_DEV_DESTROY);
    if (fd_ >= 0) close(fd_);
  }
  const fs::path& node() const { return node_; }

  // The sound events the device was sent, as they arrive.
  std::vector<Tone> Take(std::size_t count) {
    std::vector<Tone> tones;
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (tones.size() < count && Clock::now() < give_up) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) != 1) continue;
      input_event event{};
      if (read(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) continue;
      if (event.type == EV_SND) tones.push_back({event.type, event.code, event.value});
    }
    return tones;
  }

 private:
  int fd_ = -1;
  bool created_ = false;
  fs::path node_;
};

TEST(PcSpeakerUinput, PlaysThroughTheKernelsInputLayer) {
  UinputSpeaker uinput;
  if (const std::string why = uinput.Create(); !why.empty()) GTEST_SKIP() << why;
  // Named by path: it takes tones, but is not the PC speaker.
  EXPECT_NE(FindPcSpeaker("/").node, uinput.node());
  auto opened = OpenPcSpeaker(PcSpeakerChoice{uinput.node().string()});
  ASSERT_NE(opened.device, nullptr) << opened.reason;
  opened.device->SpeakerChanged(true, 2711);
  opened.device->SpeakerChanged(true, 284);
  opened.device->SpeakerChanged(false, 284);
  opened.device->SpeakerChanged(true, 42613);
  opened.device.reset();
  EXPECT_EQ(uinput.Take(6), (std::vector<Tone>{SndTone(0), SndTone(440), SndTone(4201), SndTone(0),
                                               SndTone(28), SndTone(0)}));
}

}  // namespace
}  // namespace platform::sound
