#include "integrations/final_cut_document.hpp"

#include "app/constants.hpp"
#include "bridge/naming.hpp"
#include "integrations/audio_timing.hpp"
#include "integrations/xml_escape.hpp"

namespace sorvel::integrations {

std::optional<std::string> finalCutDocument(const FinalCutClip& clip) {
  const auto duration = durationText(clip.duration, clip.rate);
  if (!duration) return std::nullopt;
  const std::string name = xmlEscape(clip.name);
  const std::string source = xmlEscape(clip.sourceURL);
  const AudioRate rate = effectiveAudioRate(clip.rate);

  std::string doc;
  doc.reserve(600 + 2 * name.size() + source.size());
  doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  doc += "<!DOCTYPE fcpxml>\n";
  doc += "<fcpxml version=\"1.9\">\n";
  doc += "    <resources>\n";
  doc += "        <asset id=\"r1\" name=\"" + name + "\" start=\"0s\" duration=\"" + *duration +
         "\" hasAudio=\"1\" audioSources=\"1\" audioChannels=\"" + channelsText(clip.channels) +
         "\" audioRate=\"" + std::string(rate.text) + "\">\n";
  doc += "            <media-rep kind=\"original-media\" src=\"" + source + "\"/>\n";
  doc += "        </asset>\n";
  doc += "    </resources>\n";
  doc += "    <event name=\"" + std::string(app::appName) + "\">\n";
  doc += "        <asset-clip ref=\"r1\" name=\"" + name + "\" duration=\"" + *duration +
         "\" audioRole=\"dialogue\"/>\n";
  doc += "    </event>\n";
  doc += "</fcpxml>";
  return doc;
}

std::optional<std::string> finalCutDocumentFileName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  return bridge::safeName(name) + ".fcpxml";
}

}  // namespace sorvel::integrations
