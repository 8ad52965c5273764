/*
 * Checks SHA-1 digests of strings, byte ranges, streams and files. SHA1Test runs its cases once
 * for each block function, which SetUp makes active for the whole process and TearDown puts back.
 * A table of known digests anchors the results, and other cases compare one way of feeding input
 * with another. The file tests use a plain fixture and so run with whichever block function is
 * active by default.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "ferrow/SHA1.h"
#include "ferrow/SHA1Blocks.h"
#include "ferrow/SHA1BlocksTesting.h"
#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace {

const char kEmptyDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";

// Bytes 7, 38, 69, ...: every byte value occurs, the high ones included.
std::string patterned(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // Since 31 is odd, the values repeat only after 256 bytes. Index 8 gives 255, and index 9
    // gives 286, which the mask reduces to 30.
    bytes[i] = static_cast<char>((i * 31 + 7) & 0xff);
  }
  return bytes;
}

struct DigestCase {
  const char* name;
  std::string input;
  const char* digest;
};

// Digests computed with Python's hashlib. The lengths around 56 and 64 are
// where the padding needs one block more.
const std::vector<DigestCase>& digestTable() {
  // Built once and shared by the tests, as it holds a string of a million bytes. With 55 bytes,
  // the marker byte and the 8-byte length just fill a 64-byte block; 56 bytes need a second one.
  static const std::vector<DigestCase> table = {
      {"empty", "", kEmptyDigest},
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"fox", "The quick brown fox jumps over the lazy dog",
       "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      {"two_blocks_padding",
       "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"bytes_1", patterned(1), "5d1be7e9dda1ee8896be5b7e34a85ee16452a7b4"},
      {"bytes_55", patterned(55), "749bbefb28edc4638b28b2b9a9e03ab9a4032b90"},
      {"bytes_56", patterned(56), "a5b6e9c29d201c774753ff8e7fb64931656f5e63"},
      {"bytes_63", patterned(63), "d1a454409359fc372b4d22b3cea6488d6ba1be00"},
      {"bytes_64", patterned(64), "39a0d8b645ad85f1f976731ed112ac9455e28b78"},
      {"bytes_65", patterned(65), "d0c96e18890114a14716e9686528d2e3fdba8d9e"},
      {"bytes_127", patterned(127), "bebc42d2d3d1e5fb8ad8895c2dcef2d68a6c279a"},
      {"bytes_128", patterned(128), "0060f2a7e34b6e4d459f560197ef93243732a400"},
      {"bytes_1000", patterned(1000),
       "414475341017ec91703435a6f290324818f983e9"},
      {"million_a", std::string(1000000, 'a'),
       "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  return table;
}

struct Variant {
  const char* name;
  // Null when the variant is not part of this build, in which case SetUp skips the test.
  sha1_blocks::BlockFunction blocks;
};

// Every test below runs once per compression variant, which it makes the
// active one for the whole process while it runs.
class SHA1Test : public ::testing::TestWithParam<Variant> {
 protected:
  void SetUp() override {
    if (GetParam().blocks == nullptr) GTEST_SKIP() << "not built here";
    // Asks the CPU before the function is made active, because running instructions the processor
    // lacks would end the whole test process.
    if (GetParam().blocks == sha1_blocks::shaExtensions &&
        !sha1_blocks::hasShaExtensions()) {
      GTEST_SKIP() << "this CPU lacks the SHA extensions";
    }
    // Stored only after the skips above, so a skipped test leaves it null.
    saved_ = sha1_blocks::active();
    sha1_blocks::setActive(GetParam().blocks);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp. The null check then leaves the active function
    // alone.
    if (saved_ != nullptr) sha1_blocks::setActive(saved_);
  }

 private:
  sha1_blocks::BlockFunction saved_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(
    Variants, SHA1Test,
    ::testing::Values(Variant{"portable", sha1_blocks::portable},
                      Variant{"sha_extensions", sha1_blocks::shaExtensions}),
    [](const ::testing::TestParamInfo<Variant>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names.
      return std::string(info.param.name);
    });

TEST_P(SHA1Test, EveryEntryPointGivesTheKnownDigest) {
  for (const DigestCase& c : digestTable()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sha1(c.input), c.digest);
    EXPECT_EQ(SHA1::from_string(c.input), c.digest);
    std::istringstream stream(c.input);
    EXPECT_EQ(SHA1::from_stream(stream), c.digest);
    SHA1 digest;
    digest.update(c.input.data(), c.input.size());
    // Expected values come from the table rather than from another entry point, so an error common
    // to all of them would still be found.
    EXPECT_EQ(digest.final(), c.digest);
  }
}

TEST_P(SHA1Test, PiecesGiveTheDigestOfTheWhole) {
  for (const DigestCase& c : digestTable()) {
    // Sizes around the 64-byte block. Pieces of 63 keep shifting the boundary: the second one
    // completes a block with its first byte and leaves 62 buffered.
    for (std::size_t piece : {1, 63, 64, 65}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " +
                   std::to_string(piece));
      SHA1 bytes, strings;
      // The last piece may be shorter, since substr stops at the end. Empty input makes no update
      // call at all.
      for (std::size_t at = 0; at < c.input.size(); at += piece) {
        const std::string part = c.input.substr(at, piece);
        bytes.update(part.data(), part.size());
        strings.update(part);
      }
      EXPECT_EQ(bytes.final(), c.digest);
      EXPECT_EQ(strings.final(), c.digest);
    }
  }
}

TEST_P(SHA1Test, FinalStartsTheNextMessage) {
  SHA1 digest;
  EXPECT_EQ(digest.final(), kEmptyDigest);
  digest.update(std::string("abc"));
  EXPECT_EQ(digest.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // final also resets the object, so a second call without new input gives the digest of an empty
  // message.
  EXPECT_EQ(digest.final(), kEmptyDigest);
  digest.update(patterned(65));
  EXPECT_EQ(digest.final(), "d0c96e18890114a14716e9686528d2e3fdba8d9e");
}

TEST_P(SHA1Test, ResetAndCopiesKeepTheirOwnState) {
  SHA1 digest;
  // 100 bytes are one full block plus 36 buffered ones, so reset has to clear both the running
  // state and the buffer.
  digest.update(patterned(100));
  digest.reset();
  digest.update(std::string("ab"));
  // Copied with "ab" still buffered. Each object then adds its own byte, and neither may see the
  // other's.
  SHA1 fork = digest;
  digest.update(std::string("c"));
  fork.update(std::string("x"));
  EXPECT_EQ(digest.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(fork.final(), sha1("abx"));
}

TEST_P(SHA1Test, NullOrEmptyRangeAddsNothing) {
  const char bytes[] = "zz";
  SHA1 digest;
  digest.update(std::string("ab"));
  // A null pointer is ignored even with a length of 5, so the bytes around it still join up to
  // "abc".
  digest.update(nullptr, 5);
  digest.update(bytes, 0);
  digest.update(std::string());
  digest.update(std::string("c"));
  EXPECT_EQ(digest.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST_P(SHA1Test, StreamIsReadToItsEndAndLeftFailed) {
  const std::string content = patterned(200000);
  std::istringstream stream(content);
  SHA1 digest;
  // Six bytes are already buffered, so the stream's data does not begin on a block boundary.
  digest.update(std::string("prefix"));
  digest.update(stream);
  EXPECT_TRUE(stream.fail());
  EXPECT_TRUE(stream.eof());
  EXPECT_EQ(digest.final(), sha1("prefix" + content));
}

TEST_P(SHA1Test, StreamAtItsEndOrFailedAddsNothing) {
  std::istringstream consumed("abc");
  std::string skipped;
  // Extracting the word reaches the end and sets eof but not fail; the next read attempt is what
  // sets fail.
  consumed >> skipped;
  ASSERT_TRUE(consumed.eof());
  EXPECT_EQ(SHA1::from_stream(consumed), kEmptyDigest);
  EXPECT_TRUE(consumed.fail());

  std::istringstream failed("abc");
  // The three characters are still unread, yet a stream that has already failed must not be read
  // from.
  failed.setstate(std::ios::failbit);
  EXPECT_EQ(SHA1::from_stream(failed), kEmptyDigest);
}

// A stream buffer whose device fails at the first read.
class BrokenBuffer : public std::streambuf {
 protected:
  // The standard stream functions catch this exception and set badbit, so with the default
  // exception mask the caller sees only the stream's state.
  int_type underflow() override { throw std::runtime_error("device failed"); }
};

TEST_P(SHA1Test, ReadErrorEndsTheInputQuietly) {
  BrokenBuffer buffer;
  std::istream stream(&buffer);
  SHA1 digest;
  digest.update(std::string("abc"));
  EXPECT_NO_THROW(digest.update(stream));
  EXPECT_TRUE(stream.bad());
  EXPECT_TRUE(stream.fail());
  // The bytes added before the error still count, and the digest remains usable.
  EXPECT_EQ(digest.final(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

class SHA1FileTest : public brenik::test::temp_dir_test {};

TEST_F(SHA1FileTest, FileDigestCoversItsWholeContent) {
  struct FileCase {
    const char* name;
    std::string content;
  };
  // Sizes around the read size, and one of many reads.
  const std::vector<FileCase> files = {
      {"empty", ""},
      {"one_block", patterned(64)},
      {"read_size_minus_one", patterned(65535)},
      {"read_size", patterned(65536)},
      {"read_size_plus_one", patterned(65537)},
      {"many_reads", patterned(3000001)},
  };
  for (const FileCase& f : files) {
    SCOPED_TRACE(f.name);
    tmp.write(f.name, f.content);
    EXPECT_EQ(SHA1::from_file((tmp / f.name).toUnixyPath()), sha1(f.content));
  }
  tmp.write("million_a", std::string(1000000, 'a'));
  // The loop above compares two results of the same code; this one is held against the fixed
  // digest from the table.
  EXPECT_EQ(SHA1::from_file((tmp / "million_a").toUnixyPath()),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Neither case throws, and both give the same digest as an empty file, so the return value alone
// does not tell a caller that reading failed.
TEST_F(SHA1FileTest, UnreadablePathHashesAsEmptyInput) {
  EXPECT_EQ(SHA1::from_file((tmp / "missing").toUnixyPath()), kEmptyDigest);
  // A folder opens but every read of it fails.
  tmp.write("folder/inside", "content");
  EXPECT_EQ(SHA1::from_file((tmp / "folder").toUnixyPath()), kEmptyDigest);
}

}  // namespace
}  // namespace ferrow
