#include "bridge/save_sessions.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <random>

#include "bridge/error_text.hpp"
#include "bridge/naming.hpp"

namespace sorvel::bridge {

namespace {

constexpr std::string_view saveFailed = "Konnte nicht speichern: ";
constexpr std::string_view sessionGone = "Der Speichervorgang ist nicht mehr offen";
constexpr std::string_view chunkTooLarge = "Der Datenblock ist zu groß";

SessionReply failure(std::string_view why) {
  return SessionReply::error(std::string(saveFailed) + std::string(why));
}

SessionReply failure(int errnum) { return failure(describeError(errnum)); }

// Not a secret from the page, but no other page can guess it either.
std::string newToken() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

}  // namespace

SaveSessions::SaveSessions(const UserFolders& folders, SaveSyscalls& sys, SessionLimits limits)
    : folders_(folders), sys_(sys), limits_(limits) {}

SaveSessions::~SaveSessions() = default;

SessionReply SaveSessions::begin(std::string_view name, std::string_view owner) {
  auto opening = prepare(name, owner);
  if (auto* refused = std::get_if<SessionReply>(&opening)) return *refused;
  auto& o = std::get<Opening>(opening);
  o.file = open(o, sys_);
  return adopt(std::move(o));
}

std::variant<SaveSessions::Opening, SessionReply> SaveSessions::prepare(std::string_view name,
                                                                        std::string_view owner) {
  if (sessions_.size() >= limits_.maxOpen) return failure(EMFILE);
  try {
    return Opening{outDir(folders_), safeName(name), std::string(owner), {}};
  } catch (const std::exception& e) {
    // Out of memory or a path the library refuses: still one answer.
    return failure(e.what());
  }
}

std::variant<std::unique_ptr<PendingFile>, SessionReply> SaveSessions::open(const Opening& opening,
                                                                            SaveSyscalls& sys) {
  try {
    int error = 0;
    std::unique_ptr<PendingFile> file = PendingFile::open(opening.folder, sys, error);
    if (!file) return failure(error);
    return file;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

SessionReply SaveSessions::adopt(Opening opening) {
  if (auto* refused = std::get_if<SessionReply>(&opening.file)) return *refused;
  // Other sessions may have begun while this file was being opened.
  if (sessions_.size() >= limits_.maxOpen) return failure(EMFILE);
  auto& file = std::get<std::unique_ptr<PendingFile>>(opening.file);
  if (!file) return failure(EBADF);  // never opened
  std::string token = newToken();
  while (sessions_.contains(token)) token = newToken();
  sessions_.emplace(token, Session{std::move(opening.owner), std::move(opening.fileName),
                                   std::make_shared<Target>(Target{std::move(file), 0}), 0});
  return SessionReply::value(std::move(token));
}

SaveSessions::Session* SaveSessions::find(std::string_view token, std::string_view owner) {
  const auto found = sessions_.find(token);
  if (found == sessions_.end() || found->second.owner != owner) return nullptr;
  return &found->second;
}

std::uint64_t SaveSessions::openBytes() const {
  std::uint64_t total = 0;
  for (const auto& [token, session] : sessions_) total += session.bytes;
  return total;
}

SessionReply SaveSessions::append(std::string_view token, std::string_view owner,
                                  std::span<const std::uint8_t> chunk) {
  auto reserved = reserve(token, owner, chunk.size());
  if (auto* refused = std::get_if<SessionReply>(&reserved)) return *refused;
  SessionReply written = write(*std::get<Appending>(reserved).target, chunk);
  if (!written.ok) abort(token, owner);
  return written;
}

std::variant<SaveSessions::Appending, SessionReply> SaveSessions::reserve(std::string_view token,
                                                                          std::string_view owner,
                                                                          std::uint64_t size) {
  Session* session = find(token, owner);
  if (!session) return failure(sessionGone);
  auto end = [&](SessionReply reply) {
    sessions_.erase(sessions_.find(token));
    return reply;
  };
  if (size > limits_.maxChunkBytes) return end(failure(chunkTooLarge));
  if (session->bytes + size > limits_.maxFileBytes || openBytes() + size > limits_.maxOpenBytes) {
    return end(failure(EFBIG));
  }
  session->bytes += size;
  return Appending{session->file};
}

SessionReply SaveSessions::write(Target& target, std::span<const std::uint8_t> chunk) {
  if (target.error == 0) target.error = target.file->append(chunk.data(), chunk.size());
  return target.error == 0 ? SessionReply::value({}) : failure(target.error);
}

SessionReply SaveSessions::finish(std::string_view token, std::string_view owner) {
  auto taken = take(token, owner);
  if (auto* reply = std::get_if<SessionReply>(&taken)) return *reply;
  return publish(std::get<Finishing>(taken));
}

std::variant<SaveSessions::Finishing, SessionReply> SaveSessions::take(std::string_view token,
                                                                       std::string_view owner) {
  Session* session = find(token, owner);
  if (!session) return failure(sessionGone);
  auto node = sessions_.extract(sessions_.find(token));
  return Finishing{std::move(node.mapped().file), std::move(node.mapped().fileName)};
}

SessionReply SaveSessions::publish(Finishing& finishing) {
  try {
    // A write that failed before this leaves nothing to publish.
    if (finishing.file->error != 0) {
      const int error = finishing.file->error;
      finishing.file.reset();
      return failure(error);
    }
    const NewFileResult result = finishing.file->file->publish(finishing.fileName);
    finishing.file.reset();
    if (result.error != 0) return failure(result.error);
    return SessionReply::value(result.path.string());
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

SessionReply SaveSessions::abort(std::string_view token, std::string_view owner) {
  if (find(token, owner)) sessions_.erase(sessions_.find(token));
  return SessionReply::value({});
}

void SaveSessions::keepOnly(std::string_view owner) {
  std::erase_if(sessions_, [owner](const auto& entry) { return entry.second.owner != owner; });
}

}  // namespace sorvel::bridge
