#include "app/decoder_ranks.hpp"

#include <array>

namespace sorvel::app {

std::string mpegDecoderRanks(std::optional<std::string_view> existing) {
  static constexpr std::array<std::string_view, 3> demoted = {"avdec_mp1float", "avdec_mp2float",
                                                              "avdec_mp3"};
  std::string value(existing.value_or(""));
  // Entries are "name:rank", separated by commas.
  const auto named = [&](std::string_view name) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto entry = rest.substr(0, comma);
      if (entry.substr(0, entry.find(':')) == name) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    return false;
  };
  for (const auto name : demoted) {
    if (named(name)) continue;
    if (!value.empty() && value.back() != ',') value += ',';
    value += std::string(name) + ":NONE";
  }
  return value;
}

}  // namespace sorvel::app
