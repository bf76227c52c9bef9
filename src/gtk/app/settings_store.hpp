#pragma once

#include <glib.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace sorvel::gtk {

// Group of the shell's own settings (zoom, website).
inline constexpr const char* shellSettingsGroup = "Sorvel Voiceover";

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

  using Value = std::variant<int, bool, double>;
  // Sets keys of one group and writes the file once, so values that belong
  // together (a window's width, height and state) land together. False when
  // the file could not be written.
  bool set(const std::string& group,
           std::initializer_list<std::pair<std::string_view, Value>> values);
  // Forgets a key and writes the file. False when the file could not be written.
  bool remove(const std::string& group, const std::string& key);

 private:
  bool save();

  struct KeyFileUnref {
    void operator()(GKeyFile* k) const { g_key_file_unref(k); }
  };
  std::string file_;
  std::unique_ptr<GKeyFile, KeyFileUnref> keys_;
};

}  // namespace sorvel::gtk
