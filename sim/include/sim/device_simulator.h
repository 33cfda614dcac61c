#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/packets.h"

namespace qev::sim {

// The code that byte 0 of every reply carries while TFaults::WrongCode is on: no request uses it.
inline constexpr std::uint8_t kWrongReplyCode = 0x5A;

// The bytes sent before every reply while TFaults::NoiseBefore is on: none is a frame start.
inline const std::vector<std::uint8_t> NoiseBytes{0x00, 0x11, 0x22};

// Faults that a test switches on and off while the simulator runs.
struct TFaults {
  // Requests are read and recorded, but neither carried out nor answered.
  bool Silent = false;
  std::uint32_t DelayMs = 0;       // wait before every reply
  bool SplitReply = false;         // each reply in two writes, SplitGapMs apart; the first
                                   // piece is the first half of the frame (rounded down)
  std::uint32_t SplitGapMs = 120;  // more than the 50 ms inter-byte time-out of the port
  bool NoiseBefore = false;        // NoiseBytes before each reply, in the same write
  bool WrongCode = false;          // byte 0 of every reply becomes kWrongReplyCode
  // 'S' acknowledgements echo day (d + 1) mod 7; 'R' replies carry day d's times but name
  // day (d + 1) mod 7.
  bool WrongDayEcho = false;
  // A reply is not sent when its request arrives but just after the next request arrives,
  // in place of that request's own reply, which is held in turn. When HoldBack is switched
  // off, a reply still held goes out on the next request, followed SplitGapMs later by that
  // request's own reply.
  bool HoldBack = false;
  bool Paced = false;  // bytes leave at 38400 baud, about 260 us each
  // Each reply goes out twice: the copy RepeatGapMs after the first (0: in the same write).
  bool RepeatReply = false;
  std::uint32_t RepeatGapMs = 0;
  // Each reply is preceded, in the same write, by the first half of its own frame cut off
  // before its end byte: a damaged frame whose start byte is followed by a whole one.
  bool CutFrameBefore = false;
  // Requests for which this returns true are recorded but neither carried out nor answered
  // (for example the schedule of day 4). Called on the simulator's thread, without its lock.
  std::function<bool(const std::vector<std::uint8_t>& Request)> Ignore;
  // Requests for which this returns true are carried out but not answered: a write is stored
  // and its acknowledgement lost. Called like Ignore.
  std::function<bool(const std::vector<std::uint8_t>& Request)> Mute;
  // Requests for which this returns true are answered but not carried out: a write is
  // acknowledged and the device keeps what it held. Called like Ignore.
  std::function<bool(const std::vector<std::uint8_t>& Request)> Forget;
  // Milliseconds after which the reply to this request goes out while the simulator goes on
  // serving the requests that follow it (0: no later than usual). The reply is the one the
  // request gets when it arrives, so a late reply tells what the device held then. Without
  // DeferClock the simulator sends it on the steady clock; with it (milliseconds, wrapping), the
  // reply goes out at the first SendDueReplies once its time has come on that clock, so that a
  // test whose time passes in its own steps sends it in step. Called like Ignore.
  std::function<std::uint32_t(const std::vector<std::uint8_t>& Request)> Defer;
  std::function<std::uint32_t()> DeferClock;
  // Milliseconds more than DelayMs before the reply to this request (for example one reply
  // that comes after its request's attempt gave up). Called like Ignore.
  std::function<std::uint32_t(const std::vector<std::uint8_t>& Request)> LateBy;
};

// What the device holds; every field may be read and set by tests at any time.
struct TDeviceModel {
  std::array<std::uint8_t, 4> NameBytes{'0', '1', '0', '5'};
  // The device clock runs as the PC's local clock plus this offset. A 'Q' request sets it.
  std::chrono::milliseconds ClockOffset{0};
  // When set, the clock reads these raw bytes (Second ... day-of-week byte) instead. A 'Q'
  // request clears it.
  bool RawClock = false;
  std::array<std::uint8_t, 7> RawClockBytes{};
  // Bits 3 and 7 of the clock's day-of-week byte. A 'Q' request sets Flag3 from its bit 3.
  bool Flag3 = false;
  bool Flag7 = false;
  // Bytes 1..7 of the last 'Q' request as received (Second ... day-of-week byte).
  std::optional<std::array<std::uint8_t, 7>> LastSetClock;
  // Index = day, 0 = Sunday. An 'R' reply for day d sends Schedule[d]: the seconds masked to
  // 7 bits under their flag, minutes and hours as they stand. An 'S' request stores the day
  // decoded with the masks of the schedule reply, with DayOfWeek = d.
  std::array<TScheduleDay, 7> Schedule{};
  std::uint8_t LogicalAddress = 4;
  std::uint8_t HdmiInput = 1;
  std::uint8_t WorkMode = 0;
  std::uint8_t PlayerOn = 1;
  // Television power status, one of TTvPowerState: what the television would answer the
  // controller. While TvUnpowered is on, the controller reports tvNoAnswer whatever it holds.
  std::uint8_t TvPowerState = tvOff;
  // How long the television stays in a switching state after a power command.
  std::chrono::milliseconds TvSwitchTime{300};
  // The television answers the controller's state query but takes none of its power commands,
  // neither the schedule's nor those of a 'V' request (which is still acknowledged).
  bool TvIgnoresController = false;
  // The television answers the controller's state query this late, and the 'W' reply waits
  // for it; an answer later than kTvAnswerLimit is not waited for, and the reply says
  // tvNoAnswer at the limit.
  std::chrono::milliseconds TvAnswerDelay{0};
  // The television is cut from the mains: it answers nothing and takes no command. Power
  // coming back leaves it off (in standby).
  bool TvUnpowered = false;
};

// How long the simulated controller waits for the television's answer to its state query.
inline constexpr std::chrono::milliseconds kTvAnswerLimit{1000};

// Emulates the controller device on the master side of a new pseudo-terminal (Path() is the
// slave, the name the tool opens), or on a given serial device. A thread of its own reads
// requests and answers them until the simulator is destroyed or unplugged.
//
// In the autonomous work mode (WorkMode 0) the simulated controller switches the television at
// each enabled switching time of its week, as its own clock (the PC's local time plus
// ClockOffset) passes it: the power-on time to on, the power-off time to off, each through its
// switching state like a power command. A time the clock jumps over (a 'Q' request, a new
// ClockOffset) is not acted on, nor are times passed in command mode or while RawClock holds
// the clock still; times that cannot occur (hour above 23, minute or second above 59) never
// match.
//
// Requests too short for their layout, schedule requests for a day above 6 and unknown codes
// are recorded and get no reply. The tool may close and reopen the pseudo-terminal any
// number of times.
class TDeviceSimulator {
 public:
  TDeviceSimulator();
  // Serves on an existing serial device or terminal, set to raw 38400 8N1. Path() is then
  // empty when the path cannot be opened or set up, and nothing is served.
  explicit TDeviceSimulator(const std::string& DevicePath);
  ~TDeviceSimulator();
  TDeviceSimulator(const TDeviceSimulator&) = delete;
  TDeviceSimulator& operator=(const TDeviceSimulator&) = delete;

  const std::string& Path() const;
  // The name the system lists for this device: Path() without the port path prefix (for
  // example "pts/3"), as a port lister gives it; Path() itself when it lacks the prefix.
  std::string ListedName() const;

  void SetFaults(const TFaults& Faults);
  TFaults Faults();
  void SetModel(const TDeviceModel& Model);
  TDeviceModel Model();
  // Changes the model under the simulator's lock.
  void Update(const std::function<void(TDeviceModel&)>& Change);

  // How many replies held by TFaults::Defer have not gone out yet.
  std::size_t DeferredReplies();
  // Sends, in the order they were held, the replies held by TFaults::Defer whose time has come.
  void SendDueReplies();

  // Every request payload received, in order (unpacked from its frame), since the start or
  // the last ClearRequests. Empty frames are not requests and are not recorded.
  std::vector<std::vector<std::uint8_t>> Requests();
  void ClearRequests();
  // The bytes that crossed the line each way (frames, noise and all) since the start or the last
  // ClearRequests: what the tool sent, and what the simulator sent it.
  struct TWireBytes {
    std::uint64_t FromTool = 0;
    std::uint64_t ToTool = 0;
  };
  TWireBytes WireBytes() const;
  // Waits until Requests() holds at least Count requests; false on time-out.
  bool WaitForRequests(std::size_t Count, std::chrono::milliseconds Timeout);

  // Sends raw bytes to the tool, as the device would: in one write, or byte by byte while
  // Paced is on. No other fault applies. Does nothing after Unplug.
  void SendRaw(const std::vector<std::uint8_t>& Bytes);

  // Acts as an unplugged device: the line closes, reads and writes of the tool fail (on a
  // pseudo-terminal the tool's writes fail with EIO and its reads see the end of the line).
  // The simulator stops serving for good.
  void Unplug();

 private:
  // Implementation detail of the simulator.
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace qev::sim
