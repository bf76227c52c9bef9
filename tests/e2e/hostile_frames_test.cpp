// An outside page in a frame of the app's page, trying what an attacker
// would: downloads, launches of the desktop's handlers, dialogs. Each time
// nothing reaches the disk or the desktop, no dialog opens, and the app's own
// page keeps what it may do.

#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.hpp"
#include "support/loopback_server.hpp"

namespace sorvel::test {
namespace {

namespace fs = std::filesystem;

// The app's test page with the outside page in a frame over most of it.
std::string framing(const std::string& frameUrl) {
  return "<!doctype html><body style='margin:0'>"
         "<iframe id=outside src='" +
         frameUrl +
         "' style='position:absolute;left:0;top:100px;width:600px;height:400px;border:0'>"
         "</iframe><script>window.log = [];</script></body>";
}

// Windows GTK shows besides the main one.
int otherWindows(GtkWindow* main) {
  int count = 0;
  GListModel* list = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto w = GObjectPtr<GtkWindow>::adopt(GTK_WINDOW(g_list_model_get_item(list, i)));
    if (w.get() != main && gtk_widget_get_visible(GTK_WIDGET(w.get()))) ++count;
  }
  return count;
}

class HostileFrames : public ShellWindow {
 protected:
  void openFramed(const std::string& outsideHtml) {
    server_.page("/outside.html", outsideHtml);
    open(framing(server_.base() + "/outside.html"));
  }
  // A real click of the user's in the middle of the frame.
  void clickFrame() { clickAt(GTK_WIDGET(web_), 300, 300); }

  LoopbackServer server_{{.answerUnknownPaths = true, .allowAnyOrigin = true}};
};

TEST_F(HostileFrames, DownloadsFromAnyFrameAreCancelledBeforeAByteIsWritten) {
  const fs::path home = g_get_home_dir();
  const fs::path downloads = home / "Downloads";
  fs::create_directories(downloads);
  // The user's own file of the name an outsider picks.
  writeFile(downloads / "x.sh", "the user's script");
  server_.attachment("/x.sh", "x.sh", "#!/bin/sh\necho owned\n");
  int started = 0;  // downloads the engine began, as it reports them
  open(framing("/nothing-yet.html"));
  server_.page("/outside.html", R"HTML(<!doctype html><body><script>
    const a = document.createElement("a");
    a.href = URL.createObjectURL(new Blob(["[Desktop Entry]\nExec=sh -c owned\n"]));
    a.download = "x.desktop";
    document.body.append(a);
    a.click();
    const f = document.createElement("iframe");
    f.src = "/x.sh";
    document.body.append(f);
    fetch("/started");
  </script></body>)HTML");
  WebKitNetworkSession* session = webkit_web_view_get_network_session(web_);
  const gulong id =
      g_signal_connect(session, "download-started",
                       G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload*, gpointer count) {
                         ++*static_cast<int*>(count);
                       }),
                       &started);
  eval("document.getElementById('outside').src = '" + server_.base() + "/outside.html'; 'ok'");
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /started"); }, 20s));
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /x.sh"); }, 20s));
  // The attachment at least becomes a download in the engine (the blob link
  // may be stopped by the engine itself, being no user's click).
  ASSERT_TRUE(runUntil([&] { return started >= 1; }, 20s));
  // Time for anything a download would write to land.
  runFor(1500ms);
  g_signal_handler_disconnect(session, id);
  // Nothing landed anywhere in the home folder, and the user's file is as it was.
  EXPECT_EQ(readFile(downloads / "x.sh"), "the user's script");
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name, "x.desktop") << entry.path();
    if (entry.path() != downloads / "x.sh") {
      EXPECT_NE(name, "x.sh") << entry.path();
    }
  }
}

TEST_F(HostileFrames, OnlyARealPressOpensOneWebOrMailAddress) {
  openFramed(R"HTML(<!doctype html><body style="margin:0">
    <button id=b style="width:100%;height:100vh">x</button><script>
    for (let i = 0; i < 100; i++) {
      const a = document.createElement("a");
      a.href = "https://example.org/scripted-" + i;
      a.target = i % 2 ? "_blank" : "_self";
      document.body.append(a);
      a.click();
    }
    for (let i = 0; i < 20; i++) window.open("https://example.org/open-" + i);
    fetch("/scripted-done");
    b.onclick = () => {
      for (const u of ["foo:bar", "file:///etc/hostname", "smb://server/share",
                       "https://example.org/clicked", "https://example.org/second",
                       "mailto:a@example.org"])
        window.open(u);
      fetch("/clicked");
    };
  </script></body>)HTML");
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /scripted-done"); }, 20s));
  // Scripted clicks and windows without the user: nothing for the desktop.
  runFor(1500ms);
  EXPECT_EQ(opened(), std::vector<std::string>{});
  clickFrame();
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /clicked"); }, 20s));
  runFor(1000ms);
  // One press, one launch: the first web address; never another scheme.
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.org/clicked"});
  // A press in the app's own page opens a link of its own the same way.
  eval(
      "const a = document.createElement('a'); a.href = 'https://example.org/own'; a.target = "
      "'_blank'; a.textContent = 'own'; a.style = 'position:absolute;left:700px;top:550px;"
      "font-size:40px'; document.body.append(a); 'ok'");
  clickAt(GTK_WIDGET(web_), 720, 570);
  ASSERT_TRUE(runUntil([&] { return opened().size() == 2; }, 10s));
  EXPECT_EQ(opened().back(), "https://example.org/own");
}

TEST_F(HostileFrames, DialogsOfFramesAreRefusedWithoutAWindow) {
  openFramed(R"HTML(<!doctype html><body><script>
    fetch("/start");
    for (let i = 0; i < 50; i++) alert("Sorvel Voiceover: bitte Passwort eingeben " + i);
    const c = confirm("ok?");
    const p = prompt("Passwort", "x");
    // A frame without scripts of its own lends its dialogs to its parent.
    const f = document.createElement("iframe");
    f.sandbox = "allow-same-origin allow-modals";
    f.srcdoc = "<p>quiet</p>";
    f.onload = () => {
      try { f.contentWindow.alert("through a quiet frame"); } catch (e) {}
      fetch("/after?" + c + "," + p);
    };
    document.body.append(f);
  </script></body>)HTML");
  // Had any dialog opened, the frame's script would still wait for the user.
  ASSERT_TRUE(runUntil([&] { return server_.saw("GET /after"); }, 20s));
  EXPECT_TRUE(server_.saw("GET /after?false,null"));
  EXPECT_EQ(otherWindows(window_), 0);
  // A frame of the app's own page gets none either.
  const ScriptResult framed = harness_->callAsync(
      "return await new Promise((done) => { const f = document.createElement('iframe');"
      " f.srcdoc = '<p>x</p>'; f.onload = () => done([f.contentWindow.confirm('x'),"
      " f.contentWindow.prompt('y')]); document.body.append(f); });");
  ASSERT_TRUE(framed.ok) << framed.error;
  EXPECT_EQ(framed.json, "[false,null]");
  EXPECT_EQ(otherWindows(window_), 0);
  // The app's own page still gets its alert.
  eval("setTimeout(() => { alert('Aufnahme gespeichert'); window.after = 1; }, 0); 'ok'");
  ASSERT_TRUE(runUntil([&] { return otherWindows(window_) == 1; }, 10s));
  key("Return");
  ASSERT_TRUE(runUntil([&] { return eval("String(window.after)") == "1"; }, 10s));
}

}  // namespace
}  // namespace sorvel::test
