// qev-sim: the device simulator as a program. Without a device it creates a pseudo-terminal
// and prints the path of its slave, the name to open in the tool; with one it serves there.
// It serves until SIGINT, SIGTERM or SIGHUP.

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "sim/device_simulator.h"

namespace {

void Usage(std::FILE* Out) {
  std::fprintf(Out,
               "usage: qev-sim [--paced] [--trace] [--name XXXX] [DEVICE]\n"
               "  DEVICE      serve on this serial device instead of a new pseudo-terminal\n"
               "  --paced     send replies at 38400 baud, about 260 us per byte\n"
               "  --trace     print every request received, as 'request' and its bytes in hex\n"
               "  --name XXXX the four name bytes the device reports (default 0105)\n");
}

// Prints each request as it arrives, until Stop is set: "request 53 01 07 0f 00 ...".
void TraceRequests(qev::sim::TDeviceSimulator& Sim, const std::atomic<bool>& Stop) {
  std::size_t printed = 0;
  while (!Stop) {
    if (!Sim.WaitForRequests(printed + 1, std::chrono::milliseconds(100))) continue;
    const auto requests = Sim.Requests();
    for (; printed < requests.size(); ++printed) {
      std::string line = "request";
      for (const std::uint8_t byte : requests[printed]) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", byte);
        line += hex;
      }
      std::cout << line << std::endl;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool paced = false;
  bool trace = false;
  std::string name = "0105";
  std::string device;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--paced") {
      paced = true;
    } else if (arg == "--trace") {
      trace = true;
    } else if (arg == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage(stdout);
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && device.empty()) {
      device = arg;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (name.size() != 4) {
    std::fprintf(stderr, "qev-sim: --name takes exactly four bytes, not \"%s\"\n", name.c_str());
    return 2;
  }

  // The simulator's thread inherits this mask, so the signals reach sigwait below only.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto sim = device.empty() ? std::make_unique<qev::sim::TDeviceSimulator>()
                            : std::make_unique<qev::sim::TDeviceSimulator>(device);
  if (sim->Path().empty()) {
    if (device.empty())
      std::fprintf(stderr, "qev-sim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    else
      std::fprintf(stderr, "qev-sim: cannot serve on %s\n", device.c_str());
    return 1;
  }
  sim->Update([&](qev::sim::TDeviceModel& m) {
    for (std::size_t i = 0; i < 4; ++i) m.NameBytes[i] = static_cast<std::uint8_t>(name[i]);
  });
  qev::sim::TFaults faults;
  faults.Paced = paced;
  sim->SetFaults(faults);

  std::cout << sim->Path() << std::endl;

  std::atomic<bool> stopTrace{false};
  std::thread tracer;
  if (trace) tracer = std::thread(TraceRequests, std::ref(*sim), std::cref(stopTrace));

  int signal = 0;
  while (sigwait(&stop, &signal) != 0) {
  }
  stopTrace = true;
  if (tracer.joinable()) tracer.join();
  return 0;
}
