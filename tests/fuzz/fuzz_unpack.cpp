// Unpacking arbitrary received bytes, splitting them as reads bring them, and the frame round
// trip of arbitrary payloads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "protocol/frame.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The bytes as reads of one length (set by the first byte) split into pieces: every read finds
// room, however much is carried over, and no piece is longer than what the room holds.
void CheckSplitting(const std::uint8_t* data, std::size_t size) {
  qev::TFrameSplitter frames;
  const std::size_t step = size > 0 ? 1 + data[0] % 64 : 1;
  for (std::size_t at = 0; at < size;) {
    const std::span<std::uint8_t> room = frames.Room();
    Check(!room.empty());
    const std::size_t count = std::min({step, room.size(), size - at});
    std::memcpy(room.data(), data + at, count);
    at += count;
    frames.Received(count);
    while (const auto piece = frames.NextPiece()) Check(piece->size() < qev::TFrameSplitter::kRoom);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;
  CheckSplitting(data, size);

  // The buffer holds exactly the received bytes, so a write past the count is caught.
  std::vector<std::uint8_t> received(data, data + size);
  const std::size_t count = qev::DecodeFrame(received);
  Check(size == 0 ? count == 0 : count <= size - 1);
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
  const std::size_t kept = std::max(count, lastStart);
  if (count > 0 && kept < size) {
    Check(std::memcmp(received.data() + kept, data + kept, size - kept) == 0);
  }

  // Any payload that fits survives its frame unchanged, and the body is free of the two
  // frame delimiters.
  const std::span<const std::uint8_t> payload(data, size);
  std::vector<std::uint8_t> wire(qev::FrameRoom(size));
  const std::size_t length = qev::EncodeFrame(payload, wire);
  if (size == 0) {
    Check(length == 0);
    return 0;
  }
  Check(length >= size + 2 && length <= 2 * size + 2);
  Check(wire[0] == qev::PKT_START && wire[length - 1] == qev::PKT_END);
  for (std::size_t i = 1; i + 1 < length; ++i) Check(wire[i] < qev::PKT_END);
  wire.resize(length);
  const std::size_t n = qev::DecodeFrame(wire);
  Check(n == size);
  Check(std::memcmp(wire.data(), data, n) == 0);
  return 0;
}
