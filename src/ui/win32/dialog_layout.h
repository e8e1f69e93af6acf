#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Where the window's page control, its pages and their controls go at any dots per inch: the
// layout as the dialog manager first placed it, scaled, then widened wherever a text in the font
// it is drawn in needs more room than its control has (a translation, a font other than the one
// the window was drawn with).
class DialogLayout {
 public:
  // Remembers the places that dialog, its page control tabs and the pages' controls have now.
  void Remember(HWND dialog, HWND tabs, const std::vector<HWND>& pages);

  // Places everything for dpi, with the fonts the controls have by then; the window's outer size.
  SIZE Place(UINT dpi) const;

 private:
  struct Placed {
    HWND window;
    RECT rect;  // in its parent's client area
  };
  struct Page {
    HWND window;
    std::vector<Placed> controls;
  };

  HWND dialog_ = nullptr;
  HWND tabs_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  SIZE client_{};
  RECT tabsRect_{};
  std::vector<Page> pages_;
};

// The text a control shows: a link's without its markup.
std::wstring ShownText(HWND control);

// Puts window, outer size outer, at the centre of the work area of the screen that nearby is on.
void CentreOnScreen(HWND window, HWND nearby, SIZE outer);
