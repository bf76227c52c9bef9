#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvel::content {

// Lexical standardising of an absolute path: empty and "." segments go, each
// ".." removes itself and the segment before it. No file system access.
std::string standardizePath(std::string_view absolutePath);

// Maps the decoded path of a content request to the absolute file path under
// root (an absolute, standardised folder path). Nothing when the path leaves
// root, holds a NUL byte, or names something no file system could hold.
std::optional<std::string> mapContentPath(std::string_view root, std::string_view decodedPath);

// The text after the last "." of the last path segment, empty if there is none.
std::string_view pathExtension(std::string_view path);

// The content type served for a file: the registry's MIME type when it has
// one, "application/octet-stream" otherwise, and "application/manifest+json"
// for the exact extension "webmanifest".
std::string contentTypeFor(std::string_view filePath, std::optional<std::string> registryMime);

}  // namespace sorvel::content
