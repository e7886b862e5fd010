/*
 * Draws the picker dialog and turns a choice into a stored result. Each frame, update first looks
 * at the shared result slot and the host's close request; only when neither has ended the dialog
 * does it lay out a full-display, undecorated ImGui window. Inside that window, main_frame lays
 * out the panel body and then paints the frame's shadow, fill and border behind it, using the
 * height just measured. Next, fit_window_height resizes the host window to that height. Finally,
 * result_for maps the panel's outcome to a result, which is stored before a close is sent.
 */
#include "norvale/picker/picker_app.h"

#include <cmath>

namespace norvale::picker {

namespace {

constexpr float kFrameBorder = 1;
// The shadow sits 8 units below the frame, so it shows mostly under the bottom edge.
const ImVec2 kShadowOffset{0, 8};
// Total width of the shadow's fall-off, split evenly across the frame's edge: 13 outside and 13
// inside.
constexpr float kShadowBlur = 26;
// The "##" prefix makes the whole string an ImGui ID, so no title text is shown.
constexpr const char* kWindowName = "##norvale-picker";

// Hermite smoothstep: 0 at or below edge0, 1 at or above edge1, an S-curve between. For example, x
// halfway between the edges gives t = 0.5 and returns 0.5. edge0 must differ from edge1.
float smoothstep(float edge0, float edge1, float x) {
  float t = ImClamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// ImGui has no blurred shapes: the shadow is a stack of rounded rectangles,
// from `blur / 2` outside the shadow's edge to `blur / 2` inside it, each
// translucent enough that the stacked opacity follows a smooth fall-off.
void paint_shadow(ImDrawList* draw, const ImRect& rect, float rounding, Colour colour) {
  const ImRect shadow(rect.Min + kShadowOffset, rect.Max + kShadowOffset);
  const float half = kShadowBlur / 2;
  constexpr int kLayers = 13;
  const float step = kShadowBlur / kLayers;
  const float full = colour.a / 255.0f;
  float covered = 0;  // opacity stacked so far
  for (int i = 0; i < kLayers; ++i) {
    // With 13 layers and a step of 2, expand runs 12, 10, … down to -12, so layers go from the
    // outermost and largest to the innermost.
    const float expand = half - (static_cast<float>(i) + 0.5f) * step;
    // Opacity the stack should reach at this layer's edge. At expand 12 it is nearly 0; at expand
    // -12 it is nearly the colour's full alpha.
    const float target = full * (1 - smoothstep(-half, half, expand));
    // Each layer covers the area of every larger layer already drawn. Compositing gives 1 - (1 -
    // covered)(1 - layer) = target, and solving that for layer gives this line. The covered >= 1
    // guard avoids dividing by zero once the stack is opaque.
    const float layer = covered >= 1 ? 0 : 1 - (1 - target) / (1 - covered);
    covered = target;
    if (layer <= 0) continue;
    const ImU32 packed = IM_COL32(colour.r, colour.g, colour.b, static_cast<int>(std::lround(layer * 255)));
    // Inner layers have a negative expand, which shrinks the corner radius; it is clamped at 0 so
    // it never goes negative.
    draw->AddRectFilled(shadow.Min - ImVec2(expand, expand), shadow.Max + ImVec2(expand, expand), packed,
                        ImMax(0.0f, rounding + expand));
  }
}

}  // namespace

// default_remember only sets the remember box's starting state.
PickerApp::PickerApp(SharedPickerResult result_slot, const PickerTexts& chosen_texts, bool default_remember)
    : result(std::move(result_slot)), texts(chosen_texts), remember(default_remember) {}

MainFrameResult main_frame(PickerApp& app) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImDrawListSplitter layers;
  // Two channels let the frame be painted after the panel, once its height is known, yet still
  // appear behind the panel. Channel 0 is drawn first when the channels are merged.
  layers.Split(draw, 2);
  layers.SetCurrentChannel(draw, 1);

  const ImVec2 frame_min = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(frame_min + ImVec2(kFrameMargin, kFrameMargin));
  ImGui::BeginGroup();
  PanelResult panel = panel_body(app, kContentWidth - 2 * kFrameMargin);
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group, so its bottom minus the content's top is the
  // panel's laid-out height.
  const float content_height = ImGui::GetItemRectMax().y - (frame_min.y + kFrameMargin);
  const float height = content_height + 2 * kFrameMargin;
  const ImRect frame(frame_min, frame_min + ImVec2(kContentWidth, height));

  layers.SetCurrentChannel(draw, 0);
  // The shadow reaches into the window's margins, which the window clips.
  draw->PushClipRectFullScreen();
  paint_shadow(draw, frame, kFrameRounding, kShadowColour);
  draw->PopClipRect();
  draw->AddRectFilled(frame.Min, frame.Max, app.palette.frame_fill.packed(), kFrameRounding);
  draw->AddRect(frame.Min, frame.Max, app.palette.frame_border.packed(), kFrameRounding, 0, kFrameBorder);
  // Merge must run before the window ends; otherwise the panel's channel-1 commands would not join
  // the draw list in order.
  layers.Merge(draw);
  return {panel, height};
}

void fit_window_height(PickerApp& app, gui::Frame& frame, float main_frame_height) {
  // Only a change larger than the threshold is sent. This keeps sub-point jitter in the layout
  // from resizing the window every frame.
  const float wanted = main_frame_height + kHeightAllowance;
  // Not a number compares false, so it sends nothing.
  if (std::fabs(app.last_height - wanted) > kResizeThreshold) {
    // last_height is updated before sending, so the following frames at the same height send
    // nothing.
    app.last_height = wanted;
    frame.send_inner_size(kWindowWidth, wanted);
  }
}

std::optional<PickerResult> result_for(const PanelResult& panel) {
  switch (panel.outcome) {
    case PanelOutcome::Standard: return PickerResult::select("full", panel.remember);
    case PanelOutcome::Lite: return PickerResult::select("light", panel.remember);
    case PanelOutcome::Close: return PickerResult::exit();
    // None means the dialog stays open this frame.
    case PanelOutcome::None: break;
  }
  return std::nullopt;
}

void PickerApp::update(gui::Frame& frame) {
  {
    // The inner block releases the lock before store_result below takes it again.
    auto slot = result->lock();
    // Once any result is stored, every later frame only repeats the close command and lays nothing
    // out.
    if (slot.value()) {
      frame.send_close();
      return;
    }
  }
  // A close from the host counts as choosing to exit. No close command is sent back, since the
  // host is already closing.
  if (frame.close_requested()) {
    store_result(result, PickerResult::exit());
    return;
  }

  // Taken before layout, so a hover change made while the panel is laid out can be detected below.
  const std::optional<int> hovered_before = hovered_card;
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPanelMargin, kPanelMargin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin(kWindowName, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  MainFrameResult laid_out = main_frame(*this);
  ImGui::End();
  // Pops the three style variables pushed above, in one call.
  ImGui::PopStyleVar(3);

  // Resizing comes before the close below, so a decided frame sends InnerSize first and Close
  // second.
  fit_window_height(*this, frame, laid_out.height);
  // The highlight decided now shows only in the next frame; draw it even if
  // the pointer rests.
  if (hovered_card != hovered_before) frame.request_redraw();
  if (std::optional<PickerResult> decided = result_for(laid_out.panel)) {
    store_result(result, std::move(*decided));
    frame.send_close();
  }
}

}  // namespace norvale::picker
