// Unpacking arbitrary received bytes, and the frame round trip of arbitrary payloads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/pkt_container_usb.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qev::TPktContainerUsb;
  if (size > 512) return 0;

  // The buffer holds exactly the received bytes, so a write past the count is caught.
  std::vector<std::uint8_t> received(data, data + size);
  auto count = static_cast<std::int32_t>(size);
  TPktContainerUsb::Unpack(received.data(), count);
  Check(count >= 0);
  Check(size == 0 ? count == 0 : count <= static_cast<std::int32_t>(size) - 1);
  // Bytes past the payload still hold what was received, from the start byte of the frame on
  // (a damaged piece before that start byte is decoded and then written over).
  std::size_t lastStart = 0;
  bool started = false;
  for (std::size_t i = 0; i < size && !(started && data[i] == qev::PKT_END); ++i) {
    if (data[i] == qev::PKT_START) {
      lastStart = i;
      started = true;
    }
  }
  const std::size_t kept = std::max(static_cast<std::size_t>(count), lastStart);
  if (count > 0 && kept < size) {
    Check(std::memcmp(received.data() + kept, data + kept, size - kept) == 0);
  }

  // Any payload that fits survives its frame unchanged, and the body is free of the two
  // frame delimiters.
  qev::TPktContainer payload;
  payload.Len = static_cast<std::int32_t>(size < 65 ? size : 65);
  std::memcpy(payload.Buf, data, static_cast<std::size_t>(payload.Len));
  const TPktContainerUsb frame(payload);
  if (payload.Len == 0) {
    Check(frame.Len == 0);
    return 0;
  }
  Check(frame.Len >= payload.Len + 2 && frame.Len <= 2 * payload.Len + 2);
  Check(frame.Buf[0] == qev::PKT_START && frame.Buf[frame.Len - 1] == qev::PKT_END);
  for (std::int32_t i = 1; i + 1 < frame.Len; ++i) Check(frame.Buf[i] < qev::PKT_END);
  std::vector<std::uint8_t> wire(frame.Buf, frame.Buf + frame.Len);
  auto n = frame.Len;
  TPktContainerUsb::Unpack(wire.data(), n);
  Check(n == payload.Len);
  Check(std::memcmp(wire.data(), payload.Buf, static_cast<std::size_t>(n)) == 0);
  return 0;
}
