/*
 * Turns a document into six attribute strings, or into nothing if one can't be had. readBackFcpxml
 * builds a tree, the detail helpers pick the first element of each wanted name and copy its
 * attribute, and the tree is freed before the result is returned, so no pointer into libxml2
 * memory gets out.
 */
#pragma once

// Parses a Final Cut document with libxml2 and reads back what a real XML
// reader sees in it; tests and the fuzz target use it.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::test {

struct FcpxmlReadBack {
  std::string assetName;
  std::string clipName;
  std::string source;
  std::string assetDuration;
  std::string clipDuration;
  std::string eventName;
};

namespace detail {

// Searches depth first in document order: a node is tested, then its children, then its next
// sibling. Names must match whole, so "asset" does not stop at "asset-clip". A null node, as for
// an element without children, gives null.
inline const xmlNode* findElement(const xmlNode* node, std::string_view name) {
  for (; node; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name)) {
      return node;
    }
    if (const xmlNode* inner = findElement(node->children, name)) return inner;
  }
  return nullptr;
}

inline std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  if (!node) return std::nullopt;
  // xmlGetProp allocates a copy that must go back through xmlFree. An attribute that is present
  // but empty gives "", not nullopt.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

}  // namespace detail

// Nothing when the document is not well-formed or lacks one of the attributes.
inline std::optional<FcpxmlReadBack> readBackFcpxml(std::string_view document) {
  xmlDoc* doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "take.fcpxml",
                              nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return std::nullopt;
  const xmlNode* root = xmlDocGetRootElement(doc);
  const xmlNode* asset = detail::findElement(root, "asset");
  const xmlNode* rep = detail::findElement(root, "media-rep");
  const xmlNode* event = detail::findElement(root, "event");
  const xmlNode* clip = detail::findElement(root, "asset-clip");
  auto assetName = detail::attribute(asset, "name");
  auto clipName = detail::attribute(clip, "name");
  auto source = detail::attribute(rep, "src");
  auto assetDuration = detail::attribute(asset, "duration");
  auto clipDuration = detail::attribute(clip, "duration");
  auto eventName = detail::attribute(event, "name");
  // The values above are copies by now; the node pointers dangle after this call.
  xmlFreeDoc(doc);
  if (!assetName || !clipName || !source || !assetDuration || !clipDuration || !eventName) {
    return std::nullopt;
  }
  return FcpxmlReadBack{*assetName, *clipName, *source, *assetDuration, *clipDuration, *eventName};
}

}  // namespace sorvel::test
