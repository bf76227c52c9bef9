#pragma once

#include <webkit/webkit.h>

#include <optional>

namespace sorvel::gtk {

class SettingsStore;

// Turns on microphone capture for the page. With mockDevices the engine's
// built-in fake microphone and camera replace the real ones (window tests).
void enableMediaCapture(WebKitSettings* settings, bool mockDevices = false);

// Answers every permission request of the web view: the microphone for the
// app's own pages after asking the user once, nothing else. The answer is
// kept in `settings` across runs, and the page may learn it without asking.
void installPermissionHandler(WebKitWebView* view, SettingsStore& settings);

// Forgets the kept microphone answer: the next request asks again.
void revokeMicrophonePermission();

// The settings given to installPermissionHandler are going away.
void forgetPermissionSettings();

// Test hook, before launching: the engine's fake microphone and camera instead
// of real devices.
void setMockCaptureDevicesForRun(bool mock);
bool mockCaptureDevicesForRun();

// Test hook: answers the microphone question as if the user had pressed
// "Erlauben" (true) or "Ablehnen" (false); nullopt asks again.
void setMicrophoneAnswerForRun(std::optional<bool> answer);

}  // namespace sorvel::gtk
