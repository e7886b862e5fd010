// The immediate-mode GUI toolkit: one window, an application object that lays
// out every frame with Dear ImGui, and the commands it sends back to its window.
//
// Frames are drawn on input and on request only, so an idle window costs no CPU.
// The window layer (GLFW, OpenGL) stays inside run(); applications see ImGui,
// Frame and CreationContext only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "norvale/common/result.h"
#include "norvale/common/rgba_icon.h"
#include "norvale/gui/fonts.h"

namespace norvale::gui {

// Sizes and positions are logical pixels. The window and everything drawn in
// it are scaled by the monitor's content scale (Xft.dpi / 96 on X11), so an
// application lays out in logical pixels at any scale.
struct WindowOptions {
  float inner_width = 800;
  float inner_height = 600;
  bool resizable = true;
  bool transparent = false;  // the framebuffer keeps the alpha of the clear colour
  bool decorated = true;
  bool centered = false;  // on the primary monitor, when the window opens
  std::optional<RgbaIcon> icon;
  // ImGui 1.86 cannot scale a font, so every size the application draws text at
  // is baked once into the atlas; sizes not listed fall back to the nearest one.
  FontBake fonts;
  // Called when the window system goes away under the window (the X server
  // ends). The window layer cannot go on from there, so it must end the
  // process; without it, Xlib prints its own message and exits with status 1.
  std::function<void()> on_display_lost;
};

// What one call of App::update may ask of its window. The run loop carries the
// commands out after the frame, in the order they were sent.
class Frame {
 public:
  struct Command {
    enum class Kind { Close, InnerSize } kind;
    float width = 0;
    float height = 0;
  };

  explicit Frame(bool close_requested) : close_requested_(close_requested) {}

  // True in the one frame that follows the system's request to close the
  // window (a window-manager close); the window closes after that frame.
  bool close_requested() const { return close_requested_; }

  void send_close() { commands_.push_back({Command::Kind::Close}); }
  void send_inner_size(float width, float height) {
    commands_.push_back({Command::Kind::InnerSize, width, height});
  }
  // Draws one more frame even when no input arrives, e.g. so that a highlight
  // decided in this frame becomes visible while the pointer rests.
  void request_redraw() { redraw_requested_ = true; }

  const std::vector<Command>& commands() const { return commands_; }
  bool redraw_requested() const { return redraw_requested_ || !commands_.empty(); }

 private:
  bool close_requested_ = false;
  bool redraw_requested_ = false;
  std::vector<Command> commands_;
};

class App {
 public:
  virtual ~App() = default;
  // Called once per frame between ImGui::NewFrame and ImGui::Render.
  virtual void update(Frame& frame) = 0;
  // Red, green, blue, alpha of the window background, not premultiplied.
  virtual std::array<float, 4> clear_color() const { return {0.1f, 0.1f, 0.1f, 1.0f}; }
};

// Handed to the app creator once, after the window and its drawing context
// exist and before the first frame.
class CreationContext {
 public:
  // A font set given here replaces the toolkit's defaults from the first frame on.
  void set_fonts(FontDefinitions fonts) { fonts_ = std::move(fonts); }
  const std::optional<FontDefinitions>& fonts() const { return fonts_; }

 private:
  std::optional<FontDefinitions> fonts_;
};

using AppCreator = std::function<std::unique_ptr<App>(CreationContext&)>;

// Opens the window, calls `create_app` once, draws frames until the window has
// closed (by Frame::send_close or at the system's request), then tears down and
// returns. Never ends the process and prints nothing: a missing display or a
// failing OpenGL context comes back as the error.
Status run(std::string_view app_name, WindowOptions options, const AppCreator& create_app);

}  // namespace norvale::gui
