#include "bridge/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace sorvel::bridge;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(Base64, RfcTestVectorsDecodeAndEncode) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(base64Check(encoded), std::string_view(plain).size());
    EXPECT_EQ(base64Decode(encoded), bytes(plain));
    EXPECT_EQ(base64Encode(bytes(plain)), encoded);
  }
}

TEST(Base64, EveryAlphabetCharacterAndEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string text = base64Encode(all);
  EXPECT_EQ(base64Decode(text), all);
  EXPECT_EQ(base64Decode("+/+/"), (std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}));
  EXPECT_EQ(base64Decode("AZaz09+/"),
            (std::vector<std::uint8_t>{0x01, 0x96, 0xb3, 0xd3, 0xdf, 0xbf}));
}

TEST(Base64, RejectsEverythingButTheStrictForm) {
  const char* invalid[] = {
      "Zg",          // padding missing
      "Zg=",         // padding short
      "Zm9",         // length not a multiple of four
      "Zm9vY",       //
      "Zm9v\nYmFy",  // line break
      "Zm9v YmFy",   // space
      " Zm9v",       //
      "Zm9v\t",      //
      "Zg==\n",      //
      "Zm9-",        // URL-safe alphabet
      "Zm9_",        //
      "Zm9v.mFy",    //
      "=Zm9",        // padding in front
      "Z=m9",        // padding inside a group
      "Zm=9",        //
      "Zg==Zm9v",    // padding before the end
      "Zg==Zg==",    //
      "Z===",        // three pad characters
      "====",        //
      "Zm9v====",    //
      "Zm\x80v",     // bytes outside ASCII
      "Zm\xffv",     //
      "QR==",        // unused bits set: not the encoding of any byte string
      "Zh==",        //
      "Zm9=",        //
      "Zm+=",        //
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    EXPECT_EQ(base64Check(text), std::nullopt);
    EXPECT_EQ(base64Decode(text), std::nullopt);
  }
  EXPECT_EQ(base64Check(std::string_view("Zm9v\0mFy", 8)), std::nullopt);
  // The canonical neighbours of the rejected trailing-bit forms are fine.
  EXPECT_EQ(base64Decode("QQ=="), bytes("A"));
  EXPECT_EQ(base64Decode("Zg=="), bytes("f"));
  EXPECT_EQ(base64Decode("Zm8="), bytes("fo"));
}

TEST(Base64, DecodingInChunksMatchesDecodingWhole) {
  std::mt19937 random(7);
  for (std::size_t size : {0u, 1u, 2u, 3u, 299u, 300u, 301u, 4096u}) {
    std::vector<std::uint8_t> data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const std::string text = base64Encode(data);
    for (std::size_t chunk : {4u, 8u, 400u}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in chunks of " + std::to_string(chunk));
      std::vector<std::uint8_t> out(base64DecodedSize(text));
      std::size_t written = 0;
      for (std::size_t pos = 0; pos < text.size(); pos += chunk) {
        const std::string_view part = std::string_view(text).substr(pos, chunk);
        ASSERT_TRUE(base64DecodeGroups(part, out.data() + written, pos + chunk >= text.size()));
        written += base64DecodedSize(part);
      }
      EXPECT_EQ(written, size);
      EXPECT_EQ(out, data);
    }
  }
  std::uint8_t out[6];
  EXPECT_FALSE(base64DecodeGroups("Zg==Zm9v", out, false)) << "padding is only for the end";
  EXPECT_FALSE(base64DecodeGroups("Zm9vZg==", out, false));
  EXPECT_FALSE(base64DecodeGroups("Zm9vZm!v", out, true));
}
