/*
 * Runs Dear ImGui with no window or GPU so tests can drive a PickerApp frame by frame. The
 * constructor creates the current ImGui context and bakes the picker's fonts into it; each frame()
 * copies one Input into ImGuiIO and runs NewFrame, PickerApp::update and Render. click() and key()
 * build on frame(), and the destructor destroys the context.
 */
#include "headless_gui.h"

#include "norvale/picker/cjk_font.h"
#include "norvale/picker/picker_main.h"
#include "norvale/gui/fonts.h"

namespace norvale::picker::test {

HeadlessGui::HeadlessGui(const PickerTexts& texts) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // No ini or log file is written, so tests leave nothing on disk.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(kWindowWidth, kInitialWindowHeight);
  io.DeltaTime = 1.0f / 60;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Each key maps to itself, so frame() can index KeysDown directly with ImGuiKey values.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;

  gui::CreationContext creation;
  install_cjk_font(creation);
  // If install_cjk_font set no definitions, the defaults are baked instead.
  gui::FontDefinitions fonts = creation.fonts() ? *creation.fonts() : gui::FontDefinitions::defaults();
  (void)gui::bake_fonts(*io.Fonts, fonts, picker_font_bake(texts));
}

HeadlessGui::~HeadlessGui() { ImGui::DestroyContext(); }

gui::Frame HeadlessGui::frame(PickerApp& app, const Input& input) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = input.pointer;
  io.MouseDown[0] = input.primary_down;
  io.MouseDown[1] = input.secondary_down;
  // Every key is cleared each frame, so a key is down only in a frame whose Input lists it; key()
  // relies on this for its release.
  for (bool& down : io.KeysDown) down = false;
  for (ImGuiKey key : input.keys_down) io.KeysDown[key] = true;
  ImGui::NewFrame();
  gui::Frame frame(input.close_requested);
  app.update(frame);
  ImGui::Render();
  return frame;
}

gui::Frame HeadlessGui::click(PickerApp& app, ImVec2 at, bool secondary) {
  frame(app, {at});
  // Only the middle frame holds a button down: the primary one, or the secondary one when
  // `secondary` is set.
  frame(app, {at, !secondary, secondary});
  return frame(app, {at});
}

gui::Frame HeadlessGui::key(PickerApp& app, ImGuiKey key, ImVec2 pointer) {
  gui::Frame pressed = frame(app, {pointer, false, false, {key}});
  frame(app, {pointer});
  return pressed;
}

}  // namespace norvale::picker::test
