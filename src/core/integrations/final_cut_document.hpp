#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::integrations {

// What the hand-off describes: one audio file as one asset and one clip.
struct FinalCutClip {
  std::string sourceURL;      // file URL of the audio file, not yet escaped
  std::string name;           // display name of the take, not yet escaped
  double duration = 1.0;      // seconds; "dur" on the wire
  std::int64_t channels = 1;  // "ch" on the wire
  double rate = 48000.0;
};

// The twelve-line FCPXML 1.9 document, LF line ends, none after the last line.
// Nothing when the duration does not fit the document's 64-bit sample count.
std::optional<std::string> finalCutDocument(const FinalCutClip& clip);

// File name of the document in the temporary folder: safeName(name) + ".fcpxml".
// Nothing when the name holds a NUL byte, which no file name can carry.
std::optional<std::string> finalCutDocumentFileName(std::string_view name);

}  // namespace sorvel::integrations
