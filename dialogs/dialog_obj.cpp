// The portable half of the dialog framework: the default command handling
// and the centring arithmetic. The window calls live in dialog_obj_win.cpp.
#include "dialogs/dialog_obj.h"

#include <utility>

namespace satchel {

TDialogObj::TDialogObj(WindowHandle parent, std::string templateName)
    : Parent(parent), TemplateName(std::move(templateName)) {}

// IDOK is deliberately left alone: what OK means is each subclass's choice,
// so Enter in a dialog that does not handle it does nothing.
bool TDialogObj::DoCommand(uint32_t, MessageWParam wParam, MessageLParam) {
  if (wParam >= IdCancel && wParam <= IdClose) {
    EndDialogWith(static_cast<MessageLParam>(wParam));
    return true;
  }
  return false;
}

bool TDialogObj::DoShowWindow(uint32_t, MessageWParam, MessageLParam) { return true; }

bool TDialogObj::DoMessage(uint32_t, MessageWParam, MessageLParam) { return false; }

bool TSEDialog::Execute() {
  ProcessOneMessage();
  return TDialogObj::Execute();
}

ScreenPoint CenterPosition(const ScreenRect& reference, int32_t width, int32_t height,
                           int32_t screenWidth, int32_t screenHeight) {
  // C++ division truncates toward zero, as the placement rule wants.
  int32_t x = reference.Left + (reference.Right - reference.Left - width) / 2;
  int32_t y = reference.Top + (reference.Bottom - reference.Top - height) / 2;
  if (x + width > screenWidth) x = screenWidth - width;
  if (y + height > screenHeight) y = screenHeight - height;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  return {x, y};
}

}  // namespace satchel
