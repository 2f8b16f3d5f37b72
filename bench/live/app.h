// What the live front end's windows share: the session (live/session.h) and the
// engine that flies it, the tokens the gauges read, what the user asked of the loop,
// and the actions either window can start. The panel window (panel_window.cpp) shows
// the panel and takes its clicks; the flight window (flight_window.cpp) has a control
// for each variable; the loop (live.cpp) runs the frames in real time.
#pragma once

#include <windows.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawing/raster.h"
#include "engine/engine.h"
#include "live/live.h"
#include "live/session.h"

namespace bench::live {

class LiveApp;

// A window's text from the bench's UTF-8 (the voices' curly quotes), whatever the
// system's code page.
inline void setWindowText(HWND window, const std::string& utf8) {
  std::wstring wide(utf8.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), int(utf8.size()), wide.data(),
                                    int(wide.size()));
  wide.resize(size_t(n > 0 ? n : 0));
  SetWindowTextW(window, wide.c_str());
}

// The window procedure of a window whose object rides in GWLP_USERDATA (handed to
// CreateWindowEx): a message before the object knows its window, or for another of
// the class's windows, goes to DefWindowProc.
template <class Window>
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      LONG_PTR(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams));
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!self || !self->handle() || window != self->handle())
    return DefWindowProcA(window, message, w, l);
  return self->onMessage(message, w, l);
}

// The panel in a window of its own, scaled to fit it, proportions kept; a click goes
// to the area under it, its release to the area pressed; each area shows its cursor
// and, after a hover, its tooltip.
class PanelWindow {
 public:
  explicit PanelWindow(LiveApp& app) : app_(app) {}
  // False with the window system's error when the window cannot be made.
  bool create(int width, int height);
  void destroy();
  HWND handle() const { return window_; }
  void setTitle(const std::string& title);
  void redraw();
  LRESULT onMessage(UINT message, WPARAM w, LPARAM l);

 private:
  void paint(HDC dc);
  void layout();
  bool toPanel(int cx, int cy, int* px, int* py) const;
  std::string tooltipUnderCursor();

  LiveApp& app_;
  HWND window_ = nullptr;
  HWND tooltip_ = nullptr;  // one tool over the whole panel, its text the area's
  std::string tipShown_;
  bool pressed_ = false;
  int pressX_ = 0, pressY_ = 0;
  Image shown_;  // the client area as painted
  Scaler scaler_;
  Image scaled_;
  int clientW_ = 0, clientH_ = 0;
  int viewX_ = 0, viewY_ = 0, viewW_ = 0, viewH_ = 0;  // where the panel lies in it
};

// The flight window, beside the panel: a row of controls for each variable the gauges
// read (the pilot's value with a slider or a switch, the simulator's beside it), then
// the simulator's pause, the autopilot's VS setting, taking over and the keys.
class FlightWindow {
 public:
  explicit FlightWindow(LiveApp& app) : app_(app) {}
  // Beside the panel window; no window when it cannot be made.
  void create(HWND panel);
  void destroy();
  HWND handle() const { return flight_; }
  // Its rows made again for the variables the gauges read now.
  void buildRows();
  // Every control shown as the session has it, where that changed.
  void refresh();
  // Stays beside the panel as it moves and grows, unless it was moved away from there.
  void dock(HWND panel);
  LRESULT onMessage(UINT message, WPARAM w, LPARAM l);

 private:
  static LRESULT CALLBACK editProcedure(HWND edit, UINT message, WPARAM w, LPARAM l);
  void typed(HWND edit);
  void scroll(int to);

  LiveApp& app_;
  HWND flight_ = nullptr;
  struct Row {
    Variable control;
    HWND slider = nullptr;  // a trackbar, or a check box for a switch of two positions
    HWND pilot = nullptr;   // the value in the pilot's unit; a switch's position
    HWND sim = nullptr;     // the simulator's value
    int position = INT_MIN;
  };
  std::vector<Row> rows_;
  HWND pausedBox_ = nullptr, takeOverButton_ = nullptr, vsText_ = nullptr, status_ = nullptr,
       voice_ = nullptr;
  HFONT font_ = nullptr;
  WNDPROC editDefault_ = nullptr;
  HWND restore_ = nullptr;  // an edit whose typing is refused: shown again though focused
  std::map<HWND, std::string> shownText_;
  int pausedShown_ = -1;
  int takeOverShown_ = -1;
  LONG doubleClickAt_ = -100000;          // when a box was last double-clicked, to see a third
  int contentHeight_ = 0, scrolled_ = 0;  // its rows' height, and how far scrolled
  POINT placed_{};                        // where this was last put beside the panel
};

class LiveApp {
 public:
  LiveApp(const PanelConfig& config, Scenario scenario, std::string text, bool scripted,
          const LiveOptions& options)
      : session(std::move(scenario), std::move(text), scripted),
        config_(config),
        options_(options) {}
  int run();

  // The shortcuts, in either window; true when the key is one of them.
  bool key(WPARAM key);
  // What the user does, from either window.
  void press(bool down, int x, int y);
  void toggleSound();
  void takeOverNow();
  void byHand(uint32_t token, double value);
  void quit() { quit_ = true; }
  // The panel window moved or grew: the flight window follows it.
  void panelMoved() { flight_.dock(panel_.handle()); }
  HWND panelHandle() const { return panel_.handle(); }
  bool reads(uint32_t token) const {
    return std::find(read.begin(), read.end(), token) != read.end();
  }
  // What is happening, for the flight window's status line: running, paused, stepped,
  // or the scenario ended, and who flies.
  std::string status() const;
  LiveState state() const;
  // The last voice started or stopped ("“sink rate” spoken"), or the last thing the
  // bench had to say (an entry refused, no sound device): the status line's second line.
  const std::string& news() const { return news_; }
  void tell(const std::string& news);

  LiveSession session;
  std::unique_ptr<Engine> engine;
  std::vector<uint32_t> read;  // the tokens the gauges read, as the rows show them

 private:
  bool start(std::string* error);
  void step();
  void stop();
  void retitle();
  void tellTakenOver();
  void tellState();
  bool writeRecording(int frames, std::string* error) const;

  const PanelConfig& config_;
  LiveOptions options_;
  PanelWindow panel_{*this};
  FlightWindow flight_{*this};
  bool paused_ = false;
  bool stepOnce_ = false;
  bool stepped_ = false;  // paused after a step, not by Space
  std::string news_;
  std::string toldState_;
  bool toldNoDevice_ = false;
  ConsoleTeller teller_;
  bool restart_ = false;
  bool quit_ = false;
};

}  // namespace bench::live
