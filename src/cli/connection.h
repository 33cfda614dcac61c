#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/known_ports.h"
#include "control/qev_control.h"

namespace qev::cli {

// The program's exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoAnswer = 1;  // the device did not answer, or did not take a write
inline constexpr int kExitUsage = 2;     // bad usage or a bad profile
inline constexpr int kExitPort = 3;      // the port does not exist or cannot be opened
// The television did not answer the controller, or is not in the state it should be in (the
// schedule's, or the one asked).
inline constexpr int kExitTelevision = 4;
inline constexpr int kExitTvOff = 5;        // tv status: off
inline constexpr int kExitTvSwitching = 6;  // tv status: switching on or off
inline constexpr int kExitOutput = 74;      // the output could not be written (sysexits' EX_IOERR)
inline constexpr int kExitInterrupted = 130;

// How long the end of the program waits for the exchange in progress to stop, once its result
// is known; after that the process ends anyway, which releases the port.
inline constexpr std::chrono::milliseconds kStopBound{700};

// Why a command ended early: its exit code and one line for the user.
struct TFailure {
  TFailure() = default;
  TFailure(int Code, std::string Message, std::string Reason = {})
      : Code(Code), Message(std::move(Message)), Reason(std::move(Reason)) {}

  int Code = kExitNoAnswer;
  std::string Message;
  // For a failed connection, a key for scripts and metrics: "no_answer", "not_found",
  // "no_controller_found", or the open failure's key (OpenFailureKey: "refused" for the
  // user's own terminal or the console); empty otherwise.
  std::string Reason;
};

struct TConnectionOptions {
  std::string Port;  // as the user gave it (see ResolvePortName); empty: the automatic search
  std::chrono::milliseconds Timeout{60'000};
  bool Verbose = false;
  bool Progress = false;  // name each port the search tries or leaves alone, on stderr
  // Nobody watches the run (a timer's): without a port it never searches, and tries only the
  // ports known to lead to a controller (see TKnownPorts).
  bool Unattended = false;
};

// One controller for the program's run, driven the way the window drives it: one request
// posted at a time, read back from the controller's cache once the worker has run it.
class TConnection {
 public:
  explicit TConnection(TConnectionOptions Options);
  ~TConnection();  // stops the worker (within the exchange in progress) and releases the port
  // Tells the worker to stop and waits at most Bound for it; false when it is still in an
  // exchange then (the caller may end the process, which releases the port). Once it gave up,
  // a later call only looks.
  bool Stop(std::chrono::milliseconds Bound);
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Connects to the chosen port, or searches (unattended: tries the known ports); on success
  // the cache holds every setting, and the controller's USB identity is remembered.
  std::optional<TFailure> Connect();
  // Posts a request (What names it in the trace) and waits until the worker has run it. A
  // refused request is a failure: the controller refuses only when it is not connected.
  std::optional<TFailure> Run(const std::string& What, const std::function<bool()>& Post);

  TQEVControl& Control() { return *FControl; }
  const std::string& PortName() const { return FPortName; }

 private:
  std::optional<TFailure> AwaitDone(const std::string& What);
  std::optional<TFailure> ConnectPort(const std::string& Port);
  std::optional<TFailure> ConnectKnown();
  std::optional<TFailure> Connected();
  std::optional<TFailure> ConnectFailure();
  std::optional<TFailure> OpenFailure();
  void Trace(const std::string& Line) const;
  void TraceCache() const;
  void ShowProgress(std::size_t& Shown);
  std::string NotFoundText();
  std::vector<std::string> Ports() const;

  TConnectionOptions FOptions;  // Port: the path that is opened
  std::string FGivenPort;       // the port as messages show it (see ResolvePortName)
  TKnownPorts FKnown;
  std::vector<std::string> FKnownPorts;  // unattended without a port: the ones to try
  std::unique_ptr<TQEVControl> FControl;
  std::string FPortName;
  bool FStopGaveUp = false;
};

}  // namespace qev::cli
