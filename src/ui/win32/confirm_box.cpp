/*
 * Asks a Yes/No question in a modal dialog and returns the id of the answer. ShowConfirmBox
 * gathers the texts in a Box on its own stack and hands its address to DialogBoxParamW, which
 * passes it to BoxProc with WM_INITDIALOG. There LayOut fills in the texts, measures the question
 * and sizes the box around it before it is first shown. BoxProc then turns a button, Escape or the
 * close box into an EndDialog value, which comes back as the result of DialogBoxParamW.
 */
#include "ui/win32/confirm_box.h"

#include <algorithm>

#include "platform/windows/wide_text.h"
#include "ui/win32/dialog_layout.h"
#include "ui/win32/resource_ids.h"

namespace {

// In dialog units, as the system's boxes keep them.
constexpr int Margin = 7;
constexpr int Gap = 6;
constexpr int ButtonWidth = 50;
constexpr int ButtonHeight = 14;
constexpr int WidestText = 278;

// Holds references, not copies: the strings must outlive the dialog. They do, because
// DialogBoxParamW returns only once the box is closed.
struct Box {
  const std::wstring& text;
  const presenter::BoxWords& words;
};

// Dialog units follow the dialog's font, and horizontal and vertical ones differ: a quarter of its
// average character width, an eighth of its height. With a font of 6 by 13 pixels, a width of 50
// becomes 75 and a height of 14 becomes 23.
RECT DialogUnits(HWND dialog, int left, int top, int right, int bottom) {
  RECT rect{left, top, right, bottom};
  MapDialogRect(dialog, &rect);
  return rect;
}

void Place(HWND control, int left, int top, int width, int height) {
  SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The text's size in the box's font, wrapped at the widest a box allows.
SIZE TextSize(HWND dialog, HWND label, const std::wstring& text) {
  const HDC dc = GetDC(label);
  // A fresh device context has the system's default font, so the label's own must be selected or
  // the measured size would not fit what is drawn.
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT bounds = DialogUnits(dialog, 0, 0, WidestText, 0);
  // DT_CALCRECT draws nothing: it wraps at the given width, sets the height and narrows the
  // rectangle if the text needs less. DT_NOPREFIX measures an ampersand as an ordinary character.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return {bounds.right - bounds.left, bounds.bottom - bounds.top};
}

void LayOut(HWND dialog, const Box& box) {
  SetWindowTextW(dialog, platform::WideText(box.words.confirm).c_str());
  SetDlgItemTextW(dialog, IDYES, platform::WideText(box.words.yes).c_str());
  SetDlgItemTextW(dialog, IDNO, platform::WideText(box.words.no).c_str());
  const HWND label = GetDlgItem(dialog, IDC_BOX_TEXT);
  SetWindowTextW(label, box.text.c_str());

  const UINT dpi = GetDpiForWindow(dialog);
  const int iconSize = GetSystemMetricsForDpi(SM_CXICON, dpi);
  // The system's own, shared: not to be destroyed.
  const auto icon = static_cast<HICON>(
      LoadImageW(nullptr, IDI_QUESTION, IMAGE_ICON, iconSize, iconSize, LR_SHARED));
  SendDlgItemMessageW(dialog, IDC_BOX_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

  // Not a real rectangle but separate lengths converted in one call: left carries the margin,
  // right the button's width and bottom its height.
  const RECT units = DialogUnits(dialog, Margin, Margin, ButtonWidth, ButtonHeight);
  const int margin = units.left;
  const RECT gapUnits = DialogUnits(dialog, Gap, 0, 0, 0);
  const int gap = gapUnits.left;
  const SIZE text = TextSize(dialog, label, box.text);
  const int buttonWidth = units.right;
  const int buttonHeight = units.bottom;

  const int textLeft = margin + iconSize + margin;
  // The taller of text and icon sets the height, and the text is centred in it. Beside a 32-pixel
  // icon, a 16-pixel line starts 8 pixels below the margin; a 48-pixel text starts at the margin.
  const int bodyHeight = std::max(static_cast<int>(text.cy), iconSize);
  Place(GetDlgItem(dialog, IDC_BOX_ICON), margin, margin, iconSize, iconSize);
  Place(label, textLeft, margin + (bodyHeight - text.cy) / 2, text.cx, text.cy);
  // A short text must not squeeze the buttons. With margin 11, icon 32, text 100, buttons 75 and
  // gap 9, the text needs 165 pixels and the buttons 181, so the client area is 181 wide and Yes
  // starts at 11.
  const int clientWidth = std::max(textLeft + static_cast<int>(text.cx) + margin,
                                   margin + 2 * buttonWidth + gap + margin);
  const int buttonsTop = margin + bodyHeight + margin;
  const int buttonsLeft = clientWidth - margin - 2 * buttonWidth - gap;
  Place(GetDlgItem(dialog, IDYES), buttonsLeft, buttonsTop, buttonWidth, buttonHeight);
  Place(GetDlgItem(dialog, IDNO), buttonsLeft + buttonWidth + gap, buttonsTop, buttonWidth,
        buttonHeight);

  // So far the sizes are of the client area; the frame and caption for this dpi are added before
  // the window is sized.
  RECT outer{0, 0, clientWidth, buttonsTop + buttonHeight + margin};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)), dpi);
  // Without an owner the box's own position decides which screen it is centred on.
  const HWND owner = GetWindow(dialog, GW_OWNER);
  CentreOnScreen(dialog, owner != nullptr ? owner : dialog,
                 {outer.right - outer.left, outer.bottom - outer.top});
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      LayOut(dialog, *reinterpret_cast<const Box*>(lParam));
      return TRUE;  // the focus goes to Yes, the default
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDYES:
        case IDNO:
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
        // The dialog manager sends IDCANCEL for Escape even when no button has that id.
        case IDCANCEL:  // Escape
          EndDialog(dialog, IDNO);
          return TRUE;
        default:
          return FALSE;
      }
    // Left to the default handling, WM_CLOSE would come back as an IDCANCEL command and so count
    // as No. Ending the dialog here keeps the close box distinct from Escape.
    case WM_CLOSE:  // the box's own close box, or Alt+F4
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int ShowConfirmBox(HINSTANCE instance, HWND owner, const std::wstring& text,
                   const presenter::BoxWords& words) {
  Box box{text, words};
  // If the box cannot be made, the caller gets the failure value of DialogBoxParamW, which is none
  // of the three answers.
  const INT_PTR answer = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CONFIRM), owner, BoxProc,
                                         reinterpret_cast<LPARAM>(&box));
  return static_cast<int>(answer);
}
