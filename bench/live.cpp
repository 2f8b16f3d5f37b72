#include "live.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "containment.h"
#include "engine.h"
#include "report.h"
#include "testhost/image.h"

namespace bench {
namespace {

using testhost::hostPath;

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
  return IDC_ARROW;
}

class LiveWindow {
 public:
  LiveWindow(const PanelConfig& config, Scenario scenario, std::string text, bool scripted,
             const LiveOptions& options)
      : config_(config),
        original_(std::move(scenario)),
        originalText_(std::move(text)),
        scripted_(scripted),
        options_(options) {}

  int run();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  bool start(std::string* error);
  void step();
  void stop();
  void paint(HDC dc);
  void layout();
  bool toPanel(int cx, int cy, int* px, int* py) const;
  void retitle();
  std::string tooltipUnderCursor();
  bool ended() const { return scripted_ && frame_ >= scenario_.frames; }
  void press(bool down, int x, int y);
  void toggleSound();
  bool writeRecording(int frames, std::string* error) const;

  const PanelConfig& config_;
  const Scenario original_;
  const std::string originalText_;
  Scenario scenario_;  // the original with what the user did added as its own lines
  std::vector<std::pair<int, std::string>> recorded_;  // those lines, by frame
  bool scripted_;
  LiveOptions options_;
  std::unique_ptr<Engine> engine_;
  HWND window_ = nullptr;
  HWND tooltip_ = nullptr;  // one tool over the whole panel, its text the area's
  std::string tipShown_;
  int frame_ = 0;  // the next frame to run
  bool paused_ = false;
  bool stepOnce_ = false;
  bool restart_ = false;
  bool quit_ = false;
  bool pressed_ = false;
  int pressX_ = 0, pressY_ = 0;
  Image shown_;  // the client area as painted
  Scaler scaler_;
  Image scaled_;
  int clientW_ = 0, clientH_ = 0;
  int viewX_ = 0, viewY_ = 0, viewW_ = 0, viewH_ = 0;  // where the panel lies in it
};

// What the user does goes into the scenario as lines of its own at the next frame to
// run, so the engine delivers it as it delivers a scenario's, and a recording of the
// session is those lines.
void LiveWindow::press(bool down, int x, int y) {
  if (ended()) return;
  const MouseAction m{frame_, down, x, y};
  scenario_.mouse.insert(std::upper_bound(scenario_.mouse.begin(), scenario_.mouse.end(), m,
                                          [](const MouseAction& a, const MouseAction& b) {
                                            return a.frame < b.frame;
                                          }),
                         m);
  recorded_.push_back({frame_, "at " + std::to_string(frame_) + (down ? " press " : " release ") +
                                   std::to_string(x) + " " + std::to_string(y)});
}

// The simulator's pause: the sound gate closed through GLOBAL.DLL, or opened again.
void LiveWindow::toggleSound() {
  if (ended()) return;
  bool allowed = true;
  for (const GateChange& g : scenario_.gate)
    if (g.frame <= frame_) allowed = g.soundAllowed;
  const GateChange change{frame_, !allowed};
  scenario_.gate.insert(
      std::upper_bound(scenario_.gate.begin(), scenario_.gate.end(), change,
                       [](const GateChange& a, const GateChange& b) { return a.frame < b.frame; }),
      change);
  recorded_.push_back(
      {frame_, "at " + std::to_string(frame_) + (allowed ? " sound off" : " sound on")});
}

// The flight since the last start as a scenario `run` replays: the scenario's own
// lines, or a length and the defaults, then what the user did in the `frames` that ran.
bool LiveWindow::writeRecording(int frames, std::string* error) const {
  std::string text = originalText_;
  if (!text.empty() && text.back() != '\n') text += '\n';
  if (!scripted_)
    text = "# Recorded by bench live.\nname " + scenario_.name + "\nframes " +
           std::to_string(std::max(frames, 1)) + "\nrate " + std::to_string(scenario_.rate) + "\n";
  text += "# What was done by hand, recorded by bench live:\n";
  for (const auto& [frame, line] : recorded_)
    if (frame < frames) text += line + "\n";
  std::ofstream out(options_.recordPath, std::ios::binary);
  out << text;
  if (out.flush()) return true;
  *error = hostPath(options_.recordPath) + ": cannot be written";
  return false;
}

bool LiveWindow::start(std::string* error) {
  // A fresh engine loads the modules again: a restart begins from the state `run`
  // begins from, not from what the last flight left in the modules.
  engine_.reset();
  engine_ = std::make_unique<Engine>(true);
  if (!engine_->loadPanel(config_, options_.gaugesDir, error)) return false;
  for (const std::string& w : engine_->warnings())
    std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
  engine_->open();
  frame_ = 0;
  scenario_ = original_;
  recorded_.clear();
  pressed_ = false;
  return true;
}

void LiveWindow::stop() {
  if (!engine_) return;
  engine_->close();
  engine_->takeEvents();
}

void LiveWindow::step() {
  engine_->runFrame(scenario_, frame_);
  for (const Event& e : engine_->takeEvents())
    std::printf("frame %d: %s\n", e.frame, e.detail.c_str());
  std::fflush(stdout);
  ++frame_;
  if (ended()) paused_ = true;
  retitle();
  InvalidateRect(window_, nullptr, FALSE);
}

void LiveWindow::retitle() {
  std::string title = "bench live: " + scenario_.name + ", frame " + std::to_string(frame_ - 1);
  if (ended())
    title += " (end)";
  else if (paused_)
    title += " (paused)";
  SetWindowTextA(window_, title.c_str());
}

void LiveWindow::layout() {
  RECT r;
  GetClientRect(window_, &r);
  clientW_ = std::max(1, int(r.right)), clientH_ = std::max(1, int(r.bottom));
  const int pw = engine_->panelWidth(), ph = engine_->panelHeight();
  // The panel as large as the window holds, its proportions kept.
  if (int64_t(clientW_) * ph <= int64_t(clientH_) * pw)
    viewW_ = clientW_, viewH_ = std::max(1, int(int64_t(clientW_) * ph / pw));
  else
    viewH_ = clientH_, viewW_ = std::max(1, int(int64_t(clientH_) * pw / ph));
  viewX_ = (clientW_ - viewW_) / 2, viewY_ = (clientH_ - viewH_) / 2;
}

std::string LiveWindow::tooltipUnderCursor() {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(window_, &p);
  int px, py;
  std::string tip;
  if (toPanel(p.x, p.y, &px, &py)) engine_->hitTest(px, py, nullptr, &tip);
  return tip;
}

bool LiveWindow::toPanel(int cx, int cy, int* px, int* py) const {
  if (cx < viewX_ || cy < viewY_ || cx >= viewX_ + viewW_ || cy >= viewY_ + viewH_) return false;
  *px = int(int64_t(cx - viewX_) * engine_->panelWidth() / viewW_);
  *py = int(int64_t(cy - viewY_) * engine_->panelHeight() / viewH_);
  return true;
}

void LiveWindow::paint(HDC dc) {
  layout();
  const Image& panel = engine_->render();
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

LRESULT CALLBACK LiveWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE)
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      LONG_PTR(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams));
  auto* self = reinterpret_cast<LiveWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!self || !self->window_) return DefWindowProcA(window, message, w, l);
  return self->handle(message, w, l);
}

LRESULT LiveWindow::handle(UINT message, WPARAM w, LPARAM l) {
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
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: {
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
        tipShown_ = tooltipUnderCursor();
        reinterpret_cast<NMTTDISPINFOA*>(l)->lpszText = tipShown_.data();
        return 0;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      int px, py;
      if (pressed_ || !toPanel(cx, cy, &px, &py)) return 0;
      SetCapture(window_);
      pressed_ = true, pressX_ = px, pressY_ = py;
      press(true, px, py);
      return 0;
    }
    case WM_LBUTTONUP:
      if (!pressed_) return 0;
      ReleaseCapture();
      pressed_ = false;
      // The release goes where the press went, as a host that captured the mouse
      // delivers it: the area pressed always hears that it was let go.
      press(false, pressX_, pressY_);
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(l) == HTCLIENT) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(window_, &p);
        int px, py;
        const gauge::MouseRect* area =
            toPanel(p.x, p.y, &px, &py) ? engine_->hitTest(px, py) : nullptr;
        SetCursor(LoadCursorA(nullptr, cursorFor(area ? area->cursor : 0)));
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
      if (w == VK_SPACE) {
        if (ended()) return 0;
        paused_ = !paused_;
        retitle();
      } else if (w == VK_OEM_PERIOD || w == VK_RIGHT) {
        paused_ = true;
        stepOnce_ = true;
      } else if (w == 'R') {
        restart_ = true;
      } else if (w == 'P') {
        toggleSound();
      }
      return 0;
    case WM_CLOSE: quit_ = true; return 0;
  }
  return DefWindowProcA(window_, message, w, l);
}

int LiveWindow::run() {
  std::string error;
  if (!start(&error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  setFinisher([this](const std::string& why) {
    std::printf("live: stopped after %d frames: %s\n", frame_, why.c_str());
    // The frame that was stopped is part of the case to replay.
    std::string error;
    if (!options_.recordPath.empty() && writeRecording(frame_ + 1, &error))
      std::printf("live: recorded to %s\n", hostPath(options_.recordPath).c_str());
    std::fflush(stdout);
  });
  WNDCLASSA cls{};
  cls.lpfnWndProc = &LiveWindow::procedure;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  cls.lpszClassName = "GaugeBenchLive";
  RegisterClassA(&cls);
  const DWORD style = WS_OVERLAPPEDWINDOW;
  RECT r{0, 0, engine_->panelWidth(), engine_->panelHeight()};
  AdjustWindowRect(&r, style, FALSE);
  HWND window =
      CreateWindowExA(0, cls.lpszClassName, "bench live", style, CW_USEDEFAULT, CW_USEDEFAULT,
                      r.right - r.left, r.bottom - r.top, nullptr, nullptr, cls.hInstance, this);
  if (!window) {
    // Under Wine, a wineserver's desktop process draws on the display of the program
    // that started it: one started by a headless run has none.
    std::fprintf(stderr,
                 "bench: the live window cannot be made (error %lu); under Wine, a desktop "
                 "started without a display (by a headless run in the same prefix) refuses "
                 "windows: end that prefix's wineserver (wineserver -k) and try again\n",
                 GetLastError());
    stop();
    setFinisher(nullptr);
    return ExitBenchFault;
  }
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
    tool.lpszText = LPSTR_TEXTCALLBACKA;
    GetClientRect(window_, &tool.rect);
    SendMessageA(tooltip_, TTM_ADDTOOLA, 0, LPARAM(&tool));
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  SetForegroundWindow(window_);
  SetFocus(window_);

  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  const double ticksPerFrame = double(frequency.QuadPart) / scenario_.rate;
  QueryPerformanceCounter(&now);
  double due = double(now.QuadPart);
  // Frame 0 is run before anything is shown, as in `run`.
  step();
  due += ticksPerFrame;
  if (options_.startPaused) paused_ = true;
  retitle();
  int code = ExitOk;
  while (!quit_) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (quit_) break;
    if (stopRequested()) {
      std::fprintf(stderr, "bench: stopped by Ctrl-C at frame %d\n", frame_);
      code = ExitInterrupted;
      break;
    }
    if (restart_) {
      restart_ = false;
      // A flight that had ended plays again; one paused stays paused.
      if (ended()) paused_ = false;
      stop();
      if (!start(&error)) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        code = ExitBadInput;
        break;
      }
      std::printf("restarted\n");
      step();
      QueryPerformanceCounter(&now);
      due = double(now.QuadPart) + ticksPerFrame;
      continue;
    }
    if (stepOnce_) {
      stepOnce_ = false;
      if (!ended()) step();
      retitle();
    }
    QueryPerformanceCounter(&now);
    if (paused_) {
      due = double(now.QuadPart);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      continue;
    }
    if (double(now.QuadPart) >= due) {
      step();
      due += ticksPerFrame;
      // Behind by more than a few frames (a debugger, a slow draw): the frames keep
      // their rate from now on rather than racing to catch up.
      if (double(now.QuadPart) - due > 4 * ticksPerFrame) due = double(now.QuadPart);
      continue;
    }
    // Until the frame is due, or input comes.
    const double ms = (due - double(now.QuadPart)) * 1000.0 / double(frequency.QuadPart);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(ms) + 1, QS_ALLINPUT);
  }
  // Closing the panel disconnects and kills the gauges, as the simulator does.
  stop();
  setFinisher(nullptr);
  DestroyWindow(window_);
  std::printf("live: closed after %d frames\n", frame_);
  if (!options_.recordPath.empty()) {
    if (!writeRecording(frame_, &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return code == ExitOk ? ExitBadInput : code;
    }
    std::printf("live: recorded to %s\n", hostPath(options_.recordPath).c_str());
  }
  return code;
}

}  // namespace

int runLive(const std::string& panelPath, const std::string& scenarioPath,
            const LiveOptions& options) {
  std::string text, error;
  PanelConfig config;
  Scenario scenario;
  if (!readFile(panelPath, &text, &error) ||
      !parsePanelConfig(text, hostPath(panelPath), &config, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  const bool scripted = !scenarioPath.empty();
  if (scripted) {
    if (!readScenario(scenarioPath, &scenario, &error, &text)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return ExitBadInput;
    }
  } else {
    // No scenario: every variable at its default, for as long as the window is open.
    scenario.frames = INT_MAX;
    scenario.name = panelPath.substr(panelPath.find_last_of("\\/") + 1);
  }
  LiveWindow live(config, std::move(scenario), scripted ? text : "", scripted, options);
  return live.run();
}

}  // namespace bench
