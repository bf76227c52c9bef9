// Arbitrary message trees into the bridge: exactly one reply each, never a crash.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "bridge/bridge.hpp"

using namespace sorvel::bridge;
namespace fs = std::filesystem;

namespace {

struct Folders : UserFolders {
  fs::path root;
  bool noMusic = false;
  std::optional<fs::path> musicFolder() const override {
    if (noMusic) return std::nullopt;
    return root / "Music";
  }
  fs::path homeFolder() const override { return root / "home"; }
};

struct NoDesktop : Desktop {
  bool openAddress(const std::string&) override { return true; }
  void revealFile(const fs::path&, DoneFn done) override { done(std::nullopt); }
};

// Answers at once, sometimes twice, sometimes not at all: the bridge must still
// deliver exactly one reply.
struct FinalCut : FinalCutHandoff {
  int mode = 0;
  void sendToFinalCut(const FinalCutRequest&, ReplyFn reply) override {
    if (mode == 0) reply(Reply::success());
    if (mode == 1) {
      reply(Reply::error("eins"));
      reply(Reply::error("zwei"));
    }
  }
};

struct NoNotifier : Notifier {
  void notify(const std::string&, const std::string&, DoneFn done) override { done(std::nullopt); }
};

const char* const keys[] = {"cmd",   "name", "b64", "path", "url",
                            "title", "body", "dur", "ch",   "rate"};
const char* const commands[] = {"save", "reveal", "finalcut", "open", "notify", "Save", ""};

double pickNumber(FuzzedDataProvider& in) {
  const double special[] = {0.0,
                            -0.0,
                            2.0,
                            2.5,
                            9223372036854775808.0,
                            -9223372036854775808.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan(""),
                            1e300};
  if (in.ConsumeBool()) return in.PickValueInArray(special);
  return in.ConsumeFloatingPoint<double>();
}

std::string pickString(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return in.PickValueInArray(commands);
    case 1:
      return "Zm9vYmFy";
    default:
      return in.ConsumeRandomLengthString(64);
  }
}

Value makeValue(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange(0, depth > 3 ? 3 : 5)) {
    case 0:
      return Value();
    case 1:
      return Value(in.ConsumeBool());
    case 2:
      return Value(pickNumber(in));
    case 3:
      return Value(pickString(in));
    case 4: {
      Value::Array items;
      const int n = in.ConsumeIntegralInRange(0, 4);
      for (int i = 0; i < n; ++i) items.push_back(makeValue(in, depth + 1));
      return Value(std::move(items));
    }
    default: {
      Value::Dict items;
      const int n = in.ConsumeIntegralInRange(0, 6);
      for (int i = 0; i < n; ++i) {
        std::string key = in.ConsumeBool() ? std::string(in.PickValueInArray(keys))
                                           : in.ConsumeRandomLengthString(8);
        items[key] = makeValue(in, depth + 1);
      }
      return Value(std::move(items));
    }
  }
}

void removeScratch();

const fs::path& scratch() {
  // Never destroyed, so the exit handler can still use it.
  static const fs::path* root = [] {
    std::string pattern = (fs::temp_directory_path() / "sorvel-dispatch-fuzz.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto* path = new fs::path(pattern);
    std::atexit(removeScratch);
    return path;
  }();
  return *root;
}

void removeScratch() {
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Folders folders;
  folders.root = scratch();
  folders.noMusic = in.ConsumeBool();
  NoDesktop desktop;
  FinalCut finalCut;
  finalCut.mode = in.ConsumeIntegralInRange(0, 2);
  NoNotifier notifier;
  const Value body = makeValue(in, 0);

  int replies = 0;
  Bridge({folders, desktop, finalCut, notifier}).handle(body, [&](Reply) { ++replies; });
  if (replies != 1) std::abort();

  // Saved files would pile up and slow every later save's name search.
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch(), ignored)) {
    fs::remove_all(entry.path(), ignored);
  }
  return 0;
}
