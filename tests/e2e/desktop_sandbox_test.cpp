#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

// Window tests must never see the real user's home, session bus or display.
TEST(DesktopSandbox, PrivateDisplayBusAndFolders) {
  ASSERT_TRUE(gtk_init_check());
  const std::string home = g_get_home_dir();
  EXPECT_NE(home.find("sorvel-desktop."), std::string::npos) << home;
  EXPECT_EQ(std::string(g_get_user_config_dir()), home + "/.config");
  EXPECT_EQ(std::string(g_get_user_data_dir()), home + "/.local/share");
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(std::string(music), home + "/Music");
  EXPECT_NE(g_getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
}
