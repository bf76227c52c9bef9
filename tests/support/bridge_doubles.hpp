#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/bridge.hpp"

namespace sorvel::bridge {

inline void PrintTo(const Reply& reply, std::ostream* out) {
  const char* kinds[] = {"path", "true", "error"};
  *out << kinds[static_cast<int>(reply.kind)] << "(\"" << reply.text << "\")";
}

}  // namespace sorvel::bridge

namespace sorvel::test {

struct FakeFolders : bridge::UserFolders {
  std::optional<std::filesystem::path> music;
  std::filesystem::path home;
  std::optional<std::filesystem::path> musicFolder() const override { return music; }
  std::filesystem::path homeFolder() const override { return home; }
};

struct RecordingDesktop : bridge::Desktop {
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  void openAddress(const std::string& uri) override { opened.push_back(uri); }
  void revealFile(const std::filesystem::path& file) override { revealed.push_back(file); }
};

struct RecordingFinalCut : bridge::FinalCutHandoff {
  std::vector<bridge::FinalCutRequest> requests;
  bridge::ReplyFn pending;
  void sendToFinalCut(const bridge::FinalCutRequest& request, bridge::ReplyFn reply) override {
    requests.push_back(request);
    pending = std::move(reply);
  }
};

struct RecordingNotifier : bridge::Notifier {
  std::vector<std::pair<std::string, std::string>> posted;
  void notify(const std::string& title, const std::string& body) override {
    posted.emplace_back(title, body);
  }
};

// All four hooks with the music folder set to a given place.
struct FakeServices {
  FakeFolders folders;
  RecordingDesktop desktop;
  RecordingFinalCut finalCut;
  RecordingNotifier notifier;
  bridge::BridgeServices services() { return {folders, desktop, finalCut, notifier}; }
};

// Collects the replies a message gets.
struct Replies {
  std::vector<bridge::Reply> got;
  bridge::ReplyFn fn() {
    return [this](bridge::Reply r) { got.push_back(std::move(r)); };
  }
};

inline bridge::Value dict(
    std::initializer_list<std::pair<const std::string, bridge::Value>> items) {
  return bridge::Value(bridge::Value::Dict(items));
}

}  // namespace sorvel::test
