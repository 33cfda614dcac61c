#pragma once

#include <string>

#include "link/port_list.h"

namespace qev {

// The port that a typed name connects to: the name itself when the machine lists it; the link's
// target when the name is a symbolic link to a listed port (the stable names under
// /dev/serial/by-id/ are such links); otherwise the name unchanged, which the controller then
// refuses, so nothing outside the list is ever opened.
std::string PortToOpen(const std::string& Typed, const TPortLister& Lister);

}  // namespace qev
