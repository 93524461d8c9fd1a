/*
 * Shows a dialog template's controls in a WidgetWindow and turns what the person does into the
 * dialog's user operations. Each turn draws every control from the dialog's current state, read
 * through the dlg_* calls, and gathers clicks, typing, selections, keys and the close box as
 * actions. The actions run only after the frame has ended, and each one first checks `ended_`. The
 * focus index `focus_` is shared by draw, press_key and move_focus, and equals the control count
 * when no control has the focus.
 */
#include "os/window/dialog_window.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cfloat>

#include "os/process/ansi_text.h"
#include "os/window/message_box.h"

namespace os {
namespace {

// Also sets the combo box's dropped list height: the template height minus this field, so a combo
// 60 units high gets a list of at most 48 units.
constexpr int kClosedComboHeight = 12;  // dialog units: a drop-down list's own field

bool inside(ImVec2 p, ImVec2 min, ImVec2 max) {
  // Half-open: a point on the max edge belongs to the next line, not to this one.
  return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y;
}

// A line of a list or combo box: drawn as it is, never read as an ImGui label.
bool line(int32_t index, const std::string& text, bool selected, ImGuiSelectableFlags flags) {
  ImGui::PushID(index);
  // PushID(index) keeps the same "##line" id apart from one line to the next; the selected line's
  // text is drawn in white.
  const bool clicked = ImGui::Selectable("##line", selected, flags);
  const ImU32 colour =
      ImGui::GetColorU32(selected ? ImVec4(1, 1, 1, 1) : ImGui::GetStyle().Colors[ImGuiCol_Text]);
  const ImVec2 at = ImGui::GetItemRectMin();
  const std::string shown = system_text(text);
  ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 2, at.y), colour, shown.c_str(),
                                      shown.c_str() + shown.size());
  ImGui::PopID();
  return clicked;
}

}  // namespace

std::unique_ptr<DialogWindow> DialogWindow::open(HWND dialog, const DialogTemplate& def,
                                                 std::function<bool()> ended) {
  std::unique_ptr<WidgetWindow> window =
      WidgetWindow::create(def.font ? def.font : "", def.pointSize);
  if (!window || !window->show(def.caption, static_cast<int>(window->du_x(def.width)),
                               static_cast<int>(window->du_y(def.height))))
    return nullptr;
  return std::unique_ptr<DialogWindow>(
      new DialogWindow(dialog, def, std::move(window), std::move(ended)));
}

DialogWindow::DialogWindow(HWND dialog, const DialogTemplate& def,
                           std::unique_ptr<WidgetWindow> window, std::function<bool()> ended)
    : dialog_(dialog),
      def_(def),
      window_(std::move(window)),
      ended_(std::move(ended)),
      focus_(def.controls.size()) {}

bool DialogWindow::can_focus(size_t index) const {
  if (index >= def_.controls.size()) return false;
  const DialogControl& c = def_.controls[index];
  // Static controls never take the focus; the others need WS_TABSTOP and must be enabled at the
  // moment of asking.
  return c.kind != ControlClass::Static && (c.style & WS_TABSTOP) &&
         dlg_item_enabled(dialog_, c.id);
}

// The next control that takes the focus in the template's order, round the end.
void DialogWindow::move_focus(int step) {
  const size_t n = def_.controls.size();
  // With no focus, stepping starts from an end: for n=5 and step 1, at=4 becomes (4+5+1)%5=0; for
  // step -1 the size_t wrap gives (0+5-1)%5=4.
  size_t at = focus_ < n ? focus_ : (step > 0 ? n - 1 : 0);
  for (size_t tries = 0; tries < n; ++tries) {
    at = (at + n + static_cast<size_t>(step)) % n;
    if (can_focus(at)) {
      if (at != focus_) focusMoved_ = true;
      focus_ = at;
      return;
    }
  }
  // No control can take the focus, including the case of an empty template.
  focus_ = n;
}

void DialogWindow::press_key(const SDL_Keysym& key) {
  const bool onControl = focus_ < def_.controls.size();
  const DialogControl* c = onControl ? &def_.controls[focus_] : nullptr;
  const bool onButton = c && c->kind == ControlClass::Button;
  switch (key.sym) {
    case SDLK_TAB:
      window_->make_current();
      // ClearActiveID acts on the current ImGui context, so this window's context is made current
      // first; the edit box then lets go of the keyboard before the focus moves.
      if (c && c->kind == ControlClass::Edit) ImGui::ClearActiveID();
      move_focus((key.mod & KMOD_SHIFT) ? -1 : 1);
      break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // The dialog has no default button: Enter is its OK, whatever has the focus.
      dlg_user_key(dialog_, IDOK);
      break;
    case SDLK_ESCAPE: dlg_user_key(dialog_, IDCANCEL); break;
    case SDLK_SPACE:
      if (onButton) dlg_user_click(dialog_, c->id);
      break;
    case SDLK_UP:
    case SDLK_DOWN: {
      if (!c || (c->kind != ControlClass::ComboBox && c->kind != ControlClass::ListBox)) break;
      const int32_t next = dlg_get_cur_sel(dialog_, c->id) + (key.sym == SDLK_UP ? -1 : 1);
      // The selection stops at either end instead of wrapping: Up from 0 gives -1 and nothing
      // happens.
      if (next < 0 || next >= dlg_item_count(dialog_, c->id)) break;
      if (c->kind == ControlClass::ComboBox)
        dlg_user_select(dialog_, c->id, next);
      else
        dlg_set_cur_sel(dialog_, c->id, next);
      break;
    }
    default: break;
  }
}

void DialogWindow::draw(size_t index, std::vector<std::function<void()>>& actions) {
  const DialogControl& c = def_.controls[index];
  const WidgetWindow& w = *window_;
  const ImVec2 pos(w.du_x(c.x), w.du_y(c.y));
  const ImVec2 size(w.du_x(c.width), w.du_y(c.height));
  const HWND h = dialog_;
  const int32_t id = c.id;
  // Static text is always drawn enabled, without asking the dialog.
  const bool enabled = c.kind == ControlClass::Static || dlg_item_enabled(h, id);
  // Padding that centres the font in the closed field, for example (20 - 13) / 2 = 3.5 pixels.
  const float fieldPad = (w.du_y(kClosedComboHeight) - ImGui::GetFontSize()) / 2;
  ImGui::PushID(static_cast<int>(index));
  ImGui::BeginDisabled(!enabled);
  ImGui::SetCursorPos(pos);
  switch (c.kind) {
    case ControlClass::Static:
      ImGui::TextUnformatted(system_text(c.text ? c.text : "").c_str());
      break;
    case ControlClass::Button:
      if (ImGui::Button(system_text(c.text ? c.text : "").c_str(), size)) {
        focus_ = index;
        // The action captures the handle and id rather than the control, because it runs after the
        // frame.
        actions.push_back([h, id] { dlg_user_click(h, id); });
      }
      break;
    case ControlClass::Edit: {
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                          ImVec2(3, (size.y - ImGui::GetFontSize()) / 2));
      std::string& text = edits_[id];
      // The text is reloaded from the dialog on every frame except while the box is being typed
      // in, so the procedure's changes show without overwriting what is being typed.
      if (ImGui::GetActiveID() != ImGui::GetID("##edit")) {
        char buffer[32768];
        get_dlg_item_text(h, id, buffer, sizeof buffer);
        text = system_text(buffer);
      }
      // focusMoved_ holds for one frame only, so the box takes the keyboard once and does not keep
      // grabbing it.
      if (focus_ == index && focusMoved_) ImGui::SetKeyboardFocusHere();
      ImGui::SetNextItemWidth(size.x);
      // InputText reports each change; the typed text is converted back to the program's text
      // before it is sent.
      if (ImGui::InputText("##edit", &text))
        actions.push_back(
            [h, id, typed = program_text(text)] { dlg_user_type(h, id, typed.c_str()); });
      if (ImGui::IsItemActivated()) focus_ = index;
      ImGui::PopStyleVar();
      break;
    }
    case ControlClass::ListBox:
      if (ImGui::BeginListBox("##list", size)) {
        const int32_t selected = dlg_get_cur_sel(h, id);
        for (int32_t k = 0; k < dlg_item_count(h, id); ++k) {
          if (line(k, dlg_item_string(h, id, k), k == selected,
                   ImGuiSelectableFlags_AllowDoubleClick)) {
            focus_ = index;
            actions.push_back([h, id, k] { dlg_set_cur_sel(h, id, k); });
          }
          for (const ImVec2& p : window_->double_clicks)
            if (enabled && inside(p, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()))
              actions.push_back([h, id, k] { dlg_user_double_click(h, id, k); });
        }
        ImGui::EndListBox();
      }
      break;
    case ControlClass::ComboBox: {
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(3, fieldPad));
      const int32_t selected = dlg_get_cur_sel(h, id);
      const std::string preview = system_text(dlg_item_string(h, id, selected));
      ImGui::SetNextItemWidth(size.x);
      ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0),
                                          ImVec2(FLT_MAX, size.y - w.du_y(kClosedComboHeight)));
      if (ImGui::BeginCombo("##combo", preview.c_str())) {
        focus_ = index;
        for (int32_t k = 0; k < dlg_item_count(h, id); ++k)
          if (line(k, dlg_item_string(h, id, k), k == selected, 0) && k != selected)
            actions.push_back([h, id, k] { dlg_user_select(h, id, k); });
        ImGui::EndCombo();
      }
      ImGui::PopStyleVar();
      break;
    }
  }
  ImGui::EndDisabled();
  // The focus rectangle of the platform's buttons, lists and drop-downs.
  if (focus_ == index && c.kind != ControlClass::Edit && c.kind != ControlClass::Static) {
    const ImVec2 origin = ImGui::GetWindowPos();
    // A combo box's rectangle goes around its closed field only, not around the list area below
    // it.
    const float height = c.kind == ControlClass::ComboBox ? w.du_y(kClosedComboHeight) : size.y;
    ImGui::GetWindowDrawList()->AddRect(
        ImVec2(origin.x + pos.x + 3, origin.y + pos.y + 3),
        ImVec2(origin.x + pos.x + size.x - 3, origin.y + pos.y + height - 3),
        IM_COL32(0, 0, 0, 160));
  }
  ImGui::PopID();
}

void DialogWindow::turn() {
  window_->begin_frame();
  // Moves the focus on when its control has been disabled, and also on the first turn.
  if (!can_focus(focus_)) move_focus(1);
  std::vector<std::function<void()>> actions;
  for (size_t i = 0; i < def_.controls.size(); ++i) draw(i, actions);
  focusMoved_ = false;
  window_->end_frame();
  // What the person did reaches the dialog after the frame, as the procedure may show boxes.
  for (const SDL_Keysym& key : window_->keys) actions.push_back([this, key] { press_key(key); });
  if (window_->close_requested) actions.push_back([h = dialog_] { dlg_user_close(h); });
  for (const auto& act : actions) {
    // Once one action ends the dialog, such as a click on OK, the rest are dropped, including key
    // actions that hold `this`.
    if (ended_()) return;
    act();
  }
}

}  // namespace os
