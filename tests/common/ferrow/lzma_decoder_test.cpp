/*
 * Feeds LZMA-alone streams to LZMADecoder and checks the bytes its sink gets, the results of
 * write() and finish(), and the exact text on stderr. Streams come from the xz command or from
 * encodeLzmaAlone(), and small helpers patch them to make bad ones. feedInPieces() splits a stream
 * into writes and returns the outcome as a Decoded, while a Sink gathers the output. A refused
 * write() must leave the decoder ready for a new header, so several tests go on to decode a second
 * stream with the same object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ferrow/lzma_alone_encoder.h"
#include "ferrow/LZMADecoder.h"
#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace {

using test::encodeLzmaAlone;
using test::LzmaAloneOptions;

constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
// Ends the stderr text of a refused write(). The failed finish() calls tested below expect no such
// line.
const char kResetLine[] = "UnLZMA failed: resetting state.\n";

// Text-like bytes: words from a small vocabulary in a fixed pseudo-random
// order, so that LZMA finds both literals and matches.
std::string compressible(std::size_t size) {
  static const char* const kWords[] = {"update ", "release ", "manifest ",
                                       "launcher ", "file ", "\n", "0x3f ",
                                       "component ", "sha1 ", "size "};
  std::string text;
  // The fixed seed makes equal sizes give equal text, so a test can call this again instead of
  // keeping the data.
  std::uint32_t seed = 12345;
  while (text.size() < size) {
    seed = seed * 1103515245u + 12345u;
    // Picks by the upper bits, since the low bits of such a generator repeat after short periods.
    text += kWords[(seed >> 16) % 10];
  }
  // The last word may overshoot, so the text is cut to the exact size, possibly inside a word.
  text.resize(size);
  return text;
}

// Bytes LZMA cannot shrink.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  // The start must not be zero: shifting and xoring zero gives zero again, and every byte would be
  // the same.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 56);
  }
  return bytes;
}

// An LZMA-alone stream of unknown size with the end marker, as xz makes it.
std::string xzCompress(const std::string& data) {
  brenik::test::temp_dir dir;
  dir.write("plain", data);
  // The quotes keep a path with spaces in one piece for the shell, which also does the redirection
  // into plain.lzma.
  const std::string command = "xz --format=lzma -6 -c '" +
                              (dir / "plain").toUnixyPath() + "' > '" +
                              (dir / "plain.lzma").toUnixyPath() + "'";
  // A missing xz also ends up here, because the shell then returns a nonzero status.
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("xz failed: " + command);
  }
  return dir.read("plain.lzma");
}

// Overwrites bytes in place, low byte first, and never grows the stream, so offset + bytes must
// lie within it. The value 2000 (0x7D0) in eight bytes at offset 5 gives D0 07 and six zeros.
void setLittleEndian(std::string& stream, std::size_t offset, int bytes,
                     std::uint64_t value) {
  for (int i = 0; i < bytes; ++i) {
    stream[offset + i] = static_cast<char>(value >> (8 * i));
  }
}

// Collects what the sink sees.
struct Sink {
  // The returned function keeps a pointer to this Sink, so the Sink must stay in place for as long
  // as the decoder may call it. The tests declare it before the decoder, which destroys it after.
  LZMADecoder::Sink function() {
    return [this](std::string_view chunk) {
      // Empty chunks are recorded as well, so the number of entries is the number of calls.
      chunks.push_back(chunk.size());
      output.append(chunk.data(), chunk.size());
      return true;
    };
  }
  std::string output;
  std::vector<std::size_t> chunks;
};

// What one decode of a whole stream fed in pieces gave.
struct Decoded {
  bool every_write_accepted = true;
  bool finished = false;
  // Everything printed during the writes and the finish() together.
  std::string errors;
};

// Goes on through all pieces even after a refusal and then calls finish() once. The piece size
// must not be 0, or the loop would not advance. The decoder belongs to the caller and is not reset
// here. GoogleTest allows one stderr capture at a time, so a caller must have ended its own first.
Decoded feedInPieces(LZMADecoder& decoder, const std::string& stream,
                     std::size_t piece) {
  Decoded result;
  testing::internal::CaptureStderr();
  // With kWhole the first step takes `at` from 0 to the largest size_t, which ends the loop
  // without wrapping round.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::size_t length = std::min(piece, stream.size() - at);
    // The write stands left of && so that it still runs once an earlier piece has been refused.
    result.every_write_accepted =
        decoder.write(stream.data() + at, length) && result.every_write_accepted;
  }
  result.finished = decoder.finish();
  result.errors = testing::internal::GetCapturedStderr();
  return result;
}

// Xz and SdkUnknownSize leave the size out of the header, SdkKnownSize writes it. All three end
// the data with the end marker.
enum class Encoder { Xz, SdkKnownSize, SdkUnknownSize };

struct RoundTripCase {
  const char* name;
  Encoder encoder;
  std::string data;
  std::size_t piece;
  // Reaches the SDK encoder only; xz chooses its own from the preset.
  std::uint32_t dictionary = 1u << 16;
};

// GoogleTest finds this by argument lookup and would otherwise print the raw bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

std::string encode(const RoundTripCase& c) {
  if (c.encoder == Encoder::Xz) return xzCompress(c.data);
  LzmaAloneOptions options;
  // The end marker option keeps its default of true, so a known size comes with a marker too.
  options.size_in_header = c.encoder == Encoder::SdkKnownSize;
  options.dictionary_size = c.dictionary;
  return encodeLzmaAlone(c.data, options);
}

class LZMADecoderRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Besides the output, this pins that a good stream prints nothing and that the sink never gets
// more than kMaxChunk bytes at once.
TEST_P(LZMADecoderRoundTrip, GivesBackTheOriginalBytes) {
  const RoundTripCase& c = GetParam();
  const std::string stream = encode(c);
  Sink sink;
  LZMADecoder decoder(sink.function());
  const Decoded decoded = feedInPieces(decoder, stream, c.piece);
  EXPECT_TRUE(decoded.every_write_accepted);
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(sink.output.size(), c.data.size());
  // Compared as a bool so that a failure does not print hundreds of thousands of bytes.
  EXPECT_TRUE(sink.output == c.data);
  for (std::size_t chunk : sink.chunks) EXPECT_LE(chunk, LZMADecoder::kMaxChunk);
}

// Larger than any stream, so std::min() cuts the first piece to the full length.
const std::size_t kWhole = ~std::size_t{0};

// The piece sizes decide where the 13 header bytes are split. Pieces of 7 bring them in two
// writes, 7 + 6, and the second write already carries one byte of data; single bytes take thirteen
// writes. The empty inputs still produce a header and an end marker to decode. 131072 is twice
// 65536, so the step described below is reached after a full one.
INSTANTIATE_TEST_SUITE_P(
    Streams, LZMADecoderRoundTrip,
    testing::Values(
        RoundTripCase{"XzText", Encoder::Xz, compressible(200000), kWhole},
        RoundTripCase{"XzNoiseIn4096BytePieces", Encoder::Xz, noise(150000), 4096},
        RoundTripCase{"XzTextInSingleBytes", Encoder::Xz, compressible(5000), 1},
        RoundTripCase{"XzEmpty", Encoder::Xz, "", kWhole},
        // A step that starts with exactly 65536 bytes left must still read
        // the end marker.
        RoundTripCase{"Known65536", Encoder::SdkKnownSize, compressible(65536), kWhole},
        RoundTripCase{"Known65536In4096BytePieces", Encoder::SdkKnownSize,
                      compressible(65536), 4096},
        RoundTripCase{"Known131072", Encoder::SdkKnownSize, compressible(131072), kWhole},
        RoundTripCase{"Known131072In4096BytePieces", Encoder::SdkKnownSize,
                      compressible(131072), 4096},
        RoundTripCase{"KnownEmpty", Encoder::SdkKnownSize, "", kWhole},
        RoundTripCase{"KnownTextIn7BytePieces", Encoder::SdkKnownSize,
                      compressible(300001), 7},
        // A dictionary smaller than a chunk wraps around many times.
        RoundTripCase{"KnownSmallDictionary", Encoder::SdkKnownSize, noise(100000),
                      4096, 4096},
        RoundTripCase{"UnknownSmallDictionary", Encoder::SdkUnknownSize,
                      compressible(100000), kWhole, 4096}),
    [](const testing::TestParamInfo<RoundTripCase>& info) {
      // GoogleTest needs unique names of letters and digits here, which the case names must keep
      // to.
      return std::string(info.param.name);
    });

// The header comes one byte per write, so the decoder has to keep what it has so far. Byte 13 must
// then be taken as data: one byte lost or read twice at this border would spoil the output.
TEST(LZMADecoderTest, CollectsTheHeaderAcrossWritesAndDecodesFromTheNextByte) {
  const std::string data = compressible(1000);
  const std::string stream = encodeLzmaAlone(data);
  Sink sink;
  LZMADecoder decoder(sink.function());
  testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_TRUE(decoder.write(stream.substr(i, 1))) << "header byte " << i;
  }
  EXPECT_TRUE(sink.chunks.empty());
  EXPECT_TRUE(decoder.write(stream.substr(13, 1)));
  // A single data byte already makes one step, and each step calls the sink.
  EXPECT_EQ(sink.chunks.size(), 1u);
  EXPECT_TRUE(decoder.write(stream.substr(14)));
  EXPECT_TRUE(decoder.finish());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sink.output, data);
}

// The border case in one write: exactly 13 bytes leave no data, so no step runs.
TEST(LZMADecoderTest, AWriteOfJustTheHeaderCallsNoSink) {
  const std::string stream = encodeLzmaAlone(compressible(1000));
  Sink sink;
  LZMADecoder decoder(sink.function());
  EXPECT_TRUE(decoder.write(stream.substr(0, 13)));
  EXPECT_TRUE(sink.chunks.empty());
}

TEST(LZMADecoderTest, AStepWithoutOutputGivesTheSinkAnEmptyView) {
  const std::string stream = encodeLzmaAlone(compressible(1000));
  Sink sink;
  LZMADecoder decoder(sink.function());
  // The range coder takes five bytes before the first decoded byte.
  EXPECT_TRUE(decoder.write(stream.substr(0, 14)));
  // One element with the value 0, not an empty vector: the sink was called once, with nothing.
  EXPECT_EQ(sink.chunks, std::vector<std::size_t>{0});
}

// A stream that a single write() must refuse, and what it must print.
struct BadStreamCase {
  const char* name;
  std::string stream;
  std::string errors;  // without the closing reset line
};

void PrintTo(const BadStreamCase& c, std::ostream* os) { *os << c.name; }

// Takes the stream by value, so the shared kKnown stays as it is.
std::string withByte(std::string stream, std::size_t offset, char value) {
  stream[offset] = value;
  return stream;
}

// The dictionary size fills bytes 1 to 4, right after the properties byte.
std::string withDictionary(std::string stream, std::uint32_t size) {
  setLittleEndian(stream, 1, 4, size);
  return stream;
}

// The uncompressed size fills bytes 5 to 12, the end of the header.
std::string withSize(std::string stream, std::uint64_t size) {
  setLittleEndian(stream, 5, 8, size);
  return stream;
}

class LZMADecoderBadStream : public testing::TestWithParam<BadStreamCase> {};

// Checks the message, then that the same decoder, without a reset() by the caller, decodes a good
// stream to the end.
TEST_P(LZMADecoderBadStream, IsRefusedWithItsReasonAndTheDecoderStartsOver) {
  const BadStreamCase& c = GetParam();
  Sink sink;
  LZMADecoder decoder(sink.function());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(decoder.write(c.stream));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.errors + kResetLine);
  // Read before the next write, whose header would make the decoder allocate again.
  EXPECT_EQ(decoder.dictionaryBytes(), 0u);

  // The next write is taken as the header of a new stream.
  const std::string data = compressible(70000);
  // A stream refused late, such as one with a byte after its end marker, may have delivered output
  // before the failure.
  sink.output.clear();
  const Decoded decoded = feedInPieces(decoder, encodeLzmaAlone(data), kWhole);
  EXPECT_TRUE(decoded.every_write_accepted);
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_TRUE(sink.output == data);
}

// A good stream whose header says 1000 bytes and whose data closes with the end marker; the bad
// cases are copies with one thing changed. It is built before main() runs, so an encoder failure
// here would end the whole program.
const std::string kKnown = encodeLzmaAlone(compressible(1000));

// The limits are tested one step beyond the last good value. The properties byte is (pb * 5 + lp)
// * 9 + lc, at most (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first bad one. 256u << 20 is
// 268435456, and one more byte is refused. Offset 13 is the first byte after the header. In the
// last case the header promises 2000 bytes, but the marker comes after 1000 with an "x" still
// unread.
INSTANTIATE_TEST_SUITE_P(
    Streams, LZMADecoderBadStream,
    testing::Values(
        BadStreamCase{"PropertiesAbove224", withByte(kKnown, 0, char(225)),
                      "Unsupported data - does not seem to be LZMA Alone\n"},
        BadStreamCase{"PropertiesAllOnes", withByte(kKnown, 0, char(255)),
                      "Unsupported data - does not seem to be LZMA Alone\n"},
        BadStreamCase{"DictionaryAboveTheLimit",
                      withDictionary(kKnown, (256u << 20) + 1),
                      "LZMA dictionary of 268435457 bytes is larger than the "
                      "limit of 268435456 bytes\n"},
        BadStreamCase{"DictionaryOf4GiB", withDictionary(kKnown, 0xFFFFFFFFu),
                      "LZMA dictionary of 4294967295 bytes is larger than the "
                      "limit of 268435456 bytes\n"},
        // The range coder's first byte is always 0.
        BadStreamCase{"CorruptData", withByte(kKnown, 13, char(0xFF)),
                      "LZMA error from LzmaDec_DecodeToBuf: 1\n"},
        BadStreamCase{"ByteAfterTheEndMarker",
                      xzCompress(compressible(1000)) + "x",
                      "Something even worse happened with LZMA: 0\n"},
        BadStreamCase{"EndMarkerBeforeTheKnownSize", withSize(kKnown, 2000) + "x",
                      "Something bad happened with LZMA: 1\n"}),
    [](const testing::TestParamInfo<BadStreamCase>& info) {
      return std::string(info.param.name);
    });

// Here the stream is complete when its write returns, so the decoder has to remember the end
// marker until the next write.
TEST(LZMADecoderTest, AByteAfterTheEndMarkerFailsInALaterWriteToo) {
  Sink sink;
  LZMADecoder decoder(sink.function());
  EXPECT_TRUE(decoder.write(xzCompress("abc")));
  // Starts after the good write, so only the refusal is compared.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(decoder.write("x"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("Something even worse happened with LZMA: 0\n") +
                kResetLine);
}

// Unlike a stream of unknown size, where a single extra byte is an error, one that has given its
// promised size lets the rest pass.
TEST(LZMADecoderTest, KnownSizeIgnoresWhatFollowsTheEndMarker) {
  const std::string data = compressible(3000);
  Sink sink;
  LZMADecoder decoder(sink.function());
  const Decoded decoded =
      feedInPieces(decoder, encodeLzmaAlone(data) + "trailing bytes", kWhole);
  EXPECT_TRUE(decoded.every_write_accepted);
  EXPECT_TRUE(decoded.finished);
  EXPECT_EQ(decoded.errors, "");
  EXPECT_EQ(sink.output, data);
}

// The sink gets all 70000 bytes and each write succeeds, yet finish() insists on the marker.
// Output that looks complete is therefore no proof of a complete stream.
TEST(LZMADecoderTest, KnownSizeWithoutTheEndMarkerIsRefusedAtFinish) {
  const std::string data = compressible(70000);
  LzmaAloneOptions options;
  options.end_marker = false;
  Sink sink;
  LZMADecoder decoder(sink.function());
  const Decoded decoded =
      feedInPieces(decoder, encodeLzmaAlone(data, options), 4096);
  EXPECT_TRUE(decoded.every_write_accepted);
  EXPECT_FALSE(decoded.finished);
  EXPECT_EQ(decoded.errors, "LZMA finishing with bad status: 4\n");
  EXPECT_EQ(sink.output, data);
}

// Holds the full stream; the test itself cuts it in half.
struct TruncationCase {
  const char* name;
  std::string stream;
  // What finish() prints, as the writes are expected to succeed silently.
  std::string errors;
};

void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class LZMADecoderTruncated : public testing::TestWithParam<TruncationCase> {};

// A cut stream cannot be told from one whose next piece is still to come, so only finish() can
// refuse it.
TEST_P(LZMADecoderTruncated, AcceptsEveryPieceButNotTheFinish) {
  const TruncationCase& c = GetParam();
  Sink sink;
  LZMADecoder decoder(sink.function());
  const Decoded decoded =
      feedInPieces(decoder, c.stream.substr(0, c.stream.size() / 2), 4096);
  EXPECT_TRUE(decoded.every_write_accepted);
  EXPECT_FALSE(decoded.finished);
  EXPECT_EQ(decoded.errors, c.errors);
}

// Noise hardly shrinks, so half of each stream is still about 50000 bytes, or some dozen pieces.
// With a known size finish() returns false without printing a reason.
INSTANTIATE_TEST_SUITE_P(
    Streams, LZMADecoderTruncated,
    testing::Values(TruncationCase{"UnknownSize", xzCompress(noise(100000)),
                                   "LZMA finishing with bad status: 3\n"},
                    TruncationCase{"KnownSize", encodeLzmaAlone(noise(100000)), ""}),
    [](const testing::TestParamInfo<TruncationCase>& info) {
      return std::string(info.param.name);
    });

// Covers a decoder that never had a stream and one whose stream was dropped by reset(). The
// dropped stream was complete, so its success must not outlive the reset.
TEST(LZMADecoderTest, FinishWithoutAStreamSaysFalseSilently) {
  LZMADecoder decoder([](std::string_view) { return true; });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(decoder.finish());
  EXPECT_TRUE(decoder.write(xzCompress("abc")));
  decoder.reset();
  EXPECT_FALSE(decoder.finish());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LZMADecoderTest, ARefusedChunkFailsTheStreamAndTheNextWriteStartsOver) {
  const std::string data = compressible(300000);
  // The options in order: size in the header, end marker, dictionary of 1 MiB.
  const std::string stream = encodeLzmaAlone(data, {true, true, 1u << 20});
  std::string output;
  int calls = 0;
  LZMADecoder decoder([&](std::string_view chunk) {
    // Refuses the very first chunk only. The count runs on into the second stream, and the refused
    // chunk is not added to the output.
    if (++calls == 1) return false;
    output.append(chunk.data(), chunk.size());
    return true;
  });
  testing::internal::CaptureStderr();
  EXPECT_FALSE(decoder.write(stream));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("LZMA node failed to pass extracted data further. "
                        "Size: 65536\n") +
                kResetLine);
  // The same stream from its first byte, without a reset() in between: the refusal has already put
  // the decoder back to waiting for a header.
  EXPECT_TRUE(decoder.write(stream));
  EXPECT_TRUE(decoder.finish());
  EXPECT_TRUE(output == data);
}

// Having no sink counts as a refusal and is reported like one. The 100 bytes fit in one chunk,
// hence the size in the message.
TEST(LZMADecoderTest, AnEmptySinkRefusesEveryChunk) {
  LZMADecoder decoder(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(decoder.write(encodeLzmaAlone(compressible(100))));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("LZMA node failed to pass extracted data further. "
                        "Size: 100\n") +
                kResetLine);
}

// Resets once in the middle of a stream and once after a finished one. The last stream also
// changes from unknown to known size, so nothing of the earlier header may remain.
TEST(LZMADecoderTest, ResetDropsAPartialStreamAndDecodesTheNextOne) {
  const std::string first = compressible(50000);
  const std::string second = noise(20000);
  const std::string firstStream = xzCompress(first);
  Sink sink;
  LZMADecoder decoder(sink.function());
  EXPECT_TRUE(decoder.write(firstStream.substr(0, firstStream.size() / 2)));
  decoder.reset();
  // The first half has already produced output, which the full decode that follows would repeat.
  sink.output.clear();
  EXPECT_TRUE(feedInPieces(decoder, firstStream, kWhole).finished);
  decoder.reset();
  EXPECT_TRUE(feedInPieces(decoder, encodeLzmaAlone(second), 1000).finished);
  EXPECT_TRUE(sink.output == first + second);
}

// The dictionary size is patched into the header after encoding, and `allocated` is what the
// decoder must report once it has read that header.
struct DictionaryCase {
  const char* name;
  std::uint32_t header_dictionary;
  bool size_in_header;
  std::size_t size;
  std::size_t allocated;
};

void PrintTo(const DictionaryCase& c, std::ostream* os) { *os << c.name; }

class LZMADecoderDictionary : public testing::TestWithParam<DictionaryCase> {};

// Encoding uses the default dictionary of 65536 bytes, so matches reach back no further. The
// patched values are at least that large, and the data still decodes.
TEST_P(LZMADecoderDictionary, AllocatesWhatTheStreamNeeds) {
  const DictionaryCase& c = GetParam();
  const std::string data = compressible(c.size);
  LzmaAloneOptions options;
  options.size_in_header = c.size_in_header;
  std::string stream = withDictionary(encodeLzmaAlone(data, options),
                                      c.header_dictionary);
  Sink sink;
  LZMADecoder decoder(sink.function());
  // The header alone must settle the allocation, before any data arrives.
  EXPECT_TRUE(decoder.write(stream.substr(0, 13)));
  EXPECT_EQ(decoder.dictionaryBytes(), c.allocated);
  EXPECT_TRUE(decoder.write(stream.substr(13)));
  EXPECT_TRUE(decoder.finish());
  EXPECT_TRUE(sink.output == data);
  decoder.reset();
  EXPECT_EQ(decoder.dictionaryBytes(), 0u);
}

// With the size unknown the header's value is taken whole, and 256u << 20 is exactly the limit.
// With a known size the smaller of the two counts, but not less than 4096: 1000 bytes give 4096,
// 100000 bytes give 100000, and 100000 bytes with a 65536 dictionary give 65536.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LZMADecoderDictionary,
    testing::Values(
        DictionaryCase{"UnknownSizeAtTheLimit", 256u << 20, false, 1000, 256u << 20},
        DictionaryCase{"KnownSizeBelowTheSdkMinimum", 256u << 20, true, 1000, 4096},
        DictionaryCase{"KnownSizeBelowTheDictionary", 256u << 20, true, 100000,
                       100000},
        DictionaryCase{"KnownSizeAboveTheDictionary", 65536, true, 100000, 65536}),
    [](const testing::TestParamInfo<DictionaryCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace ferrow
