/*
 * Shows the engine's rendered panel in a resizable window and turns Windows messages back into
 * panel input. Painting lays out the view, scales the engine's image to fit and centres it;
 * toPanel maps the mouse through the rectangle that layout left, so hits match the picture last
 * painted. Clicks, keys and closing are handed to the app, while cursors and tooltips come from
 * the engine's hit test.
 */
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include "live/app.h"

namespace bench::live {
namespace {

// The cursor a mouse area asks for by its code; the codes are the host's own.
LPCSTR cursorFor(int32_t code) {
  switch (code) {
    case 1: return IDC_UPARROW;
    case 2: return IDC_SIZENS;
    case 3:
    case 4: return IDC_SIZEWE;
    case 5: return IDC_HAND;
    case 6: return IDC_CROSS;
    case 7: return IDC_SIZEALL;
  }
  // Other codes get the arrow, among them the 0 that WM_SETCURSOR passes when the mouse is over no
  // area.
  return IDC_ARROW;
}

}  // namespace

bool PanelWindow::create(int width, int height) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = &windowProcedure<PanelWindow>;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  cls.lpszClassName = "GaugeBenchLive";
  RegisterClassA(&cls);
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT r{0, 0, width, height};
  // Grows the rectangle by borders and title bar so that the client area comes out at the panel's
  // own size. Left and top turn negative, hence the differences as width and height.
  AdjustWindowRect(&r, style, FALSE);
  HWND window =
      CreateWindowExA(0, cls.lpszClassName, "bench live", style, CW_USEDEFAULT, CW_USEDEFAULT,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, cls.hInstance, this);
  if (!window) return false;
  window_ = window;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  tooltip_ =
      CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                      WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, cls.hInstance, nullptr);
  if (tooltip_) {
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V1_SIZE;
    tool.hwnd = window_;
    tool.uId = 1;
    // One tool spans the client area, and its text is fetched through TTN_GETDISPINFOA when a tip
    // is due, since it depends on the area under the mouse.
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    GetClientRect(window_, &tool.rect);
    SendMessageA(tooltip_, TTM_ADDTOOLA, 0, LPARAM(&tool));
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  SetFocus(window_);
  return true;
}

void PanelWindow::destroy() {
  if (window_) DestroyWindow(window_);
}

void PanelWindow::setTitle(const std::string& title) {
  setWindowText(window_, title);
}

void PanelWindow::redraw() {
  InvalidateRect(window_, nullptr, FALSE);
}

// Example: a 400x300 panel in a 1000x600 client compares 300000 with 240000, so height decides:
// the view is 800x600 at x 100, y 0. The floor of 1 keeps the view sizes usable as divisors in
// toPanel when the client area is empty.
void PanelWindow::layout() {
  RECT r;
  GetClientRect(window_, &r);
  clientW_ = std::max(1, int(r.right)), clientH_ = std::max(1, int(r.bottom));
  const int pw = app_.engine->panelWidth(), ph = app_.engine->panelHeight();
  // The panel as large as the window holds, its proportions kept.
  if (int64_t(clientW_) * ph <= int64_t(clientH_) * pw)
    viewW_ = clientW_, viewH_ = std::max(1, int(int64_t(clientW_) * ph / pw));
  else
    viewH_ = clientH_, viewW_ = std::max(1, int(int64_t(clientH_) * pw / ph));
  viewX_ = (clientW_ - viewW_) / 2, viewY_ = (clientH_ - viewH_) / 2;
}

std::string PanelWindow::tooltipUnderCursor() {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window_, &p);
  int px, py;
  std::string tip;
  if (toPanel(p.x, p.y, &px, &py)) app_.engine->hitTest(px, py, nullptr, &tip);
  return tip;
}

// With that 800x600 view at x 100, client point (500, 300) becomes panel point (200, 150). The
// right and bottom edges are exclusive, so results stay below the panel's size. In the margins it
// returns false and leaves px and py unset.
bool PanelWindow::toPanel(int cx, int cy, int* px, int* py) const {
  if (cx < viewX_ || cy < viewY_ || cx >= viewX_ + viewW_ || cy >= viewY_ + viewH_) return false;
  *px = int(int64_t(cx - viewX_) * app_.engine->panelWidth() / viewW_);
  *py = int(int64_t(cy - viewY_) * app_.engine->panelHeight() / viewH_);
  return true;
}

void PanelWindow::paint(HDC dc) {
  layout();
  const Image& panel = app_.engine->render();
  const Image* view = &panel;
  if (viewW_ != panel.width || viewH_ != panel.height) {
    scaler_.scale(panel, viewW_, viewH_, scaled_);
    view = &scaled_;
  }
  shown_.resize(clientW_, clientH_);
  std::fill(shown_.pixels.begin(), shown_.pixels.end(), PanelColour);
  blit(shown_, *view, viewX_, viewY_, false);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = clientW_;
  info.bmiHeader.biHeight = -clientH_;  // rows top-down, as the bench keeps them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB is a 32-bit DIB's own pixel order
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, clientW_, clientH_, 0, 0, 0, clientH_, shown_.pixels.data(), &info,
                    DIB_RGB_COLORS);
}

LRESULT PanelWindow::onMessage(UINT message, WPARAM w, LPARAM l) {
  // Signed, because a captured mouse left of or above the window reports negative coordinates.
  const int cx = short(LOWORD(l)), cy = short(HIWORD(l));
  if (tooltip_ && message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) {
    // Onto another area: the last one's tip goes, and the new one's comes after the
    // usual hover, which the mouse's messages time.
    if (message == WM_MOUSEMOVE && tooltipUnderCursor() != tipShown_)
      SendMessageA(tooltip_, TTM_POP, 0, 0);
    MSG relayed{window_, message, w, l, 0, {cx, cy}};
    SendMessageA(tooltip_, TTM_RELAYEVENT, 0, LPARAM(&relayed));
  }
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window_, &ps);
      paint(dc);
      EndPaint(window_, &ps);
      return 0;
    }
    // Claims the background is erased: paint covers the whole client, margins included, and
    // erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOVE: app_.panelMoved(); return 0;
    case WM_SIZE: {
      app_.panelMoved();
      // The view is recentred and rescaled, so the old pixels are stale too, not just the newly
      // uncovered strip.
      InvalidateRect(window_, nullptr, FALSE);
      TOOLINFOA tool{};
      tool.cbSize = TTTOOLINFOA_V1_SIZE;
      tool.hwnd = window_;
      tool.uId = 1;
      GetClientRect(window_, &tool.rect);
      if (tooltip_) SendMessageA(tooltip_, TTM_NEWTOOLRECTA, 0, LPARAM(&tool));
      return 0;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(l);
      if (header->hwndFrom == tooltip_ && header->code == TTN_GETDISPINFOA) {
        // Kept in a member because the tooltip reads the pointer after this returns; WM_MOUSEMOVE
        // also compares against it.
        tipShown_ = tooltipUnderCursor();
        reinterpret_cast<NMTTDISPINFOA*>(l)->lpszText = tipShown_.data();
        return 0;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      int px, py;
      if (pressed_ || !toPanel(cx, cy, &px, &py)) return 0;
      // Capture brings the release here even when the button is let go outside the window.
      SetCapture(window_);
      pressed_ = true, pressX_ = px, pressY_ = py;
      app_.press(true, px, py);
      return 0;
    }
    case WM_LBUTTONUP:
      if (!pressed_) return 0;
      ReleaseCapture();
      pressed_ = false;
      // The release goes where the press went, as a host that captured the mouse
      // delivers it: the area pressed always hears that it was let go.
      app_.press(false, pressX_, pressY_);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(l) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(window_, &p);
        int px, py;
        const gauge::MouseRect* area =
            toPanel(p.x, p.y, &px, &py) ? app_.engine->hitTest(px, py) : nullptr;
        SetCursor(LoadCursorA(nullptr, cursorFor(area ? area->cursor : 0)));
        return TRUE;
      }
      break;
    case WM_KEYDOWN: app_.key(w); return 0;
    // Returning without DefWindowProc keeps the window alive, so LiveApp::run can stop the engine
    // before destroying it.
    case WM_CLOSE: app_.quit(); return 0;
  }
  return DefWindowProcA(window_, message, w, l);
}

}  // namespace bench::live
