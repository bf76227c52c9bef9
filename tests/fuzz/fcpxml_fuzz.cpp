// Any name and path must give a well-formed document whose attributes a real
// XML reader gives back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "integrations/file_url.hpp"
#include "integrations/final_cut_document.hpp"
#include "integrations/xml_escape.hpp"
#include "support/fcpxml_read_back.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool plainText(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c >= 0x20 && c < 0x7F) && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xmlInitParser();
  return 0;
}

// Input: the name, a zero byte, then the path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string name(input.substr(0, split));
  const std::string path(split == std::string_view::npos ? "/t.wav" : input.substr(split + 1));

  const std::string source =
      sorvel::integrations::fileURL(sorvel::integrations::absolutePath(path, "/cwd"));
  const auto doc = sorvel::integrations::finalCutDocument({source, name, 1.0, 2, 44100});
  check(doc.has_value());
  const auto read = sorvel::test::readBackFcpxml(*doc);
  check(read.has_value());
  check(read->assetName == read->clipName);
  check(read->source == source);
  // What the reader sees escapes to exactly what was written for the input.
  check(sorvel::integrations::xmlEscape(read->assetName) == sorvel::integrations::xmlEscape(name));
  if (plainText(name)) check(read->assetName == name);
  return 0;
}
