// The GLFW + OpenGL 3 window behind gui::run.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "norvale/gui/app.h"
#include "norvale/x11/connection_loss.h"

namespace norvale::gui {

namespace {

// GLFW reports failures through one process-wide callback; keeping the text
// instead of printing it lets run() return it and keeps standard error quiet.
std::string last_glfw_error;

void remember_glfw_error(int /*code*/, const char* description) {
  last_glfw_error = description ? description : "unknown GLFW error";
}

Error glfw_failure(const char* what) {
  std::string text = what;
  if (!last_glfw_error.empty()) text += ": " + last_glfw_error;
  return Error{text};
}

// Set by the input callbacks, which ImGui's backend chains to: a frame that
// consumed input is followed by one more, because ImGui needs a frame after a
// button's release (often delivered in the same batch as its press) to report
// the click, and the pointer may rest after that.
struct InputWatch {
  bool seen = false;
};

InputWatch& watch_of(GLFWwindow* window) {
  return *static_cast<InputWatch*>(glfwGetWindowUserPointer(window));
}

void watch_input_on(GLFWwindow* window) {
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { watch_of(w).seen = true; });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { watch_of(w).seen = true; });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { watch_of(w).seen = true; });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { watch_of(w).seen = true; });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { watch_of(w).seen = true; });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { watch_of(w).seen = true; });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { watch_of(w).seen = true; });
}

class GlfwLibrary {
 public:
  GlfwLibrary() {
    glfwSetErrorCallback(remember_glfw_error);
    ok_ = glfwInit() == GLFW_TRUE;
  }
  ~GlfwLibrary() {
    if (ok_) glfwTerminate();
  }
  GlfwLibrary(const GlfwLibrary&) = delete;
  GlfwLibrary& operator=(const GlfwLibrary&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class Window {
 public:
  explicit Window(GLFWwindow* window) : window_(window) {}
  ~Window() {
    if (window_) glfwDestroyWindow(window_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  GLFWwindow* get() const { return window_; }

 private:
  GLFWwindow* window_;
};

// ImGui's context and both backends, shut down in reverse order.
class ImGuiBinding {
 public:
  ImGuiBinding(GLFWwindow* window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the window is kept between runs
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    platform_ = ImGui_ImplGlfw_InitForOpenGL(window, true);
    renderer_ = platform_ && ImGui_ImplOpenGL3_Init("#version 130");
  }
  ~ImGuiBinding() {
    if (renderer_) ImGui_ImplOpenGL3_Shutdown();
    if (platform_) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  ImGuiBinding(const ImGuiBinding&) = delete;
  ImGuiBinding& operator=(const ImGuiBinding&) = delete;
  bool ok() const { return platform_ && renderer_; }

 private:
  bool platform_ = false;
  bool renderer_ = false;
};

// Device pixels per logical pixel, from the primary monitor: on X11 every
// monitor has the same one, from Xft.dpi.
float content_scale() {
  float x = 1, y = 1;
  if (GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(monitor, &x, &y);
  return x > 0 ? x : 1.0f;
}

int device_pixels(float logical, float scale) { return static_cast<int>(std::lround(logical * scale)); }

// Ends the process when the display connection is lost, and gives Xlib its
// own handler back when the window is gone.
class DisplayLossHandler {
 public:
  explicit DisplayLossHandler(std::function<void()> lost) {
    if (!lost) return;
    active_ = true;
    x11::on_connection_lost([lost = std::move(lost)](std::string_view) { lost(); });
  }
  ~DisplayLossHandler() {
    if (active_) x11::on_connection_lost(nullptr);
  }
  DisplayLossHandler(const DisplayLossHandler&) = delete;
  DisplayLossHandler& operator=(const DisplayLossHandler&) = delete;

 private:
  bool active_ = false;
};

void center_on_primary_monitor(GLFWwindow* window, int width, int height) {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (!monitor) return;
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  if (!mode) return;
  int monitor_x = 0, monitor_y = 0;
  glfwGetMonitorPos(monitor, &monitor_x, &monitor_y);
  glfwSetWindowPos(window, monitor_x + (mode->width - width) / 2, monitor_y + (mode->height - height) / 2);
}

// The GLFW backend measures the window and the pointer in device pixels;
// the application lays out in logical ones, and the renderer scales them back.
void to_logical_pixels(float scale) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
  io.DisplayFramebufferScale =
      ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
  if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX) {
    io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
  }
}

void draw_frame(GLFWwindow* window, App& app, Frame& frame, float scale) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  to_logical_pixels(scale);
  ImGui::NewFrame();
  app.update(frame);
  ImGui::Render();

  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  auto [red, green, blue, alpha] = app.clear_color();
  // A compositor reads the framebuffer as premultiplied alpha.
  glClearColor(red * alpha, green * alpha, blue * alpha, alpha);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

}  // namespace

Status run(std::string_view app_name, WindowOptions options, const AppCreator& create_app) {
  last_glfw_error.clear();
  DisplayLossHandler display_loss(std::move(options.on_display_lost));
  GlfwLibrary glfw;
  if (!glfw.ok()) return glfw_failure("cannot start the window system");

  const float scale = content_scale();
  const int width = device_pixels(options.inner_width, scale);
  const int height = device_pixels(options.inner_height, scale);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_RESIZABLE, options.resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, options.decorated ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, options.transparent ? GLFW_TRUE : GLFW_FALSE);
  // Placed while hidden, so it never shows at the window system's default spot.
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  std::string title(app_name);
  Window window(glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr));
  if (!window.get()) return glfw_failure("cannot create the window");

  InputWatch input;
  glfwSetWindowUserPointer(window.get(), &input);
  watch_input_on(window.get());

  if (options.icon && options.icon->width > 0 && options.icon->height > 0) {
    GLFWimage image{static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                    options.icon->rgba.data()};
    glfwSetWindowIcon(window.get(), 1, &image);
  }
  if (options.centered) center_on_primary_monitor(window.get(), width, height);

  glfwMakeContextCurrent(window.get());
  ImGuiBinding imgui(window.get());
  if (!imgui.ok()) return glfw_failure("cannot set up OpenGL drawing");

  CreationContext creation;
  std::unique_ptr<App> app = create_app(creation);
  if (!app) return Error{"the application was not created"};
  FontDefinitions fonts = creation.fonts() ? *creation.fonts() : FontDefinitions::defaults();
  if (Status baked = bake_fonts(*ImGui::GetIO().Fonts, fonts, options.fonts, scale); !baked) return baked;

  glfwShowWindow(window.get());

  bool draw_again = true;  // the first frame needs no event
  bool closing = false;
  while (!closing) {
    if (draw_again) {
      glfwPollEvents();
    } else {
      glfwWaitEvents();
    }
    const bool had_input = input.seen;
    input.seen = false;
    // Read after the events were handled, so the request shows in this frame.
    Frame frame(glfwWindowShouldClose(window.get()) == GLFW_TRUE);
    draw_frame(window.get(), *app, frame, scale);
    draw_again = had_input || frame.redraw_requested();
    if (frame.close_requested()) closing = true;
    for (const Frame::Command& command : frame.commands()) {
      switch (command.kind) {
        case Frame::Command::Kind::InnerSize:
          glfwSetWindowSize(window.get(), device_pixels(command.width, scale),
                            device_pixels(command.height, scale));
          break;
        case Frame::Command::Kind::Close: closing = true; break;
      }
    }
  }
  app.reset();
  return {};
}

}  // namespace norvale::gui
