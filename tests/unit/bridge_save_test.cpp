#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bridge/base64.hpp"
#include "bridge/bridge.hpp"
#include "bridge/naming.hpp"
#include "bridge/save_syscalls.hpp"
#include "support/bridge_doubles.hpp"
#include "support/temp_folder.hpp"

using namespace sorvel::bridge;
using namespace sorvel::test;
namespace fs = std::filesystem;

namespace {

std::string b64(std::string_view bytes) {
  return base64Encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

class BridgeSave : public ::testing::Test {
 protected:
  BridgeSave() { fakes.record->musicFolder = music / "Music"; }

  Reply save(Value name, Value data) {
    Value::Dict body{{"cmd", Value("save")}};
    if (!name.isNull()) body["name"] = std::move(name);
    if (!data.isNull()) body["b64"] = std::move(data);
    Replies replies;
    Bridge(fakes.services()).handle(Value(std::move(body)), replies.fn());
    EXPECT_EQ(replies.got.size(), 1u);
    return replies.got.empty() ? Reply::error("<no reply>") : replies.got.front();
  }

  fs::path folder() const { return music / "Music" / "Sorvel Voiceover"; }

  TempFolder music;
  FakeServices fakes;
};

}  // namespace

TEST_F(BridgeSave, NumbersRepeatedNamesAndKeepsEachMessagesBytes) {
  const std::string takes[] = {std::string("first\0take", 10), "second", ""};
  const char* expected[] = {"take.wav", "take-2.wav", "take-3.wav"};
  for (int i = 0; i < 3; ++i) {
    const Reply reply = save(Value("take.wav"), Value(b64(takes[i])));
    EXPECT_EQ(reply, Reply::path((folder() / expected[i]).string()));
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(readFile(folder() / expected[i]), takes[i]);
  EXPECT_EQ(listFolder(folder()), (std::set<std::string>{"take.wav", "take-2.wav", "take-3.wav"}));
}

TEST_F(BridgeSave, NamesAreMadeSafeAndStayInTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b:c.wav", "a-b-c.wav"},
      {"", "Sorvel_Voiceover.wav"},
      {"../escape.wav", "..-escape.wav"},
      {"..", ".."},  // no extension: "..-2"-style numbering once taken
  };
  for (const auto& [name, stored] : cases) {
    SCOPED_TRACE(name);
    const Reply reply = save(Value(name), Value(b64("x")));
    if (std::string_view(name) == "..") {
      // ".." always exists, so it is numbered like any taken name.
      EXPECT_EQ(reply, Reply::path((folder() / "..-2").string()));
    } else {
      EXPECT_EQ(reply, Reply::path((folder() / stored).string()));
      EXPECT_EQ(readFile(folder() / stored), "x");
    }
  }
  EXPECT_EQ(save(Value(""), Value(b64("y"))),
            Reply::path((folder() / "Sorvel_Voiceover-2.wav").string()));
  EXPECT_EQ(listFolder(music / "Music"), std::set<std::string>{"Sorvel Voiceover"});
}

TEST_F(BridgeSave, MissingOrBadDataWritesNothingAndMakesNoFolder) {
  const std::pair<const char*, std::pair<Value, Value>> cases[] = {
      {"no name", {Value(), Value(b64("x"))}},
      {"name number", {Value(1.0), Value(b64("x"))}},
      {"no b64", {Value("a.wav"), Value()}},
      {"b64 number", {Value("a.wav"), Value(1.0)}},
      {"b64 array", {Value("a.wav"), Value(Value::Array{})}},
      {"line break", {Value("a.wav"), Value("Zm9v\nYmFy")}},
      {"space", {Value("a.wav"), Value("Zm9v YmFy")}},
      {"length", {Value("a.wav"), Value("Zm9vY")}},
      {"no padding", {Value("a.wav"), Value("Zg")}},
      {"trailing bits", {Value("a.wav"), Value("QR==")}},
  };
  for (const auto& [what, args] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(save(args.first, args.second), Reply::error("Keine Daten"));
  }
  EXPECT_TRUE(fs::is_empty(music.path())) << "not even the voice-over folder";
}

TEST_F(BridgeSave, BadDataIntoAnExistingFolderLeavesItUntouched) {
  fs::create_directories(folder());
  writeFile(folder() / "take.wav", "kept");
  // Bad groups at the start, across the first chunk boundary and at the very end.
  std::string large = b64(std::string(3 << 20, 'x'));
  std::string lateSpace = large;
  lateSpace[(1 << 20) / 3 * 4 + 5] = ' ';
  std::string lateBits = large.substr(0, large.size() - 4) + "QR==";
  const std::pair<const char*, std::string> cases[] = {
      {"first group", "!AAA" + large},
      {"second chunk", lateSpace},
      {"last group", lateBits},
      {"padding inside", "Zg==" + large},
  };
  for (const auto& [what, data] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(save(Value("take.wav"), Value(data)), Reply::error("Keine Daten"));
    EXPECT_EQ(listFolder(folder()), std::set<std::string>{"take.wav"});
    EXPECT_EQ(readFile(folder() / "take.wav"), "kept");
  }
}

TEST_F(BridgeSave, AFullDiskIsReportedUnlessTheDataWasBadAnyway) {
  struct FullDisk : SaveSyscalls {
    ssize_t write(int, const void*, std::size_t) override { return -ENOSPC; }
  } fullDisk;
  const std::string good = b64(std::string(2 << 20, 'x'));
  const std::string badAtTheEnd = good.substr(0, good.size() - 4) + "A A=";
  for (bool folderExists : {false, true}) {
    SCOPED_TRACE(folderExists ? "folder exists" : "folder missing");
    if (folderExists) fs::create_directories(folder());
    for (const auto& [data, expected] :
         {std::pair{good, Reply::error("Konnte nicht speichern: Auf dem Gerät ist kein "
                                       "Speicherplatz mehr verfügbar")},
          std::pair{badAtTheEnd, Reply::error("Keine Daten")}}) {
      Replies replies;
      Bridge(fakes.services(), fullDisk)
          .handle(dict({{"cmd", Value("save")}, {"name", Value("t.wav")}, {"b64", Value(data)}}),
                  replies.fn());
      EXPECT_EQ(replies.got, std::vector<Reply>{expected});
    }
    EXPECT_FALSE(fs::exists(folder() / "t.wav"));
  }
}

TEST_F(BridgeSave, EmptyDataWritesAnEmptyFile) {
  EXPECT_EQ(save(Value("silence.wav"), Value("")),
            Reply::path((folder() / "silence.wav").string()));
  EXPECT_TRUE(fs::is_regular_file(folder() / "silence.wav"));
  EXPECT_EQ(fs::file_size(folder() / "silence.wav"), 0u);
}

TEST_F(BridgeSave, AFolderThatCannotBeMadeFailsWithTheWriteError) {
  // A plain file where a folder belongs stops root as much as anyone.
  fs::create_directories(music / "Music");
  writeFile(folder(), "in the way");
  EXPECT_EQ(save(Value("take.wav"), Value(b64("data"))),
            Reply::error("Konnte nicht speichern: Ist kein Verzeichnis"));
  EXPECT_EQ(readFile(folder()), "in the way");

  fakes.record->musicFolder = music / "Music" / "Sorvel Voiceover";  // Music itself is a file
  const Reply reply = save(Value("take.wav"), Value(b64("data")));
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_TRUE(reply.text.starts_with("Konnte nicht speichern: ")) << reply.text;
  EXPECT_GT(reply.text.size(), std::string("Konnte nicht speichern: ").size());
}

TEST_F(BridgeSave, LargeBodiesCrossChunkBoundaries) {
  std::string bytes(3 * (1 << 20) + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
  const Reply reply = save(Value("big.wav"), Value(b64(bytes)));
  ASSERT_EQ(reply, Reply::path((folder() / "big.wav").string()));
  EXPECT_TRUE(readFile(folder() / "big.wav") == bytes);
}

TEST_F(BridgeSave, NamesWithNulSaveRepeatedlyUnderTheNameReplied) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {std::string("\0a.wav", 6), {"-a.wav", "-a-2.wav", "-a-3.wav"}},
      {std::string("a\0b.wav", 7), {"a-b.wav", "a-b-2.wav", "a-b-3.wav"}},
      {std::string("\0", 1), {"-", "--2", "--3"}},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(expected[0]);
    for (const auto& file : expected) {
      EXPECT_EQ(save(Value(name), Value(b64(file))), Reply::path((folder() / file).string()));
      EXPECT_EQ(readFile(folder() / file), file);
    }
  }
}

TEST_F(BridgeSave, LongNamesAreShortenedAndKeepTheirExtensionOnEverySave) {
  const std::string ascii(300, 'a');
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4";  // ä, 300 bytes
  for (const std::string& base : {ascii, umlauts, std::string(253, 'b')}) {
    std::set<std::string> names;
    for (int i = 0; i < 12; ++i) {
      const Reply reply = save(Value(base + ".wav"), Value(b64("x")));
      ASSERT_EQ(reply.kind, Reply::Kind::Path) << reply.text;
      const fs::path saved(reply.text);
      const std::string name = saved.filename().string();
      EXPECT_LE(name.size(), 255u);
      EXPECT_TRUE(name.ends_with(".wav")) << name;
      EXPECT_EQ(name.substr(0, 2), base.substr(0, 2));
      // Cut at a character boundary: what is left of the base is a prefix of it.
      const std::string kept = name.substr(0, name.rfind(i == 0 ? ".wav" : "-"));
      EXPECT_TRUE(base.starts_with(kept)) << name;
      EXPECT_EQ(readFile(saved), "x");
      names.insert(name);
    }
    EXPECT_EQ(names.size(), 12u);
  }
}

TEST_F(BridgeSave, NumberingEndsWithAGermanReasonWhenEveryNameIsTaken) {
  fs::create_directories(folder());
  // Only names without extension: every variant up to the limit taken.
  {
    writeFile(folder() / "x", "");
    for (std::uint64_t n = 2; n <= maxNameNumber; ++n)
      writeFile(folder() / ("x-" + std::to_string(n)), "");
  }
  const Reply reply = save(Value("x"), Value(b64("data")));
  EXPECT_EQ(reply,
            Reply::error("Konnte nicht speichern: Kein freier Dateiname mehr für diesen Namen"));
  EXPECT_EQ(listFolder(folder()).size(), maxNameNumber);
}
