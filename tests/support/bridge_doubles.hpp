#pragma once

#include <filesystem>
#include <functional>
#include <memory>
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

// What the bridge asked the desktop for, as the recording doubles below saw it,
// and what they report and answer.
struct BridgeRecord {
  std::vector<std::string> openedAddresses;
  std::vector<std::filesystem::path> revealedFiles;
  std::vector<bridge::FinalCutRequest> finalCutRequests;
  std::vector<std::pair<std::string, std::string>> notifications;  // title, body
  // The last Final Cut reply, kept for the test to give where the double does
  // not answer by itself.
  bridge::ReplyFn pendingFinalCut;
  // How a double that answers by itself answers Final Cut; default success.
  std::function<bridge::Reply(const bridge::FinalCutRequest&)> finalCutAnswer;
  // What reveal and notify answer (nothing: done).
  std::optional<std::string> revealError;
  std::optional<std::string> notifyError;
  // What the folders double reports.
  std::optional<std::filesystem::path> musicFolder;
  std::filesystem::path homeFolder;
};

class RecordingFolders final : public bridge::UserFolders {
 public:
  explicit RecordingFolders(std::shared_ptr<BridgeRecord> record) : record_(std::move(record)) {}
  std::optional<std::filesystem::path> musicFolder() const override { return record_->musicFolder; }
  std::filesystem::path homeFolder() const override { return record_->homeFolder; }

 private:
  std::shared_ptr<BridgeRecord> record_;
};

class RecordingDesktop final : public bridge::Desktop {
 public:
  explicit RecordingDesktop(std::shared_ptr<BridgeRecord> record) : record_(std::move(record)) {}
  bool openAddress(const std::string& uri) override {
    record_->openedAddresses.push_back(uri);
    return true;
  }
  void revealFile(const std::filesystem::path& file, bridge::DoneFn done) override {
    record_->revealedFiles.push_back(file);
    done(record_->revealError);
  }

 private:
  std::shared_ptr<BridgeRecord> record_;
};

// Keeps the reply in the record for the test to give, unless it was made with
// an `answer` that replies by itself (as the window tests' does, on the main loop).
class RecordingFinalCut final : public bridge::FinalCutHandoff {
 public:
  using Answer = std::function<void(bridge::ReplyFn, const bridge::FinalCutRequest&)>;
  explicit RecordingFinalCut(std::shared_ptr<BridgeRecord> record, Answer answer = nullptr)
      : record_(std::move(record)), answer_(std::move(answer)) {}
  void sendToFinalCut(const bridge::FinalCutRequest& request, bridge::ReplyFn reply) override {
    record_->finalCutRequests.push_back(request);
    if (answer_) {
      answer_(std::move(reply), request);
    } else {
      record_->pendingFinalCut = std::move(reply);
    }
  }

 private:
  std::shared_ptr<BridgeRecord> record_;
  Answer answer_;
};

class RecordingNotifier final : public bridge::Notifier {
 public:
  explicit RecordingNotifier(std::shared_ptr<BridgeRecord> record) : record_(std::move(record)) {}
  void notify(const std::string& title, const std::string& body, bridge::DoneFn done) override {
    record_->notifications.emplace_back(title, body);
    done(record_->notifyError);
  }

 private:
  std::shared_ptr<BridgeRecord> record_;
};

// All four doubles over one record, for the core bridge.
struct FakeServices {
  std::shared_ptr<BridgeRecord> record = std::make_shared<BridgeRecord>();
  RecordingFolders folders{record};
  RecordingDesktop desktop{record};
  RecordingFinalCut finalCut{record};
  RecordingNotifier notifier{record};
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
