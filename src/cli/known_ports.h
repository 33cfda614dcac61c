#pragma once

#include <string>
#include <utility>
#include <vector>

#include "link/port_info.h"

namespace qev::cli {

// The ports where a controller answered before, for a run that nobody watches and that must
// not probe the machine's other serial devices (a GPS, a UPS, a board that resets when its
// port opens): the udev rule's links to the controller, and the ports whose USB identity
// (vendor, product and serial number) is among those remembered from earlier connections.
//
// The places come from the environment: the remembered identities in $STATE_DIRECTORY (which
// systemd gives a service with StateDirectory=), else in /var/lib/qev; QEV_SYS_ROOT and
// QEV_DEV_ROOT stand for /sys and /dev, so that a test gives the program a machine of its own.
class TKnownPorts {
 public:
  TKnownPorts();

  // Each link of the links folder that leads somewhere, in name order, then each listed port
  // whose USB identity is remembered, in the list's order; a port reached twice comes once.
  // Finding them opens no port.
  std::vector<std::string> Candidates() const;
  // Remembers the USB identity of Port, where a controller has just answered, when it has one
  // and it is not known yet. Says what became of it, for the trace: remembered, or why not.
  std::string Remember(const std::string& Port) const;
  // What the system knows of a port (by name or path), under the same roots.
  TPortInfo Describe(const std::string& Port) const;
  // The system's serial ports under the same roots, in the list's order: each bare name and the
  // path that opens it.
  std::vector<std::pair<std::string, std::string>> Listed() const;

  const std::string& LinkFolder() const { return FLinks; }
  std::string CacheFile() const;

 private:
  std::vector<std::string> RememberedLines() const;

  std::string FSysClassTty;
  std::string FDevRoot;
  std::string FById;
  std::string FLinks;
  std::string FStateFolder;
};

}  // namespace qev::cli
