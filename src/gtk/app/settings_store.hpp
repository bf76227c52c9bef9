#pragma once

#include <glib.h>

#include <optional>
#include <string>

namespace sorvel::gtk {

// Small persisted key/value store: one GKeyFile, values addressed by group and
// key, every change written to disk at once (atomically, so a crash never
// leaves a torn file). Window state and page zoom live here.
class SettingsStore {
 public:
  // $XDG_CONFIG_HOME/sorvel-voiceover/settings.ini
  static std::string defaultFile();

  explicit SettingsStore(std::string file);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  std::optional<double> getDouble(const std::string& group, const std::string& key) const;
  std::optional<int> getInt(const std::string& group, const std::string& key) const;
  std::optional<bool> getBool(const std::string& group, const std::string& key) const;
  std::optional<std::string> getString(const std::string& group, const std::string& key) const;

  // Each returns false when the file could not be written.
  bool setDouble(const std::string& group, const std::string& key, double value);
  bool setInt(const std::string& group, const std::string& key, int value);
  bool setBool(const std::string& group, const std::string& key, bool value);

 private:
  bool save();

  std::string file_;
  GKeyFile* keys_;
};

}  // namespace sorvel::gtk
