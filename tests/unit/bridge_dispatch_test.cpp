#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "bridge/bridge.hpp"
#include "support/bridge_doubles.hpp"
#include "support/temp_folder.hpp"

using namespace sorvel::bridge;
using namespace sorvel::test;
namespace fs = std::filesystem;

namespace {

class BridgeDispatch : public ::testing::Test {
 protected:
  BridgeDispatch() { fakes.record->musicFolder = music.path(); }

  Reply send(const Value& body) {
    Replies replies;
    Bridge(fakes.services()).handle(body, replies.fn());
    EXPECT_EQ(replies.got.size(), 1u);
    return replies.got.empty() ? Reply::error("<no reply>") : replies.got.front();
  }

  TempFolder music;
  FakeServices fakes;
};

const Reply unknown = Reply::error("Unbekannter Befehl");

}  // namespace

TEST_F(BridgeDispatch, MalformedBodiesAndUnknownCommands) {
  const std::pair<const char*, Value> cases[] = {
      {"string", Value("save")},
      {"number", Value(1.0)},
      {"boolean", Value(true)},
      {"null", Value()},
      {"array", Value(Value::Array{Value("save")})},
      {"empty object", dict({})},
      {"no cmd", dict({{"name", Value("a")}, {"b64", Value("")}})},
      {"cmd number", dict({{"cmd", Value(1.0)}})},
      {"cmd null", dict({{"cmd", Value()}})},
      {"cmd array", dict({{"cmd", Value(Value::Array{Value("save")})}})},
      {"capital S", dict({{"cmd", Value("Save")}, {"name", Value("a")}, {"b64", Value("")}})},
      {"trailing space", dict({{"cmd", Value("open ")}})},
      {"unknown", dict({{"cmd", Value("delete")}})},
      {"empty cmd", dict({{"cmd", Value("")}})},
      {"key in other case", dict({{"CMD", Value("notify")}})},
  };
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(send(body), unknown);
  }
  EXPECT_TRUE(fs::is_empty(music.path())) << "a refused message touches nothing";
  EXPECT_TRUE(fakes.record->openedAddresses.empty());
  EXPECT_TRUE(fakes.record->notifications.empty());
}

TEST_F(BridgeDispatch, RevealShowsOnlyStringPathsAndPassesOnWhyItCouldNot) {
  EXPECT_EQ(send(dict({{"cmd", Value("reveal")}})), Reply::success());
  EXPECT_EQ(send(dict({{"cmd", Value("reveal")}, {"path", Value(3.0)}})), Reply::success());
  EXPECT_TRUE(fakes.record->revealedFiles.empty());

  EXPECT_EQ(send(dict({{"cmd", Value("reveal")}, {"path", Value("/no/such/file.wav")}})),
            Reply::success());
  EXPECT_EQ(send(dict({{"cmd", Value("reveal")}, {"path", Value("rel/take.wav")}})),
            Reply::success());
  ASSERT_EQ(fakes.record->revealedFiles.size(), 2u);
  EXPECT_EQ(fakes.record->revealedFiles[0], "/no/such/file.wav");
  // A relative path is taken from the current folder, as a file URL would be.
  EXPECT_EQ(fakes.record->revealedFiles[1], fs::current_path() / "rel/take.wav");
  // No file manager: the page hears why, in the desktop's words.
  fakes.record->revealError = "Kein Dateimanager gefunden, der den Ordner „/m“ zeigen kann.";
  EXPECT_EQ(send(dict({{"cmd", Value("reveal")}, {"path", Value("/m/take.wav")}})),
            Reply::error("Kein Dateimanager gefunden, der den Ordner „/m“ zeigen kann."));
}

TEST_F(BridgeDispatch, OpenHandsOnlyWebAndMailAddressesToTheDesktop) {
  const std::string refused =
      "Diese Adresse wird nicht geöffnet: nur Web- und E-Mail-Adressen (http, https, mailto).";
  const std::pair<Value, std::optional<std::string>> cases[] = {
      {Value("https://example.org/a?b=c#d"), std::nullopt},
      {Value("http://example.org/"), std::nullopt},
      {Value("HTTPS://example.org/"), std::nullopt},
      {Value("mailto:someone@example.org"), std::nullopt},
      // Schemes whose handlers run programs or reach into files and shares.
      {Value("file:///etc/hostname"), refused},
      {Value("smb://server/share"), refused},
      {Value("foo:bar"), refused},
      {Value("javascript:alert(1)"), refused},
      {Value("sorvel-app://app/sorvel-voiceover/index.html"), refused},
      {Value("https:no-host"), refused},
      // Not addresses at all: nothing to open, as before.
      {Value("not a url"), std::nullopt},
      {Value("example.org/page"), std::nullopt},
      {Value(""), std::nullopt},
      {Value(1.0), std::nullopt},
      {Value(), std::nullopt},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(::testing::PrintToString(url.string() ? *url.string() : "<not a string>"));
    fakes.record->openedAddresses.clear();
    const Reply reply = send(dict({{"cmd", Value("open")}, {"url", url}}));
    EXPECT_EQ(reply, error ? Reply::error(*error) : Reply::success());
    const bool opens = !error && url.string() && url.string()->find(':') != std::string::npos &&
                       url.string()->find(' ') == std::string::npos;
    if (opens) {
      EXPECT_EQ(fakes.record->openedAddresses, std::vector<std::string>{*url.string()});
    } else {
      EXPECT_TRUE(fakes.record->openedAddresses.empty())
          << ::testing::PrintToString(fakes.record->openedAddresses);
    }
  }
  EXPECT_EQ(send(dict({{"cmd", Value("open")}})), Reply::success());
}

TEST_F(BridgeDispatch, NotifyDefaultsAndSaysWhenTheNotificationIsNotShown) {
  struct Case {
    Value body;
    std::pair<std::string, std::string> expected;
  };
  const Case cases[] = {
      {dict({{"cmd", Value("notify")}}), {"Sorvel Voiceover", ""}},
      {dict({{"cmd", Value("notify")}, {"title", Value("T")}, {"body", Value("B")}}), {"T", "B"}},
      {dict({{"cmd", Value("notify")}, {"title", Value(1.0)}, {"body", Value()}}),
       {"Sorvel Voiceover", ""}},
      {dict({{"cmd", Value("notify")}, {"title", Value("")}}), {"", ""}},
  };
  for (const auto& c : cases) {
    fakes.record->notifications.clear();
    EXPECT_EQ(send(c.body), Reply::success());
    EXPECT_EQ(fakes.record->notifications,
              (std::vector<std::pair<std::string, std::string>>{c.expected}));
  }
  fakes.record->notifyError =
      "Zu viele Mitteilungen auf einmal: diese Mitteilung wird nicht gezeigt.";
  EXPECT_EQ(send(dict({{"cmd", Value("notify")}})), Reply::error(*fakes.record->notifyError));
}

TEST_F(BridgeDispatch, FinalCutReadsItsArgumentsWithDefaultsAndLeavesTheReplyToTheHandOff) {
  struct Case {
    const char* what;
    Value body;
    FinalCutRequest expected;
  };
  const Case cases[] = {
      {"only path",
       dict({{"cmd", Value("finalcut")}, {"path", Value("/p.wav")}}),
       {"/p.wav", "Voiceover", 1.0, 1, 48000.0}},
      {"all given",
       dict({{"cmd", Value("finalcut")},
             {"path", Value("/p.wav")},
             {"name", Value("N")},
             {"dur", Value(2.5)},
             {"ch", Value(2.0)},
             {"rate", Value(44100.0)}}),
       {"/p.wav", "N", 2.5, 2, 44100.0}},
      {"wrong kinds",
       dict({{"cmd", Value("finalcut")},
             {"path", Value("/p.wav")},
             {"name", Value(5.0)},
             {"dur", Value("12")},
             {"ch", Value(2.5)},
             {"rate", Value()}}),
       {"/p.wav", "Voiceover", 1.0, 1, 48000.0}},
      {"out of range, passed on unchecked",
       dict({{"cmd", Value("finalcut")},
             {"path", Value("")},
             {"dur", Value(-3.0)},
             {"ch", Value(-2.0)},
             {"rate", Value(0.0)},
             {"ch2", Value(9.0)}}),
       {"", "Voiceover", -3.0, -2, 0.0}},
      {"ch beyond 64 bits",
       dict({{"cmd", Value("finalcut")}, {"path", Value("/p")}, {"ch", Value(1e19)}}),
       {"/p", "Voiceover", 1.0, 1, 48000.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fakes.record->finalCutRequests.clear();
    Replies replies;
    Bridge(fakes.services()).handle(c.body, replies.fn());
    EXPECT_TRUE(replies.got.empty()) << "the hand-off replies, not the bridge";
    ASSERT_EQ(fakes.record->finalCutRequests.size(), 1u);
    const FinalCutRequest& got = fakes.record->finalCutRequests[0];
    EXPECT_EQ(got.path, c.expected.path);
    EXPECT_EQ(got.name, c.expected.name);
    EXPECT_EQ(got.duration, c.expected.duration);
    EXPECT_EQ(got.channels, c.expected.channels);
    EXPECT_EQ(got.rate, c.expected.rate);
    fakes.record->pendingFinalCut(Reply::error("Konnte Final-Cut-Datei nicht anlegen."));
    fakes.record->pendingFinalCut(Reply::success());
    EXPECT_EQ(replies.got,
              std::vector<Reply>{Reply::error("Konnte Final-Cut-Datei nicht anlegen.")})
        << "a second answer from the hand-off is dropped";
  }
}

TEST_F(BridgeDispatch, FinalCutWithoutPathFailsWithoutCallingTheHandOff) {
  for (const Value& path : {Value(), Value(1.0), Value(Value::Dict{})}) {
    Value::Dict body{{"cmd", Value("finalcut")}, {"name", Value("n")}};
    if (!path.isNull()) body["path"] = path;
    EXPECT_EQ(send(Value(body)), Reply::error("Keine Datei"));
  }
  EXPECT_TRUE(fakes.record->finalCutRequests.empty());
}

TEST_F(BridgeDispatch, AHandOffThatDropsTheReplyStillAnswersOnce) {
  struct Forgetful : FinalCutHandoff {
    void sendToFinalCut(const FinalCutRequest&, ReplyFn) override {}
  } forgetful;
  BridgeServices services{fakes.folders, fakes.desktop, forgetful, fakes.notifier};
  Replies replies;
  Bridge(services).handle(dict({{"cmd", Value("finalcut")}, {"path", Value("/p")}}), replies.fn());
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].kind, Reply::Kind::Error);
}
