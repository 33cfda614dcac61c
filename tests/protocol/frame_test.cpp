/*
 * Checks how payloads become wire frames, how received bytes become payloads again, and how
 * successive reads are cut into pieces. Tables of hex text pin exact bytes, and two randomised
 * tests then run encoder and decoder against each other. A frame starts with FF and ends with FE;
 * inside it FD, FE and FF travel as FD followed by the value less 3. The splitter is driven in a
 * fixed order: ask for room, copy bytes in, report the count, take pieces until none is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "protocol/frame.h"

namespace qev {
namespace {

using test::Bytes;
using test::Frame;
using test::Hex;

// DecodeFrame writes the payload over the front of the bytes it reads and returns its length, so
// the resize drops the leftovers. Taking the input by value leaves the caller's bytes intact.
Bytes Unpacked(Bytes input) {
  input.resize(DecodeFrame(input));
  return input;
}

struct FrameCase {
  const char* payload;
  const char* frame;
};

class Frames : public testing::TestWithParam<FrameCase> {};

TEST_P(Frames, AreBuiltByteExact) {
  EXPECT_EQ(Frame(Hex(GetParam().payload)), Hex(GetParam().frame));
}

// FC is the highest value sent as it is. Eight FD bytes double to sixteen, and start and end make
// eighteen. The empty row stands for no frame at all, not for FF FE.
INSTANTIATE_TEST_SUITE_P(
    Worked, Frames,
    testing::Values(FrameCase{"01", "FF 01 FE"}, FrameCase{"56 01", "FF 56 01 FE"},
                    FrameCase{"56 00", "FF 56 00 FE"}, FrameCase{"52 06", "FF 52 06 FE"},
                    FrameCase{"51 09 05 0E 0A 03 18 00", "FF 51 09 05 0E 0A 03 18 00 FE"},
                    FrameCase{"10 FD FE FF 20", "FF 10 FD FA FD FB FD FC 20 FE"},
                    FrameCase{"FC", "FF FC FE"},
                    FrameCase{"FD FD FD FD FD FD FD FD",
                              "FF FD FA FD FA FD FA FD FA FD FA FD FA FD FA FD FA FE"},
                    FrameCase{"", ""}));

// Nothing is written for a frame that is not built: the room keeps what it held.
TEST(Frames, EmptyPayloadGivesNoBytes) {
  Bytes room(8, 0xAA);
  EXPECT_EQ(EncodeFrame({}, room), 0u);
  EXPECT_EQ(room, Bytes(8, 0xAA));
}

// The room is judged by the most a payload of that length can need, not by its bytes, so
// whether a payload is sent does not depend on its values.
TEST(Frames, PayloadThatMightNotFitGivesNoBytesRatherThanACutFrame) {
  Bytes room(132, 0xAA);
  EXPECT_EQ(EncodeFrame(Bytes(65, 0xFF), room), 132u);  // the largest frame that fits
  for (const std::size_t length : {66, 132}) {
    // 66 zero bytes would take just 68 on the wire, yet they are refused because 66 bytes can need
    // 2 * 66 + 2 = 134. 132 bytes need 134 even unescaped.
    for (const std::uint8_t value : {0x00, 0xFF}) {
      Bytes untouched(132, 0xAA);
      EXPECT_EQ(EncodeFrame(Bytes(length, value), untouched), 0u) << length << " " << int(value);
      EXPECT_EQ(untouched, Bytes(132, 0xAA));
    }
  }
}

struct UnpackCase {
  const char* received;
  const char* payload;
};

class Unpacking : public testing::TestWithParam<UnpackCase> {};

TEST_P(Unpacking, FollowsTheFrameRules) {
  EXPECT_EQ(Unpacked(Hex(GetParam().received)), Hex(GetParam().payload));
}

// Decoding adds 3 to the byte after an escape, and a repeated FD counts as one escape, so FD FD 05
// gives 08. An escape followed by the end byte is dropped. A missing end byte is tolerated, while
// bytes without a start give nothing. Reading stops at the first end byte after the start, so a
// second frame is ignored.
INSTANTIATE_TEST_SUITE_P(
    Worked, Unpacking,
    testing::Values(UnpackCase{"FF 08 FE", "08"}, UnpackCase{"00 FF 56 01 FE 33", "56 01"},
                    UnpackCase{"FF 10 FD FA FE", "10 FD"}, UnpackCase{"FF 10 FD FE", "10"},
                    UnpackCase{"FF 10 FD FF 20 FE", "20"}, UnpackCase{"FF FD FD 05 FE", "08"},
                    UnpackCase{"FF 10 20", "10 20"}, UnpackCase{"FF 10 FD", "10"},
                    UnpackCase{"10 20 30", ""}, UnpackCase{"FF FE", ""},
                    UnpackCase{"FF 54 04 02 FE FF 55 FE", "54 04 02"},
                    UnpackCase{"FE FF 01 FE", "01"}, UnpackCase{"FF", ""}));

// A start byte never occurs inside a frame, so one that does begins a new frame: what came
// before it is a damaged piece and is dropped, not read as the new frame's first bytes.
INSTANTIATE_TEST_SUITE_P(DamagedPieceBeforeAFrame, Unpacking,
                         testing::Values(UnpackCase{"FF 10 FF FE", ""},
                                         UnpackCase{"FF 52 01 80 FF 52 02 80 00 07 FE",
                                                    "52 02 80 00 07"},
                                         UnpackCase{"FF 50 09 FF 54 FF 54 04 02 FE", "54 04 02"},
                                         UnpackCase{"00 FF 50 FD FF 08 FE FF 01 FE", "08"},
                                         UnpackCase{"FF 52 01 FF 52 02", "52 02"}));

TEST(Unpacking, NoBytesGiveAnEmptyPayload) {
  std::uint8_t buf[3] = {0xFF, 0x08, 0xFE};
  EXPECT_EQ(DecodeFrame(std::span(buf, 0)), 0u);
  EXPECT_EQ(buf[1], 0x08);  // nothing written
}

TEST(Unpacking, LeavesBytesPastTheCountAlone) {
  std::uint8_t buf[6] = {0xFF, 0x08, 0xFE, 0xAA, 0xBB, 0xCC};
  EXPECT_EQ(DecodeFrame(std::span(buf, 3)), 1u);
  EXPECT_EQ(buf[0], 0x08);
  EXPECT_EQ(buf[3], 0xAA);
  EXPECT_EQ(buf[5], 0xCC);
}

// What successive reads bring, split into the pieces a reader judges: the pieces of each read.
struct TSplitCase {
  const char* Name;
  std::vector<const char*> Reads;
  // One inner list for each entry of Reads. An empty list means the read gave no piece; a list
  // holding "" means it gave one piece that decodes to nothing.
  std::vector<std::vector<const char*>> Pieces;
};

// Feeds the reads to a splitter and gives each read's decoded pieces.
std::vector<std::vector<Bytes>> Split(const std::vector<Bytes>& Reads) {
  TFrameSplitter frames;
  std::vector<std::vector<Bytes>> pieces;
  for (const Bytes& read : Reads) {
    const std::span<std::uint8_t> room = frames.Room();
    const std::size_t count = std::min(read.size(), room.size());
    std::copy_n(read.begin(), count, room.begin());
    frames.Received(count);
    // Added before any piece is taken, so a read that gives none still has its empty list and the
    // lists stay lined up with the reads.
    pieces.emplace_back();
    while (const auto piece = frames.NextPiece())
      pieces.back().emplace_back(piece->begin(), piece->end());
  }
  return pieces;
}

// A head is carried when it follows a whole frame in the same read; FF 50 01 02 alone is handed
// out at once. In the read-after-read case the second read is judged as FF 08 FF 56 FE FF 09: the
// new start drops the 08, 56 comes out, and FF 09 waits for the third read.
TEST(FrameSplitting, GivesEachReadsPiecesAndCarriesAFrameBegunAfterAnother) {
  const TSplitCase cases[] = {
      {"a whole frame", {"FF 08 FE"}, {{"08"}}},
      {"a read that got nothing", {""}, {{}}},
      {"a reply cut in two is two pieces, neither whole",
       {"FF 50 01 02", "03 FE"},
       {{"50 01 02"}, {""}}},
      {"every whole frame of a read", {"FF 57 01 FE FF 50 09 FE"}, {{"57 01", "50 09"}}},
      {"an escaped value in a frame after another", {"FF 57 FE FF 10 FD FA FE"}, {{"57", "10 FD"}}},
      {"a damaged piece before the first frame is dropped by its decoding",
       {"FF 50 09 FF 54 04 02 FE"},
       {{"54 04 02"}}},
      {"a frame begun after another goes with its rest from the next read",
       {"FF 55 FE FF", "08 FE"},
       {{"55"}, {"08"}}},
      {"a carried head is the next read's first piece even when that read gets nothing",
       {"FF 55 FE FF 08", ""},
       {{"55"}, {"08"}}},
      {"heads carried over read after read",
       {"FF 55 FE FF 08", "FF 56 FE FF 09", "FE"},
       {{"55"}, {"56"}, {"09"}}},
      {"bytes after the last whole frame that begin no frame are dropped",
       {"FF 57 02 FE 00 11", "FF 08 FE"},
       {{"57 02"}, {"08"}}},
  };
  for (const TSplitCase& c : cases) {
    std::vector<Bytes> reads;
    for (const char* read : c.Reads) reads.push_back(Hex(read));
    std::vector<std::vector<Bytes>> expected;
    for (const auto& pieces : c.Pieces) {
      expected.emplace_back();
      for (const char* piece : pieces) expected.back().push_back(Hex(piece));
    }
    EXPECT_EQ(Split(reads), expected) << c.Name;
  }
}

// A head carried over takes its room from the next read, and one that fills nearly all of it
// still leaves room for its end.
TEST(FrameSplitting, ACarriedHeadTakesItsRoomFromTheNextRead) {
  TFrameSplitter frames;
  ASSERT_EQ(frames.Room().size(), TFrameSplitter::kRoom);
  // The whole frame takes 3 bytes, so the head that starts at the second FF fills the other kRoom
  // - 3.
  Bytes full = Hex("FF 55 FE FF");
  full.resize(TFrameSplitter::kRoom, 0x01);
  std::copy(full.begin(), full.end(), frames.Room().begin());
  frames.Received(full.size());
  ASSERT_TRUE(frames.NextPiece().has_value());
  EXPECT_FALSE(frames.NextPiece().has_value());
  ASSERT_EQ(frames.Room().size(), 3u);
  frames.Room()[0] = PKT_END;
  frames.Received(1);
  const auto piece = frames.NextPiece();
  ASSERT_TRUE(piece.has_value());
  // The head's kRoom - 3 bytes include its start byte, which leaves kRoom - 4 of payload.
  EXPECT_EQ(Bytes(piece->begin(), piece->end()), Bytes(TFrameSplitter::kRoom - 4, 0x01));
  EXPECT_EQ(frames.Room().size(), TFrameSplitter::kRoom);
}

TEST(Frames, RandomPayloadsRoundTripAndKeepTheBodyClean) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> length(0, 65);
  // Biased towards the reserved values so that escaping is exercised often.
  std::uniform_int_distribution<int> byte(0, 255 + 60);
  for (int run = 0; run < 5000; ++run) {
    Bytes payload(static_cast<std::size_t>(length(rng)));
    for (auto& b : payload) {
      const int v = byte(rng);
      // Values 256 to 315 become FD, FE or FF (256 gives FE), so about one byte in five, 63 of 316
      // outcomes, needs escaping.
      b = static_cast<std::uint8_t>(v > 255 ? 0xFD + v % 3 : v);
    }
    const Bytes wire = Frame(payload);
    if (payload.empty()) {
      ASSERT_TRUE(wire.empty());
      continue;
    }
    ASSERT_GE(wire.size(), payload.size() + 2);
    ASSERT_LE(wire.size(), 2 * payload.size() + 2);
    ASSERT_EQ(wire.front(), PKT_START);
    ASSERT_EQ(wire.back(), PKT_END);
    for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
      ASSERT_LT(wire[i], PKT_END) << "run " << run << " byte " << i;
      if (wire[i] == PKT_ESCAPE) {
        // Steps over the code so that it is not judged as a body byte itself. An escape just
        // before the end byte fails here too, as FE lies outside FA to FC.
        ++i;
        ASSERT_TRUE(wire[i] >= 0xFA && wire[i] <= 0xFC) << "escape followed by " << int(wire[i]);
      }
    }
    ASSERT_EQ(Unpacked(wire), payload) << "run " << run;
  }
}

TEST(Frames, APieceCutBeforeItsEndNeverChangesTheWholeFrameAfterIt) {
  std::mt19937 rng(20261226);
  std::uniform_int_distribution<int> length(1, 20);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int run = 0; run < 2000; ++run) {
    Bytes cutPayload(static_cast<std::size_t>(length(rng)));
    Bytes payload(static_cast<std::size_t>(length(rng)));
    for (auto& b : cutPayload) b = static_cast<std::uint8_t>(byte(rng));
    for (auto& b : payload) b = static_cast<std::uint8_t>(byte(rng));
    // Lengths start at 1, so a frame has at least 3 bytes and the kept head has its start byte but
    // not its end. The cut may fall right after an escape: FF 10 FD followed by FF 20 FE must give
    // 20.
    const Bytes cut = Frame(cutPayload);
    const Bytes whole = Frame(payload);
    // Any head of the cut frame that still lacks its end byte.
    const auto keep = std::uniform_int_distribution<std::size_t>(1, cut.size() - 1)(rng);
    Bytes wire(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(keep));
    wire.insert(wire.end(), whole.begin(), whole.end());
    ASSERT_EQ(Unpacked(wire), payload) << "run " << run;
  }
}

}  // namespace
}  // namespace qev
