#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/qcr_packets.h"

namespace qev::sim {

// Faults that a test switches on and off while the simulator runs.
struct TFaults {
  bool Silent = false;                // requests are read and never answered
  std::uint32_t DelayMs = 0;          // wait before every reply
  bool SplitReply = false;            // each reply in two writes, SplitGapMs apart
  std::uint32_t SplitGapMs = 120;     // more than the 50 ms inter-byte time-out of the port
  bool NoiseBefore = false;           // a few bytes that hold no frame start before each reply
  bool WrongCode = false;             // byte 0 of every reply changed to a code nobody asked for
  bool WrongDayEcho = false;          // 'S' acknowledgements and 'R' replies name another day
  bool HoldBack = false;              // a reply is sent only after the next request arrives
  bool Paced = false;                 // bytes leave at 38400 baud, about 260 us each
  // Requests for which this returns true get no reply (for example the schedule of day 4).
  std::function<bool(const std::vector<std::uint8_t>& Request)> Ignore;
};

// What the device holds; every field may be read and set by tests at any time.
struct TDeviceModel {
  std::array<std::uint8_t, 4> NameBytes{'0', '1', '0', '5'};
  // The device clock runs as the PC's local clock plus this offset.
  std::chrono::milliseconds ClockOffset{0};
  // When set, the clock reads these raw bytes (Second ... day-of-week byte) instead.
  bool RawClock = false;
  std::array<std::uint8_t, 7> RawClockBytes{};
  std::array<TGetOnOffTimeResponsePacketData, 7> Schedule{};  // index = day, 0 = Sunday
  std::uint8_t LogicalAddress = 4;
  std::uint8_t HdmiInput = 1;
  std::uint8_t WorkMode = 0;
  std::uint8_t PlayerOn = 1;
  // Television power status: 0 on, 1 off, 2 switching on, 3 switching off, 4 no answer.
  std::uint8_t TvPowerState = 1;
  // How long the television stays in a switching state after a power command.
  std::chrono::milliseconds TvSwitchTime{300};
};

// Emulates the controller device on the master side of a new pseudo-terminal (Path() is the
// slave, the name the tool opens), or on a given serial device. A thread of its own reads
// requests and answers them until the simulator is destroyed or unplugged.
class TDeviceSimulator {
 public:
  TDeviceSimulator();
  explicit TDeviceSimulator(const std::string& DevicePath);
  ~TDeviceSimulator();
  TDeviceSimulator(const TDeviceSimulator&) = delete;
  TDeviceSimulator& operator=(const TDeviceSimulator&) = delete;

  const std::string& Path() const;

  void SetFaults(const TFaults& Faults);
  TFaults Faults();
  void SetModel(const TDeviceModel& Model);
  TDeviceModel Model();
  // Changes the model under the simulator's lock.
  void Update(const std::function<void(TDeviceModel&)>& Change);

  // Every request payload received, in order (unpacked from its frame).
  std::vector<std::vector<std::uint8_t>> Requests();
  void ClearRequests();
  // Waits until at least Count requests have been received in all; false on time-out.
  bool WaitForRequests(std::size_t Count, std::chrono::milliseconds Timeout);

  // Sends raw bytes to the tool, as the device would.
  void SendRaw(const std::vector<std::uint8_t>& Bytes);

  // Acts as an unplugged device: the line closes, reads and writes of the tool fail.
  void Unplug();

 private:
  // Implementation detail of the simulator.
  struct TImpl;
  TImpl* FImpl;
};

}  // namespace qev::sim
