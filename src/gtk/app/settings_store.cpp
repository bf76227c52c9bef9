#include "gtk/app/settings_store.hpp"

#include <glib/gstdio.h>

#include "support/gobject_ptr.hpp"

namespace sorvel::gtk {

std::string SettingsStore::defaultFile() {
  GCharPtr path(
      g_build_filename(g_get_user_config_dir(), "sorvel-voiceover", "settings.ini", nullptr));
  return path.get();
}

SettingsStore::SettingsStore(std::string file) : file_(std::move(file)), keys_(g_key_file_new()) {
  // A missing or unreadable file is an empty store.
  g_key_file_load_from_file(keys_.get(), file_.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
}

SettingsStore::~SettingsStore() = default;

std::optional<double> SettingsStore::getDouble(const std::string& group,
                                               const std::string& key) const {
  GErrorPtr error;
  const double value =
      g_key_file_get_double(keys_.get(), group.c_str(), key.c_str(), OutError(error));
  if (error) return std::nullopt;
  return value;
}

std::optional<int> SettingsStore::getInt(const std::string& group, const std::string& key) const {
  GErrorPtr error;
  const int value =
      g_key_file_get_integer(keys_.get(), group.c_str(), key.c_str(), OutError(error));
  if (error) return std::nullopt;
  return value;
}

std::optional<bool> SettingsStore::getBool(const std::string& group, const std::string& key) const {
  GErrorPtr error;
  const gboolean value =
      g_key_file_get_boolean(keys_.get(), group.c_str(), key.c_str(), OutError(error));
  if (error) return std::nullopt;
  return value != FALSE;
}

std::optional<std::string> SettingsStore::getString(const std::string& group,
                                                    const std::string& key) const {
  GCharPtr value(g_key_file_get_string(keys_.get(), group.c_str(), key.c_str(), nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

bool SettingsStore::remove(const std::string& group, const std::string& key) {
  if (!g_key_file_has_key(keys_.get(), group.c_str(), key.c_str(), nullptr)) return true;
  g_key_file_remove_key(keys_.get(), group.c_str(), key.c_str(), nullptr);
  return save();
}

bool SettingsStore::set(const std::string& group,
                        std::initializer_list<std::pair<std::string_view, Value>> values) {
  for (const auto& [keyView, value] : values) {
    const std::string key(keyView);
    if (const int* i = std::get_if<int>(&value)) {
      g_key_file_set_integer(keys_.get(), group.c_str(), key.c_str(), *i);
    } else if (const bool* b = std::get_if<bool>(&value)) {
      g_key_file_set_boolean(keys_.get(), group.c_str(), key.c_str(), *b);
    } else {
      g_key_file_set_double(keys_.get(), group.c_str(), key.c_str(), std::get<double>(value));
    }
  }
  return save();
}

bool SettingsStore::save() {
  GCharPtr folder(g_path_get_dirname(file_.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return false;
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(keys_.get(), &length, nullptr));
  return g_file_set_contents(file_.c_str(), data.get(), static_cast<gssize>(length), nullptr) !=
         FALSE;
}

}  // namespace sorvel::gtk
