#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::app {

// The value GST_PLUGIN_FEATURE_RANK needs so the engine's AudioDecoder gets a
// decoder that reads MP3. Asked for "mp3", the engine takes the first MPEG
// audio decoder it finds, which is the layer I one (every frame then fails
// to decode) or the fixed-point layer III one (whose output the engine
// corrupts when converting it); ranked out of the way, the float layer III
// decoder is used. A rank the user already set for one of them is kept.
std::string mpegDecoderRanks(std::optional<std::string_view> existing);

}  // namespace sorvel::app
