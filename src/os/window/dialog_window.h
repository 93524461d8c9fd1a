#pragma once
// Inside src/os only: the window that shows a modal dialog to a person and plays their part
// through the dialog's user operations (os/window/dialog.h).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "os/window/dialog.h"
#include "os/window/widget_window.h"

namespace os {

class DialogWindow {
 public:
  // Shows the dialog's controls at their places, in its caption and font; null when no window
  // can be made.
  // `ended` tells whether the dialog has ended, so that nothing more reaches it.
  static std::unique_ptr<DialogWindow> open(HWND dialog, const DialogTemplate& def,
                                            std::function<bool()> ended);
  // One turn of the dialog's loop: draws the controls as they are and hands on what the person
  // did. The dialog may have ended when it returns.
  void turn();

 private:
  DialogWindow(HWND dialog, const DialogTemplate& def, std::unique_ptr<WidgetWindow> window,
               std::function<bool()> ended);
  bool can_focus(size_t index) const;
  void move_focus(int step);
  void press_key(const SDL_Keysym& key);
  void draw(size_t index, std::vector<std::function<void()>>& actions);

  HWND dialog_;
  const DialogTemplate& def_;
  std::unique_ptr<WidgetWindow> window_;
  std::function<bool()> ended_;
  size_t focus_;                          // the control with the keyboard focus
  bool focusMoved_ = true;                // the edit box takes the keyboard on the next frame
  std::map<int32_t, std::string> edits_;  // the edit boxes' texts while they are typed in
};

}  // namespace os
