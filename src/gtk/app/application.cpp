#include "gtk/app/application.hpp"

#include <mutex>
#include <string>

#include "app/decoder_ranks.hpp"
#include "app/window_layout.hpp"

namespace sorvel::gtk {
namespace {

void applyDarkAppearance() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  const std::string css =
      "window.sorvel-main-window { background-color: rgb(" + std::to_string(app::backgroundRed) +
      "," + std::to_string(app::backgroundGreen) + "," + std::to_string(app::backgroundBlue) +
      "); }"
      // Without a compositor the theme frames the window; the page
      // is meant to reach every edge.
      "window.sorvel-main-window.solid-csd { padding: 0; border-width: 0;"
      " box-shadow: none; }"
      // The page shows its own drop target. The theme's frame around the
      // window while files are dragged was a shader that software GL built
      // on the main loop at the first drag: 40-58 ms without an answer.
      "window.sorvel-main-window overlay:drop(active) { box-shadow: none; }";
  auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.c_str(), static_cast<gssize>(css.size()));
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Web processes inherit the environment: set before the first one starts.
void rankMpegDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* existing = g_getenv("GST_PLUGIN_FEATURE_RANK");
    const std::string value =
        app::mpegDecoderRanks(existing ? std::optional<std::string_view>(existing) : std::nullopt);
    g_setenv("GST_PLUGIN_FEATURE_RANK", value.c_str(), TRUE);
  });
}

}  // namespace

Application::Application(AppConfig config, const char* id, GApplicationFlags flags)
    : app_((rankMpegDecoders(), GObjectPtr<GtkApplication>::adopt(gtk_application_new(id, flags)))),
      delegate_(std::move(config)) {
  g_signal_connect(app_.get(), "startup", G_CALLBACK(onStartup), this);
  g_signal_connect(app_.get(), "activate", G_CALLBACK(onActivate), this);
}

void Application::onStartup(GApplication*, gpointer) { applyDarkAppearance(); }

void Application::onActivate(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  self->delegate_.activate(self->app_.get());
}

int Application::run(const char* programName) {
  char* argv[] = {const_cast<char*>(programName), nullptr};
  g_application_run(G_APPLICATION(app_.get()), 1, argv);
  return 0;
}

int runApplication(int, char** argv) {
  Application application(productionConfig());
  return application.run(argv[0]);
}

}  // namespace sorvel::gtk
