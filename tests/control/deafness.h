#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "sim/device_simulator.h"

namespace qev::test {

// A device that does not answer some requests, and babbles meanwhile so that every read of the
// controller gets bytes at once (frames that answer nothing): a silent attempt costs little
// real time.
// Which decides per request; the babble stops before the next request that is answered.
class TDeafness {
 public:
  explicit TDeafness(sim::TDeviceSimulator& Device) : FDevice(Device) {
    FThread = std::thread([this] {
      // A whole frame that no request accepts, so that a reply sent after it stays whole.
      std::vector<std::uint8_t> chunk(64, 0x00);
      chunk.front() = PKT_START;
      chunk.back() = PKT_END;
      // Sending is raised before On is looked at, and Quiet lowers On before it looks at
      // Sending: one of the two sees the other's change, so no chunk starts unseen.
      while (!FStop) {
        FState->Sending = true;
        const bool on = FState->On;
        if (on) FDevice.SendRaw(chunk);
        FState->Sending = false;
        if (!on) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~TDeafness() {
    FStop = true;
    FThread.join();
  }
  TDeafness(const TDeafness&) = delete;
  TDeafness& operator=(const TDeafness&) = delete;

  // Ignored requests are neither carried out nor answered; muted ones are carried out only.
  void Set(std::function<bool(const std::vector<std::uint8_t>&)> Ignored,
           std::function<bool(const std::vector<std::uint8_t>&)> Muted) {
    sim::TFaults f;
    f.Paced = true;
    // The simulator may still call a fault after this object is gone: the faults hold the
    // babble's state, not the object. A request that got these faults just before a Clear or
    // a later Set may call them after it: they then start no babble.
    const std::uint64_t set = [this] {
      std::lock_guard<std::mutex> lock(FState->Lock);
      return ++FState->Generation;
    }();
    const auto deaf = [State = FState, set](bool Deaf) {
      if (Deaf) {
        std::lock_guard<std::mutex> lock(State->Lock);
        if (State->Generation == set) State->On = true;
      } else {
        Quiet(*State);
      }
      return Deaf;
    };
    if (Ignored)
      f.Ignore = [Ignored, deaf](const std::vector<std::uint8_t>& R) { return deaf(Ignored(R)); };
    if (Muted) {
      f.Mute = [Muted, deaf](const std::vector<std::uint8_t>& R) { return deaf(Muted(R)); };
      if (!Ignored) f.Ignore = [deaf](const std::vector<std::uint8_t>&) { return deaf(false); };
    }
    FDevice.SetFaults(f);
  }
  void Clear() {
    {
      std::lock_guard<std::mutex> lock(FState->Lock);
      ++FState->Generation;
    }
    Quiet(*FState);
    FDevice.SetFaults({});
  }

 private:
  // Ends the babble before a reply goes out: the last frame of it, and a pause longer than the
  // port's gap between bytes, so that the controller reads the reply apart from the babble.
  struct TBabble {
    std::atomic<bool> On{false};
    std::atomic<bool> Sending{false};
    std::mutex Lock;               // guards Generation, and On against the faults of an earlier Set
    std::uint64_t Generation = 0;  // counts the Set and Clear calls
  };
  // A request ignored meanwhile (the faults are still in place while Clear quiets the babble)
  // turns it on again: it is turned off until it stays off, or the babble would run on, and the
  // wait for its end never end, once the line is full.
  static void Quiet(TBabble& State) {
    if (!State.On.exchange(false)) return;
    while (State.On.exchange(false) || State.Sending) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }

  sim::TDeviceSimulator& FDevice;
  std::shared_ptr<TBabble> FState = std::make_shared<TBabble>();
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace qev::test
