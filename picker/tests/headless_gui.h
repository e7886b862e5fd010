// Dear ImGui without a window or GPU, for driving the dialog frame by frame.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <vector>

#include "norvale/picker/picker_app.h"

namespace norvale::picker::test {

struct Input {
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};  // outside the window
  bool primary_down = false;
  bool secondary_down = false;
  std::vector<ImGuiKey> keys_down;
  bool close_requested = false;
};

// One ImGui context with the picker's fonts baked, a 416 x 360 display and a
// fixed frame time. Frames run NewFrame, PickerApp::update and Render.
class HeadlessGui {
 public:
  explicit HeadlessGui(const PickerTexts& texts);
  ~HeadlessGui();
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  gui::Frame frame(PickerApp& app, const Input& input = {});
  // Hover, press and release at `at`, one frame each; returns the last frame.
  gui::Frame click(PickerApp& app, ImVec2 at, bool secondary = false);
  // Presses and releases a key, one frame each; returns the frame of the press.
  gui::Frame key(PickerApp& app, ImGuiKey key, ImVec2 pointer = {-FLT_MAX, -FLT_MAX});
};

}  // namespace norvale::picker::test
