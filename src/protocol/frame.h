#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qev {

inline constexpr std::uint8_t PKT_START = 0xFF;
inline constexpr std::uint8_t PKT_END = 0xFE;
inline constexpr std::uint8_t PKT_ESCAPE = 0xFD;

// The frame of one payload on the serial line: start byte, body with the three reserved
// values escaped, end byte.

// The frame's length when a payload of Length bytes is escaped at every byte: the room a frame
// of such a payload can need.
constexpr std::size_t FrameRoom(std::size_t Length) { return 2 * Length + 2; }

// Writes the frame of Payload into Frame and returns its length. An empty payload, or one whose
// frame could need more room than Frame has (FrameRoom), gives 0 and writes nothing: nothing is
// sent rather than a frame cut short.
std::size_t EncodeFrame(std::span<const std::uint8_t> Payload, std::span<std::uint8_t> Frame);

// Decodes the first frame among the received bytes in place and returns the payload's length.
// A start byte inside a frame begins a new one: what came before it is a damaged piece and is
// dropped. Writes only within Received.
std::size_t DecodeFrame(std::span<std::uint8_t> Received);

// Splits what successive reads of a line bring into the pieces a reader judges in turn, each
// decoded as DecodeFrame does. A read's first piece runs to its first frame's end byte (or to
// the read's end), so that a reply cut in two is two pieces, neither whole. After it only whole
// frames are pieces: a frame begun after an earlier one ended the read early (the read would
// otherwise have waited for its rest), so its head is carried over, in front of what the next
// read brings; other bytes left after the last whole frame are dropped. A read's pieces are all
// looked at before the next read.
class TFrameSplitter {
 public:
  static constexpr std::size_t kRoom = 128;

  // Where the next read puts its bytes: the room after the head carried over from the last.
  std::span<std::uint8_t> Room();
  // Takes the Count bytes the read put at the start of Room (0 when it got none).
  void Received(std::size_t Count);
  // The next piece of the bytes taken, decoded: its payload; none once no piece is left.
  std::optional<std::span<const std::uint8_t>> NextPiece();

 private:
  std::array<std::uint8_t, kRoom> FBytes{};
  std::size_t FCarried = 0;  // the head at the front kept for the next read
  std::size_t FLength = 0;   // the bytes of the last read, with the head carried into it
  std::size_t FFrom = 0;     // where the next piece begins
};

}  // namespace qev
