#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <cmath>
#include <cstdio>

#include "live/app.h"

namespace bench::live {
namespace {

// The flight window's layout, in pixels: one row for each variable.
constexpr int Margin = 8, RowHeight = 26, Gap = 6;
constexpr int LabelWidth = 120, ControlWidth = 170, PilotWidth = 70, UnitWidth = 48, SimWidth = 110,
              SimUnitWidth = 180;
constexpr int FlightWidth = 2 * Margin + LabelWidth + ControlWidth + PilotWidth + UnitWidth +
                            SimWidth + SimUnitWidth + 5 * Gap;
constexpr int IdTakeOver = 1, IdPaused = 2,
              IdRowBase = 100;  // a row's controls: base + 4 x row + part

// A number as typed: the whole text, finite.
bool typedNumber(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  return end != text.c_str() && end && *end == '\0' && std::isfinite(*value);
}

std::string windowText(HWND w) {
  char text[128] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

}  // namespace

void FlightWindow::destroy() {
  if (flight_) DestroyWindow(flight_);
}

LRESULT CALLBACK FlightWindow::editProcedure(HWND edit, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<FlightWindow*>(GetWindowLongPtrA(GetParent(edit), GWLP_USERDATA));
  // Enter applies what was typed; its character would only beep.
  if (message == WM_KEYDOWN && w == VK_RETURN) {
    self->typed(edit);
    // Back to the shortcuts.
    SetFocus(self->flight_);
    return 0;
  }
  // Ctrl+A selects the whole value, to type over it.
  if (message == WM_KEYDOWN && w == 'A' && GetKeyState(VK_CONTROL) < 0) {
    SendMessageA(edit, EM_SETSEL, 0, -1);
    return 0;
  }
  // A click into a box not being typed in, a double click and the click after it (a
  // triple click) select the whole value: what is typed then replaces it.
  if (message == WM_LBUTTONDBLCLK ||
      (message == WM_LBUTTONDOWN &&
       (GetFocus() != edit ||
        GetMessageTime() - self->doubleClickAt_ <= LONG(GetDoubleClickTime())))) {
    if (message == WM_LBUTTONDBLCLK) self->doubleClickAt_ = GetMessageTime();
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    return 0;
  }
  if (message == WM_CHAR && (w == '\r' || w == '\n' || w == 1)) return 0;
  return CallWindowProcA(self->editDefault_, edit, message, w, l);
}

void FlightWindow::typed(HWND edit) {
  for (const Row& row : rows_) {
    if (edit != row.pilot && edit != row.sim) continue;
    double v = 0;
    const std::string text = windowText(edit);
    const bool pilotValue = edit == row.pilot && row.control.positions.empty();
    if (row.control.readOnly || (edit == row.pilot && !pilotValue)) return;
    // Left as shown (focus passing through): the value stays exactly as it is, not as
    // rounded for showing.
    const double now = app_.session.shownValue(row.control.token);
    if (text == (pilotValue ? row.control.shown(now) : row.control.simShown(now))) return;
    if (!typedNumber(text, &v)) {
      // Refused, and said why; the box shows the value again.
      MessageBeep(MB_ICONWARNING);
      app_.tell(row.control.label + ": \"" + text + "\" is not a number; the value stays " +
                row.control.reading(now));
      restore_ = edit;
      refresh();
      restore_ = nullptr;
      return;
    }
    app_.byHand(row.control.token, pilotValue ? row.control.toSim(v) : v);
    return;
  }
}

// Where the flight window goes: beside the panel, on its right or else its left, or
// below it, wherever the screen has room for it; otherwise as far right as the screen
// lets it (over the panel's edge). On the screen either way.
static POINT besidePanel(const RECT& panel, HWND flight, int width, int height) {
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  if (flight) {
    RECT r;
    GetWindowRect(flight, &r);
    width = r.right - r.left;
    height = r.bottom - r.top;
  }
  const LONG top = std::max(work.top, std::min(panel.top, work.bottom - std::min(height, 200)));
  if (panel.right + 8 + width <= work.right) return {panel.right + 8, top};
  if (panel.left - 8 - width >= work.left) return {panel.left - 8 - width, top};
  const LONG left = std::max(work.left, std::min(panel.left, work.right - width));
  if (panel.bottom + 8 + std::min(height, 200) <= work.bottom) return {left, panel.bottom + 8};
  return {std::max(work.left, work.right - width), top};
}

void FlightWindow::create(HWND panelWindow) {
  WNDCLASSA cls{};
  cls.lpfnWndProc = &windowProcedure<FlightWindow>;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  cls.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  cls.lpszClassName = "GaugeBenchFlight";
  RegisterClassA(&cls);
  RECT panel;
  GetWindowRect(panelWindow, &panel);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_MINIMIZEBOX;
  RECT r{0, 0, FlightWidth, 200};
  AdjustWindowRect(&r, style, FALSE);
  // Beside the panel, where it does not cover it, if the screen has room.
  const POINT at = besidePanel(panel, nullptr, r.right - r.left, r.bottom - r.top);
  flight_ =
      CreateWindowExA(0, cls.lpszClassName, "bench live: flight", style, at.x, at.y,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, cls.hInstance, this);
  if (!flight_) return;
  placed_ = at;
  font_ = HFONT(GetStockObject(DEFAULT_GUI_FONT));
  buildRows();
  ShowWindow(flight_, SW_SHOWNOACTIVATE);
}

// The flight window stays beside the panel as it moves and grows, unless it was moved
// away from where it was put.
void FlightWindow::dock(HWND panelWindow) {
  if (!flight_) return;
  RECT panel, flight;
  GetWindowRect(panelWindow, &panel);
  GetWindowRect(flight_, &flight);
  if (flight.left != placed_.x || flight.top != placed_.y) return;
  placed_ = besidePanel(panel, flight_, 0, 0);
  SetWindowPos(flight_, nullptr, placed_.x, placed_.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// One row for each variable the gauges read, then the simulator's pause, the autopilot's
// VS setting, taking over and the keys.
void FlightWindow::buildRows() {
  HWND child;
  while ((child = GetWindow(flight_, GW_CHILD))) DestroyWindow(child);
  rows_.clear();
  shownText_.clear();
  pausedShown_ = takeOverShown_ = -1;
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  auto make = [&](const char* cls, const char* text, DWORD style, int x, int y, int w, int h,
                  int id) {
    HWND c = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, flight_,
                             HMENU(INT_PTR(id)), instance, nullptr);
    SendMessageA(c, WM_SETFONT, WPARAM(font_), FALSE);
    return c;
  };
  auto edit = [&](int x, int y, int w, int id, bool readOnly) {
    HWND e =
        make("EDIT", "", WS_BORDER | ES_AUTOHSCROLL | (readOnly ? ES_READONLY : 0) | WS_TABSTOP, x,
             y, w, RowHeight - 6, id);
    editDefault_ = WNDPROC(SetWindowLongPtrA(e, GWLP_WNDPROC, LONG_PTR(&editProcedure)));
    return e;
  };
  int y = Margin;
  make("STATIC", "Variable", 0, Margin, y, LabelWidth, 16, -1);
  make("STATIC", "Pilot's value", 0, Margin + LabelWidth + ControlWidth + 2 * Gap, y,
       PilotWidth + UnitWidth, 16, -1);
  make("STATIC", "Simulator's value", 0,
       Margin + LabelWidth + ControlWidth + PilotWidth + UnitWidth + 4 * Gap, y, SimWidth, 16, -1);
  y += 20;
  for (const Variable& c : inPilotOrder(app_.read)) {
    Row row;
    row.control = c;
    const int id = IdRowBase + 4 * int(rows_.size());
    int x = Margin;
    make("STATIC", c.label.c_str(), SS_CENTERIMAGE, x, y, LabelWidth, RowHeight - 6, -1);
    x += LabelWidth + Gap;
    if (c.readOnly) {
    } else if (c.positions.size() == 2) {
      // One state a row: checked, the switch is in its second position ("DOWN",
      // "APPLIED"), unchecked in its first; no other words beside it.
      row.slider = make("BUTTON", c.positions[1].name, BS_AUTOCHECKBOX | WS_TABSTOP, x, y,
                        ControlWidth, RowHeight - 6, id);
    } else {
      const int steps = c.positions.empty() ? int(std::lround((c.high - c.low) / c.step))
                                            : int(c.positions.size()) - 1;
      row.slider = make(TRACKBAR_CLASSA, "",
                        TBS_HORZ | WS_TABSTOP | (c.positions.empty() ? TBS_NOTICKS : TBS_AUTOTICKS),
                        x, y, ControlWidth, RowHeight - 4, id);
      SendMessageA(row.slider, TBM_SETRANGEMIN, FALSE, 0);
      SendMessageA(row.slider, TBM_SETRANGEMAX, TRUE, steps);
      SendMessageA(row.slider, TBM_SETPAGESIZE, 0, std::max(1, steps / 10));
    }
    x += ControlWidth + Gap;
    row.pilot = c.positions.empty() ? edit(x, y, PilotWidth, id + 1, c.readOnly)
                : c.positions.size() == 2
                    ? nullptr
                    : make("STATIC", "", SS_CENTERIMAGE, x, y, PilotWidth, RowHeight - 6, id + 1);
    x += PilotWidth + Gap;
    make("STATIC", c.unit.c_str(), SS_CENTERIMAGE, x, y, UnitWidth, RowHeight - 6, -1);
    x += UnitWidth + Gap;
    row.sim = edit(x, y, SimWidth, id + 2, c.readOnly);
    x += SimWidth + Gap;
    make("STATIC", c.simUnit.c_str(), SS_CENTERIMAGE, x, y, SimUnitWidth, RowHeight - 6, -1);
    rows_.push_back(row);
    y += RowHeight;
  }
  y += Gap;
  pausedBox_ = make("BUTTON", "Simulator paused: sound withheld (P)", BS_AUTOCHECKBOX, Margin, y,
                    LabelWidth + ControlWidth + Gap + 60, RowHeight - 6, IdPaused);
  vsText_ = make("STATIC", "", SS_CENTERIMAGE, Margin + LabelWidth + ControlWidth + 70, y,
                 FlightWidth - 2 * Margin - LabelWidth - ControlWidth - 70, RowHeight - 6, -1);
  y += RowHeight;
  if (app_.session.scripted()) {
    takeOverButton_ = make("BUTTON", "Take over (T)", BS_PUSHBUTTON, Margin, y, LabelWidth,
                           RowHeight - 4, IdTakeOver);
  } else {
    takeOverButton_ = nullptr;
  }
  status_ = make("STATIC", "", SS_CENTERIMAGE, Margin + LabelWidth + Gap, y,
                 FlightWidth - 2 * Margin - LabelWidth - Gap, RowHeight - 4, -1);
  y += RowHeight;
  voice_ = make("STATIC", "", SS_CENTERIMAGE, Margin + LabelWidth + Gap, y,
                FlightWidth - 2 * Margin - LabelWidth - Gap, RowHeight - 6, -1);
  y += RowHeight + 2;
  make("STATIC",
       "Keys: Up/Down climb/descend to the next 500 ft/min, G gear, F6/F7 flaps up/down, P "
       "simulator paused, T take over; Space play/pause, . or Right one frame, R restart.",
       0, Margin, y, FlightWidth - 2 * Margin, 32, -1);
  y += 32 + Margin;
  // As tall as its rows, up to what the screen holds; the rest scrolls.
  RECT work{0, 0, 1024, 768};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const int fits = std::max(200, int(work.bottom - work.top) - 80);
  contentHeight_ = y;
  scrolled_ = 0;
  DWORD style = DWORD(GetWindowLongA(flight_, GWL_STYLE)) & ~DWORD(WS_VSCROLL);
  if (y > fits) style |= WS_VSCROLL;
  SetWindowLongA(flight_, GWL_STYLE, LONG(style));
  RECT r{0, 0, FlightWidth + (y > fits ? GetSystemMetrics(SM_CXVSCROLL) : 0), std::min(y, fits)};
  AdjustWindowRect(&r, style, FALSE);
  SetWindowPos(flight_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  SCROLLINFO bar{sizeof bar, SIF_RANGE | SIF_PAGE | SIF_POS, 0, y - 1, UINT(std::min(y, fits)), 0};
  SetScrollInfo(flight_, SB_VERT, &bar, TRUE);
  refresh();
}

void FlightWindow::refresh() {
  if (!flight_) return;
  const HWND focus = GetFocus(), capture = GetCapture();
  auto show = [&](HWND w, const std::string& text) {
    // Not under the user's typing.
    if (!w || (w == focus && w != restore_)) return;
    // What each box was last given, kept here: asking the box every frame costs a round
    // trip through the window system for each one.
    std::string& was = shownText_[w];
    if (was == text && w != restore_) return;
    was = text;
    setWindowText(w, text);
  };
  for (Row& row : rows_) {
    const Variable& c = row.control;
    const double v = app_.session.shownValue(c.token);
    show(row.sim, c.simShown(v));
    if (!c.positions.empty()) {
      const size_t at = c.positionOf(v);
      show(row.pilot, c.shown(v));
      if (int(at) != row.position) {
        row.position = int(at);
        if (c.positions.size() == 2)
          SendMessageA(row.slider, BM_SETCHECK, at ? BST_CHECKED : BST_UNCHECKED, 0);
        else
          SendMessageA(row.slider, TBM_SETPOS, TRUE, LPARAM(at));
      }
      continue;
    }
    show(row.pilot, c.shown(v));
    if (row.slider && capture != row.slider) {
      const double at = std::clamp((c.toPilot(v) - c.low) / c.step, 0.0, (c.high - c.low) / c.step);
      const int position = std::isfinite(at) ? int(std::lround(at)) : 0;
      if (position != row.position) {
        row.position = position;
        SendMessageA(row.slider, TBM_SETPOS, TRUE, position);
      }
    }
  }
  const int paused = app_.session.soundAllowed() ? BST_UNCHECKED : BST_CHECKED;
  if (paused != pausedShown_) SendMessageA(pausedBox_, BM_SETCHECK, pausedShown_ = paused, 0);
  show(vsText_, "Autopilot VS setting (thumbwheel): " + std::to_string(app_.engine->vsSetting()) +
                    " ft/min");
  if (takeOverButton_ && takeOverShown_ != !app_.session.byHand())
    EnableWindow(takeOverButton_, takeOverShown_ = !app_.session.byHand());
  show(status_, app_.status());
  show(voice_, app_.news());
}

void FlightWindow::scroll(int to) {
  RECT client;
  GetClientRect(flight_, &client);
  to = std::clamp(to, 0, std::max(0, contentHeight_ - int(client.bottom)));
  if (to == scrolled_) return;
  ScrollWindowEx(flight_, 0, scrolled_ - to, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
  scrolled_ = to;
  SCROLLINFO bar{sizeof bar, SIF_POS, 0, 0, 0, to, 0};
  SetScrollInfo(flight_, SB_VERT, &bar, TRUE);
}

LRESULT FlightWindow::onMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_VSCROLL: {
      SCROLLINFO bar{sizeof bar, SIF_ALL};
      GetScrollInfo(flight_, SB_VERT, &bar);
      int to = scrolled_;
      switch (LOWORD(w)) {
        case SB_LINEUP: to -= RowHeight; break;
        case SB_LINEDOWN: to += RowHeight; break;
        case SB_PAGEUP: to -= int(bar.nPage); break;
        case SB_PAGEDOWN: to += int(bar.nPage); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: to = bar.nTrackPos; break;
      }
      scroll(to);
      return 0;
    }
    case WM_MOUSEWHEEL:
      scroll(scrolled_ - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3 * RowHeight);
      return 0;
    case WM_HSCROLL: {
      const HWND from = HWND(l);
      for (const Row& row : rows_) {
        if (row.slider != from || LOWORD(w) == TB_ENDTRACK) continue;
        const int at = int(SendMessageA(from, TBM_GETPOS, 0, 0));
        const Variable& c = row.control;
        if (c.positions.empty())
          app_.byHand(c.token, c.toSim(c.low + at * c.step));
        else
          app_.byHand(c.token,
                      c.positions[std::clamp<size_t>(size_t(at), 0, c.positions.size() - 1)].value);
      }
      return 0;
    }
    case WM_COMMAND: {
      const HWND from = HWND(l);
      const int code = HIWORD(w);
      if (LOWORD(w) == IdPaused && code == BN_CLICKED) {
        app_.toggleSound();
        return 0;
      }
      if (LOWORD(w) == IdTakeOver && code == BN_CLICKED) {
        app_.takeOverNow();
        SetFocus(app_.panelHandle());
        return 0;
      }
      for (const Row& row : rows_) {
        if (from == row.slider && code == BN_CLICKED) {
          const bool down = SendMessageA(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
          app_.byHand(row.control.token, row.control.positions[down ? 1 : 0].value);
        } else if ((from == row.pilot || from == row.sim) && code == EN_KILLFOCUS) {
          typed(from);
          // What was typed there is shown again as the value it gave.
          shownText_.erase(from);
          refresh();
        }
      }
      return 0;
    }
    case WM_CLOSE: app_.quit(); return 0;
  }
  return DefWindowProcA(flight_, message, w, l);
}

}  // namespace bench::live
