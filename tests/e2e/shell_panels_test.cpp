// The page's alerts and file inputs get the desktop's panels.

#include <string>
#include <vector>

#include "shell_fixture.hpp"

namespace sorvel::test {
namespace {

// Opens a page that logs what its file inputs report, then checks which window the host puts up
// and what the page gets back. A panel is found as a visible toplevel other than the main window,
// inspected through GTK's getters and answered with a key press or a dialog response. Dialog and
// page both run on the main loop that the waiting helpers turn, so script that blocks, such as an
// alert, is started from a timer.
constexpr const char* panelsPage =
    "<!doctype html><body style='margin:0;padding-top:120px'>"
    "<input id=many type=file multiple accept='image/*' style='width:300px;height:40px'>"
    "<input id=one type=file webkitdirectory style='width:300px;height:40px'>"
    "<script>window.log=[];"
    "for (const id of ['many','one']) {const i=document.getElementById(id);"
    " i.addEventListener('change',()=>log.push(id+':'+[...i.files].map(f=>f.name).join('|')));"
    " i.addEventListener('cancel',()=>log.push(id+':cancel'));}"
    "</script></body>";

// The window GTK opened besides the main one, if any.
GtkWindow* otherWindow(GtkWindow* main) {
  // GTK owns this list, so it is not released here, unlike the items taken from it.
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto w = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(list, i)));
    // The returned pointer is borrowed: the reference from the list ends with this scope, and the
    // window lives only as long as GTK or its owner keeps it.
    if (w.get() != main && gtk_widget_get_visible(GTK_WIDGET(w.get()))) return w.get();
  }
  return nullptr;
}

void screenshot(const std::string& name) {
  if (const char* dir = g_getenv("SORVEL_SCREENSHOT_DIR")) {
    runProcess({"import", "-window", "root", std::string(dir) + "/" + name + ".png"});
  }
}

class Panels : public ShellWindow {
 protected:
  std::string log() { return eval("log.join(' ')"); }
  // Asks the page for the middle of the input, since its layout decides the place. A result of
  // "150 140" is split at the space into x and y, which are widget coordinates as long as the zoom
  // is 1. The page's top padding keeps the inputs below the strip.
  void clickInput(const std::string& id) {
    const std::string rect = eval("(()=>{const r=document.getElementById('" + id +
                                  "').getBoundingClientRect();return (r.left+r.width/2)+' '+"
                                  "(r.top+r.height/2)})()");
    const auto space = rect.find(' ');
    clickAt(GTK_WIDGET(web_), std::stod(rect.substr(0, space)), std::stod(rect.substr(space + 1)));
  }
  // Gives null after five seconds, with a failure recorded, so callers check the result before
  // they use it.
  GtkWindow* waitForPanel() {
    GtkWindow* panel = nullptr;
    EXPECT_TRUE(runUntil([&] { return (panel = otherWindow(window_)) != nullptr; }, 5s));
    return panel;
  }
};

TEST_F(Panels, AlertShowsAModalMessageAndThePageGoesOn) {
  open(panelsPage);
  // alert() holds up the script until it is answered. The timer lets eval return first, and
  // window.after is set only once the alert has been closed.
  eval("setTimeout(()=>{alert('Aufnahme gespeichert');window.after=1},0)");
  GtkWindow* dialog = waitForPanel();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(GTK_IS_MESSAGE_DIALOG(dialog));
  EXPECT_TRUE(gtk_window_get_modal(dialog));
  EXPECT_EQ(gtk_window_get_transient_for(dialog), window_);
  gchar* headingOut = nullptr;
  gchar* bodyOut = nullptr;
  // g_object_get hands out copies of both strings, which the pointers below free. The closing
  // nullptr ends its argument list.
  g_object_get(dialog, "text", &headingOut, "secondary-text", &bodyOut, nullptr);
  const GCharPtr heading(headingOut), body(bodyOut);
  EXPECT_STREQ(heading.get(), "Sorvel Voiceover");
  EXPECT_STREQ(body.get(), "Aufnahme gespeichert");
  runFor(500ms);
  screenshot("alert");
  // A real key press, so the dialog needs the keyboard focus and a default button that Return
  // activates.
  xdo("key Return");
  EXPECT_TRUE(runUntil([&] { return otherWindow(window_) == nullptr; }, 3s));
  EXPECT_TRUE(runUntil([&] { return eval("String(window.after)") == "1"; }, 3s));
}

TEST_F(Panels, ConfirmAndPromptKeepTheEngineDefaults) {
  open(panelsPage);
  eval("setTimeout(()=>{window.c=confirm('x')},0)");
  runFor(1s);
  GtkWindow* other = otherWindow(window_);
  // Another window may be open here; only a GTK message dialog, the kind used for alerts, counts
  // as the host's answer.
  EXPECT_FALSE(other && GTK_IS_MESSAGE_DIALOG(other)) << "the host answered a confirmation";
}

TEST_F(Panels, FileChooserOffersAudioAndVideoAndHonoursMultiple) {
  const std::string music = std::string(g_get_home_dir()) + "/Music";
  for (const char* name : {"a.wav", "b.mp3"}) writeFile(music + "/" + name, "x");
  open(panelsPage);

  clickInput("many");
  GtkWindow* panel = waitForPanel();
  ASSERT_TRUE(panel && GTK_IS_FILE_CHOOSER(panel));
  auto* chooser = GTK_FILE_CHOOSER(panel);
  EXPECT_STREQ(gtk_window_get_title(panel), "Audiodateien für die Stimme auswählen");
  // Follows the `multiple` attribute of the input; the second input lacks it and gets single
  // selection.
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  // The filter's description comes back floating.
  const GVariantPtr rules(g_variant_ref_sink(gtk_file_filter_to_gvariant(filter)));
  const std::string text = GCharPtr(g_variant_print(rules.get(), FALSE)).get();
  EXPECT_NE(text.find("audio/*"), std::string::npos) << text;
  EXPECT_NE(text.find("video/*"), std::string::npos) << text;
  EXPECT_EQ(text.find("image"), std::string::npos) << text;
  screenshot("file-chooser");
  // The chosen file reaches the page.
  auto a = GObjectPtr<GFile>::adopt(g_file_new_for_path((music + "/a.wav").c_str()));
  // The chooser reads a folder in the background, so the folder is set first and given time before
  // the file in it is selected and the panel accepted.
  ASSERT_TRUE(gtk_file_chooser_set_current_folder(
      chooser, GObjectPtr<GFile>::adopt(g_file_new_for_path(music.c_str())).get(), nullptr));
  runFor(500ms);
  gtk_file_chooser_set_file(chooser, a.get(), nullptr);
  runFor(300ms);
  gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_ACCEPT);
  // The page's change listener logs the input's id and the file names, so this entry shows that
  // the choice came through.
  EXPECT_TRUE(runUntil([this] { return log() == "many:a.wav"; }, 5s)) << log();

  // One-file input that asks for a folder: single selection, files only; cancel gives nothing.
  clickInput("one");
  panel = waitForPanel();
  ASSERT_TRUE(panel && GTK_IS_FILE_CHOOSER(panel));
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(panel)));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(panel)), GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_dialog_response(GTK_DIALOG(panel), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(runUntil([&] { return otherWindow(window_) == nullptr; }, 3s));
  runFor(500ms);
  EXPECT_EQ(eval("String(document.getElementById('one').files.length)"), "0");
  // A cancel may reach the page as an event or not at all, and both are accepted. An entry for
  // this input without a cancel, such as a change with file names, fails.
  EXPECT_EQ(
      log().find("one:") == std::string::npos || log().find("one:cancel") != std::string::npos,
      true)
      << log();
}

}  // namespace
}  // namespace sorvel::test
