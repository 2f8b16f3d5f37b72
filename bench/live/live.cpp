#include "live/live.h"

#include <windows.h>

#include <climits>
#include <cmath>
#include <cstdio>

#include "core/flight.h"
#include "core/text.h"
#include "engine/containment.h"
#include "front/inputs.h"
#include "live/app.h"
#include "testhost/module.h"

namespace bench {
namespace live {
namespace {

// Wine's ntdll says which Wine it is; Windows' has no such export.
bool underWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

using testhost::hostPath;

// The shortcuts, in either window; true when the key is one of them.
bool LiveApp::key(WPARAM k) {
  switch (k) {
    case VK_SPACE:
      paused_ = !paused_;
      stepped_ = false;
      retitle();
      flight_.refresh();
      return true;
    case VK_OEM_PERIOD:
    case VK_RIGHT:
      paused_ = true;
      stepOnce_ = true;
      return true;
    case 'R': restart_ = true; return true;
    case 'P': toggleSound(); return true;
    case 'T': takeOverNow(); return true;
    case VK_UP:
    case VK_DOWN: {
      if (!reads(VerticalSpeedToken)) return true;
      const Variable vs = variableOf(VerticalSpeedToken);
      const double now = vs.toPilot(session.shownValue(VerticalSpeedToken));
      byHand(VerticalSpeedToken, vs.toSim(std::clamp(climbStep(now, k == VK_UP), vs.low, vs.high)));
      return true;
    }
    case 'G': {
      if (!reads(GearToken)) return true;
      const Variable gear = variableOf(GearToken);
      const size_t at = gear.positionOf(session.shownValue(GearToken));
      byHand(GearToken, gear.positions[at == 0 ? 1 : 0].value);
      return true;
    }
    case VK_F6:
    case VK_F7: {
      // Flaps a notch up (F6) or down (F7), as the simulator's keys have them.
      if (!reads(FlapsToken)) return true;
      const Variable flaps = variableOf(FlapsToken);
      const size_t at = flaps.positionOf(session.shownValue(FlapsToken));
      const size_t to =
          k == VK_F7 ? std::min(at + 1, flaps.positions.size() - 1) : (at == 0 ? 0 : at - 1);
      byHand(FlapsToken, flaps.positions[to].value);
      return true;
    }
  }
  return false;
}

void LiveApp::press(bool down, int x, int y) {
  const bool wasByHand = session.byHand();
  session.press(down, x, y);
  if (!wasByHand && session.byHand()) tellTakenOver();
}

void LiveApp::tell(const std::string& news) {
  news_ = news;
  if (session.frame() > 0)
    std::printf("frame %d: %s\n", session.frame() - 1, news.c_str());
  else
    std::printf("live: %s\n", news.c_str());
  std::fflush(stdout);
  flight_.refresh();
}

void LiveApp::toggleSound() {
  const bool wasByHand = session.byHand();
  session.toggleSound();
  if (!wasByHand && session.byHand()) tellTakenOver();
  flight_.refresh();
}

void LiveApp::tellTakenOver() {
  std::printf("frame %d: taken over by hand\n", session.frame());
  std::fflush(stdout);
  retitle();
}

void LiveApp::takeOverNow() {
  if (!session.takeOver()) return;
  tellTakenOver();
  flight_.refresh();
}

// A control moved: from the next frame on the variable holds the value.
void LiveApp::byHand(uint32_t token, double value) {
  if (!std::isfinite(value)) return;
  // A scenario that has ended can be flown on by hand too.
  takeOverNow();
  if (session.setByHand(token, value, read)) {
    const Variable c = variableOf(token);
    std::printf("frame %d: by hand: %s %s (%.6g)\n", session.frame(), c.label.c_str(),
                c.reading(value).c_str(), value);
    std::fflush(stdout);
  }
  flight_.refresh();
}

bool LiveApp::writeRecording(int frames, std::string* error) const {
  if (writeWholeFile(options_.recordPath, session.recording(frames))) return true;
  *error = hostPath(options_.recordPath) + ": cannot be written";
  return false;
}

bool LiveApp::start(std::string* error) {
  // A fresh engine loads the modules again: a restart begins from the state `run`
  // begins from, not from what the last flight left in the modules.
  engine.reset();
  engine = std::make_unique<Engine>(true);
  if (!engine->loadPanel(config_, options_.gaugesDir, error, !options_.strict)) return false;
  for (const std::string& w : engine->warnings())
    std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
  engine->open();
  session.restart();
  // Said once a session: without a device the voices are only the lines told.
  if (engine->soundDevice() == SoundDevice::Missing && !toldNoDevice_) {
    toldNoDevice_ = true;
    tell("no sound device: voices shown as text");
  }
  return true;
}

void LiveApp::stop() {
  if (!engine) return;
  engine->close();
  engine->takeEvents();
}

void LiveApp::step() {
  engine->runFrame(session.flight(), session.frame());
  const std::vector<Event> events = engine->takeEvents();
  for (const Event& e : events)
    if (e.kind == EventKind::Voice) news_ = e.detail;
  for (const std::string& line : teller_.tell(events, session.frame()))
    std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  const bool newlyRead = engine->panel().tokensAsked() != read;
  if (newlyRead) read = engine->panel().tokensAsked();
  // By hand, the heights follow the vertical speed into the next frame; a control moved
  // before it runs sets its own value over that.
  session.frameRan(read);
  retitle();
  panel_.redraw();
  if (flight_.handle() && newlyRead) flight_.buildRows();
  flight_.refresh();
}

void LiveApp::retitle() {
  tellState();
  std::string title =
      "bench live: " + session.name() + ", frame " + std::to_string(session.frame() - 1);
  if (session.ended())
    title += " (end)";
  else if (paused_)
    title += " (paused)";
  if (session.byHand() && session.scripted()) title += " (by hand)";
  panel_.setTitle(title);
}

LiveState LiveApp::state() const {
  if (session.ended()) return LiveState::Ended;
  if (!paused_) return LiveState::Running;
  return stepped_ ? LiveState::Stepped : LiveState::Paused;
}

std::string LiveApp::status() const {
  return "Frame " + std::to_string(session.frame() - 1) + ": " + stateWords(session, state());
}

// The console says what the status line says whenever that changes, for a display
// without window titles and for the log.
void LiveApp::tellState() {
  const std::string words = stateWords(session, state());
  if (words == toldState_) return;
  toldState_ = words;
  std::printf("frame %d: %s\n", session.frame() - 1, words.c_str());
  std::fflush(stdout);
}

int LiveApp::run() {
  std::string error;
  // The recording is refused at once where it cannot be written, not after the session:
  // what it holds so far is written now, and again on closing.
  if (!options_.recordPath.empty() && !writeRecording(1, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  if (!start(&error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    return ExitBadInput;
  }
  setFinisher([this](const std::string& why) {
    std::printf("live: stopped after %d frames: %s\n", session.frame(), why.c_str());
    // The frame that was stopped is part of the case to replay.
    std::string error;
    if (!options_.recordPath.empty() && writeRecording(session.frame() + 1, &error))
      std::printf("live: recorded to %s\n", hostPath(options_.recordPath).c_str());
    std::fflush(stdout);
  });
  if (!panel_.create(engine->panelWidth(), engine->panelHeight())) {
    const DWORD why = GetLastError();
    char display[256] = {}, wayland[256] = {};
    GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    GetEnvironmentVariableA("WAYLAND_DISPLAY", wayland, sizeof wayland);
    // Under Wine the X display comes from the environment; without one nothing can
    // show a window, whatever runs in the prefix.
    if (underWine() && !display[0] && !wayland[0])
      std::fprintf(stderr,
                   "bench: no display to show the live window on (DISPLAY is not set): run "
                   "bench live from a desktop session, or give it a display of its own "
                   "(xvfb-run -a ./bench.sh live ...)\n");
    else
      // A wineserver's desktop process draws on the display of the program that started
      // it: one started by a headless run in the same prefix has none.
      std::fprintf(stderr,
                   "bench: the live window cannot be made (error %lu); under Wine, a desktop "
                   "started without a display (by a headless run in the same prefix) refuses "
                   "windows: end that prefix's wineserver (wineserver -k) and try again\n",
                   why);
    stop();
    setFinisher(nullptr);
    return ExitBenchFault;
  }

  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  const double ticksPerFrame = double(frequency.QuadPart) / session.flight().rate;
  QueryPerformanceCounter(&now);
  double due = double(now.QuadPart);
  // Frame 0 is run before anything is shown, as in `run`; it says which variables the
  // gauges read, and so which controls the flight window has.
  if (options_.startPaused) paused_ = true;
  step();
  due += ticksPerFrame;
  flight_.create(panel_.handle());
  SetForegroundWindow(panel_.handle());
  SetFocus(panel_.handle());
  int code = ExitOk;
  while (!quit_) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The shortcuts work in the flight window too, except where a value is typed.
      char cls[16] = {};
      const HWND flight = flight_.handle();
      if (msg.message == WM_KEYDOWN && flight &&
          (msg.hwnd == flight || IsChild(flight, msg.hwnd)) &&
          !(GetClassNameA(msg.hwnd, cls, sizeof cls) && lstrcmpiA(cls, "Edit") == 0) &&
          key(msg.wParam))
        continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (quit_) break;
    if (stopRequested()) {
      std::fprintf(stderr, "bench: stopped by Ctrl-C at frame %d\n", session.frame());
      code = ExitInterrupted;
      break;
    }
    if (restart_) {
      restart_ = false;
      // A flight that had ended plays again; one paused stays paused.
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
      if (!session.ended()) {
        stepped_ = true;
        step();
      }
      retitle();
    }
    QueryPerformanceCounter(&now);
    if (paused_ || session.ended()) {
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
  for (const std::string& line : teller_.finish()) std::printf("%s\n", line.c_str());
  setFinisher(nullptr);
  flight_.destroy();
  panel_.destroy();
  std::printf("live: closed after %d frames\n", session.frame());
  if (!options_.recordPath.empty()) {
    if (!writeRecording(session.frame(), &error)) {
      std::fprintf(stderr, "bench: %s\n", error.c_str());
      return code == ExitOk ? ExitBadInput : code;
    }
    std::printf("live: recorded to %s\n", hostPath(options_.recordPath).c_str());
  }
  return code;
}

}  // namespace live

int runLive(const std::string& panelPath, const std::string& scenarioPath,
            const LiveOptions& options) {
  std::string text, error;
  PanelConfig config;
  Scenario scenario;
  if (!readPanel(panelPath, &config, &error)) {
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
  live::LiveApp live(config, std::move(scenario), scripted ? text : "", scripted, options);
  return live.run();
}

}  // namespace bench
