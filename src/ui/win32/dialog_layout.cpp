/*
 * Lays out a tabbed dialog for any dpi from one snapshot of its original places.
 * DialogLayout::Remember takes the snapshot and must come first; each DialogLayout::Place scales a
 * fresh copy, widens it where texts need room and moves the windows. Nothing is written back to
 * the snapshot, so rounding and widening do not add up over repeated changes of dpi. Texts are
 * measured in the font each control has at that moment, so the caller sets the fonts before Place.
 */
#include "ui/win32/dialog_layout.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// If the call fails the name stays empty and matches none of the classes compared with it.
std::wstring ClassName(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

bool IsLink(HWND window) { return ClassName(window) == WC_LINK; }

// The low bits of a static control's style are its type: left, centre and right are 0, 1 and 2.
// Icons, frames and other types have higher values and are not fitted to a text.
bool IsLabel(HWND window) {
  return ClassName(window) == L"Static" &&
         (GetWindowLongPtrW(window, GWL_STYLE) & SS_TYPEMASK) <= SS_RIGHT;
}

// Meant for labels and links only, since these style bits mean something else in other classes.
// FitTexts filters before it asks.
bool IsCentred(HWND window) {
  return IsLink(window) || (GetWindowLongPtrW(window, GWL_STYLE) & SS_TYPEMASK) == SS_CENTER;
}

// Buttons and arrows keep their width: they move aside, or stay where most of them is.
bool KeepsWidth(HWND window) {
  const std::wstring name = ClassName(window);
  return name == L"Button" || name == UPDOWN_CLASSW;
}

// The width on a single line, without wrapping. A link is measured by its visible text, not its
// markup.
int TextWidth(HWND control) {
  const std::wstring text = ShownText(control);
  const HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

// Each edge is scaled by itself, rounded to the nearest pixel, so controls that share an edge
// still share it afterwards. From 96 to 144 dpi, edges 10 and 85 become 15 and 128.
RECT Scaled(const RECT& rect, UINT to, UINT from) {
  const auto scale = [&](LONG value) {
    return MulDiv(value, static_cast<int>(to), static_cast<int>(from));
  };
  return {scale(rect.left), scale(rect.top), scale(rect.right), scale(rect.bottom)};
}

int Centre(const RECT& rect) { return (rect.left + rect.right) / 2; }

struct Control {
  HWND window;
  RECT rect;
};

// Makes room of width more pixels at x: what lies right of x moves, what reaches across grows.
void InsertStrip(std::vector<Control>& controls, int x, int width) {
  for (Control& control : controls) {
    RECT& rect = control.rect;
    // With a strip of 20 at 100, a label at 110 to 150 moves to 130 to 170 and an edit at 40 to
    // 200 grows to 220. A button at 80 to 140 has its centre at 110 and moves whole; one at 60 to
    // 130, centre 95, stays.
    if (rect.left >= x || (KeepsWidth(control.window) && Centre(rect) >= x)) {
      OffsetRect(&rect, width, 0);
    } else if (rect.right > x && !KeepsWidth(control.window)) {
      rect.right += width;
    }
  }
}

int ContentRight(const std::vector<Control>& controls) {
  int right = 0;
  for (const Control& control : controls)
    right = std::max(right, static_cast<int>(control.rect.right));
  return right;
}

// Whether wanted, the place of controls[index], stays within the others' bounds and clear of
// every other control on its row.
bool HasRoom(const std::vector<Control>& controls, std::size_t index, const RECT& wanted) {
  // The right-hand limit is the rightmost edge of all controls, this one included, so a label
  // widened in place cannot make the page wider.
  if (wanted.left < 0 || wanted.right > ContentRight(controls)) return false;
  for (std::size_t other = 0; other < controls.size(); ++other) {
    const RECT& rect = controls[other].rect;
    // Strict comparisons: controls that only touch do not overlap.
    if (other != index && wanted.top < rect.bottom && rect.top < wanted.bottom &&
        wanted.left < rect.right && rect.left < wanted.right)
      return false;
  }
  return true;
}

// Widens every label whose text needs more room: in place where its row has the room, else by
// a strip of room beside it (centred labels: through their middle), which widens the page.
// How much wider the page became.
int FitTexts(std::vector<Control>& controls) {
  // Counts only the inserted strips, as widening in place leaves the page's width alone. Controls
  // are taken in turn, so each is checked against the places that earlier strips have already
  // changed.
  int grown = 0;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const HWND window = controls[i].window;
    if (!IsLabel(window) && !IsLink(window)) continue;
    RECT& rect = controls[i].rect;
    const int width = TextWidth(window);
    const int lacking = width - (rect.right - rect.left);
    if (lacking <= 0) continue;
    RECT wanted = rect;
    if (IsCentred(window)) {
      // A centred label at 100 to 160 whose text needs 85 pixels asks for 88 to 173, around its
      // centre at 130.
      wanted.left = Centre(rect) - width / 2;
      wanted.right = wanted.left + width;
    } else {
      wanted.right = rect.left + width;
    }
    if (HasRoom(controls, i, wanted)) {
      rect = wanted;
      continue;
    }
    if (IsCentred(window)) {
      // The label itself reaches across its middle, so InsertStrip widens it along with making the
      // room.
      InsertStrip(controls, Centre(rect), lacking);
    } else {
      // The strip begins at the label's right edge, which does not count as reaching across, so
      // InsertStrip leaves the label as it is and the next line widens it.
      InsertStrip(controls, rect.right, lacking);
      rect.right += lacking;
    }
    grown += lacking;
  }
  return grown;
}

// A link is as wide as its text, around the same centre, so that only the text takes clicks
// and it stays centred.
void HugLinks(std::vector<Control>& controls) {
  // Can narrow a link as well as widen it, so it runs after the strips, which may have stretched
  // the link beyond its text.
  for (Control& control : controls) {
    if (!IsLink(control.window)) continue;
    const int width = TextWidth(control.window);
    const int centre = Centre(control.rect);
    control.rect.left = centre - width / 2;
    control.rect.right = control.rect.left + width;
  }
}

// Up-down arrows stay at the right edge of the edit they serve, wherever it went.
void AttachArrows(std::vector<Control>& controls) {
  // InsertStrip can widen an edit and leave its arrows behind, since arrows keep their width. This
  // therefore runs last, when the edits have their final places. Arrows whose buddy is not on the
  // page stay where they are.
  for (Control& arrows : controls) {
    if (ClassName(arrows.window) != UPDOWN_CLASSW) continue;
    const auto buddy = reinterpret_cast<HWND>(SendMessageW(arrows.window, UDM_GETBUDDY, 0, 0));
    for (const Control& edit : controls) {
      if (edit.window != buddy) continue;
      const LONG width = arrows.rect.right - arrows.rect.left;
      arrows.rect = {edit.rect.right, edit.rect.top, edit.rect.right + width, edit.rect.bottom};
    }
  }
}

void Move(HWND window, const RECT& rect) {
  SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT RectInParent(HWND window) {
  RECT rect;
  GetWindowRect(window, &rect);
  // Maps from screen coordinates; the rectangle is passed as its two corner points.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

void DialogLayout::Remember(HWND dialog, HWND tabs, const std::vector<HWND>& pages) {
  dialog_ = dialog;
  tabs_ = tabs;
  // The dpi the remembered pixels belong to, by which every later scaling divides.
  dpi_ = GetDpiForWindow(dialog);
  RECT client;
  GetClientRect(dialog, &client);
  client_ = {client.right, client.bottom};
  tabsRect_ = RectInParent(tabs);
  // A second call replaces the earlier snapshot instead of adding to it.
  pages_.clear();
  for (const HWND page : pages) {
    Page remembered{page, {}};
    for (HWND child = GetWindow(page, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
      remembered.controls.push_back({child, RectInParent(child)});
    pages_.push_back(std::move(remembered));
  }
}

// Works in two passes, because the pages share one page control: the first fits each page by
// itself, the second brings all to the width of the widest. The dialog itself is not resized; its
// size goes back to the caller.
SIZE DialogLayout::Place(UINT dpi) const {
  std::vector<std::vector<Control>> pages;
  std::vector<int> grown;
  for (const Page& page : pages_) {
    std::vector<Control> controls;
    for (const Placed& placed : page.controls)
      controls.push_back({placed.window, Scaled(placed.rect, dpi, dpi_)});
    grown.push_back(FitTexts(controls));
    pages.push_back(std::move(controls));
  }
  const int widest = grown.empty() ? 0 : *std::max_element(grown.begin(), grown.end());
  // Every page as wide as the widest, its own texts kept centred.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    RECT content{};
    for (const Control& control : pages[i]) UnionRect(&content, &content, &control.rect);
    // If one page grew by 30 and another by 10, the second gets a strip of 20 through the middle
    // of its content.
    if (widest > grown[i]) InsertStrip(pages[i], Centre(content), widest - grown[i]);
    HugLinks(pages[i]);
    AttachArrows(pages[i]);
  }

  RECT tabs = Scaled(tabsRect_, dpi, dpi_);
  tabs.right += widest;
  Move(tabs_, tabs);
  RECT display = tabs;
  // Turns the page control's rectangle into the area inside its tabs, where the pages go. The
  // pages are placed in the same coordinates as the page control, so no mapping is needed.
  SendMessageW(tabs_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Move(pages_[i].window, display);
    for (const Control& control : pages[i]) Move(control.window, control.rect);
  }
  RECT outer{0, 0, MulDiv(client_.cx, static_cast<int>(dpi), static_cast<int>(dpi_)) + widest,
             MulDiv(client_.cy, static_cast<int>(dpi), static_cast<int>(dpi_))};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)), dpi);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

std::wstring ShownText(HWND control) {
  // One character more than the length, for the terminator that GetWindowTextW writes; the resize
  // then drops it.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  if (!IsLink(control)) return text;
  std::wstring shown;
  bool inMarkup = false;
  for (const wchar_t c : text) {
    // The flag is set before the character is copied and cleared after, so both angle brackets
    // vanish with what they enclose.
    if (c == L'<') inMarkup = true;
    if (!inMarkup) shown += c;
    if (c == L'>') inMarkup = false;
  }
  return shown;
}

void CentreOnScreen(HWND window, HWND nearby, SIZE outer) {
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the structure's size is filled in.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(nearby, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  // The work area leaves out the taskbar. On one from 0 to 1920, a window 600 wide starts at 660;
  // one larger than the area sticks out equally on both sides.
  SetWindowPos(window, nullptr, area.left + (area.right - area.left - outer.cx) / 2,
               area.top + (area.bottom - area.top - outer.cy) / 2, outer.cx, outer.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}
