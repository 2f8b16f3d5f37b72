// The page of a run: its style, its body and the script that plays it. The script
// reads the run from the RUN object the report writes before it.
#pragma once

namespace bench {

inline constexpr const char* ViewerStyle = R"css(
body{font-family:system-ui,sans-serif;margin:24px auto;max-width:1000px;padding:0 16px;color:#212529}
h1{font-size:22px;margin:8px 0}h2{font-size:17px;margin:24px 0 8px}
a{color:#1864ab}.back{margin:0}.intent{color:#495057;max-width:760px}
.meta{color:#868e96;font-size:13px}.stopped{color:#c92a2a;font-weight:bold}
.pictures{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
figure{margin:0;max-width:100%;overflow-x:auto}figcaption{font-size:12px;color:#868e96;margin-top:4px}
.pictures img{display:block;background:#26282c;image-rendering:pixelated}
.transport{display:flex;gap:12px;align-items:center;margin:12px 0 4px}
.transport input[type=range]{flex:1}#play{min-width:72px}
.keys{font-size:12px;color:#868e96;margin:0}
summary h2{display:inline-block;margin:24px 0 8px}
#plot svg{display:block;cursor:crosshair}
table{border-collapse:collapse;width:100%}
td,th{padding:3px 8px;border-bottom:1px solid #f1f3f5;text-align:left;font-size:13px}
#events tbody tr{cursor:pointer}#events tbody tr:hover{background:#f8f9fa}
#events tr.now{background:#fff3bf}
.k-light{color:#c92a2a}.k-voice{color:#1864ab}.k-mouse{color:#6741d9}
.k-sound{color:#495057}.k-mix{color:#e8590c}.k-key{color:#2b8a3e}
table.index td{vertical-align:top;border:none;padding:12px 8px}
table.index h2{margin:0 0 4px}td.thumb img{width:220px;background:#26282c}
)css";

inline constexpr const char* ViewerBody = R"html(
<section class='viewer'>
<figure><img id='panel' alt='the panel'><figcaption>the panel, as placed</figcaption></figure>
<div class='transport'><button id='play'>Play</button>
<label><input type='checkbox' id='loop'> loop</label>
<input type='range' id='pos' min='0' value='0' aria-label='frame'><span id='where'></span>
<label>zoom <select id='zoom'><option value='1'>1×</option><option value='2'>2×</option>
<option value='3'>3×</option><option value='4'>4×</option></select></label></div>
<p class='keys'>Space: play or pause · ← →: one frame (with Shift: one second) ·
PageUp PageDown or p n: the event before or after · Home End · a click on the plot or
on an event goes there</p>
<audio id='audio' preload='auto'></audio>
</section>
<h2>Inputs and events</h2>
<div id='plot'></div>
<p id='held' class='meta'></p>
<h2>Events</h2>
<p id='eventsNote' class='meta'></p>
<table id='events'><thead><tr><th>time</th><th>frames</th><th>what</th></tr></thead>
<tbody></tbody></table>
<details id='facesBox' open><summary><h2>Each gauge at its own size</h2></summary>
<div id='faces' class='pictures'></div></details>
)html";

inline constexpr const char* ViewerScript = R"js(
(function () {
  const R = RUN, rate = R.rate, frames = Math.max(1, R.frames);
  const $ = (id) => document.getElementById(id);
  const panel = $('panel'), pos = $('pos'), where = $('where'), play = $('play');
  const loop = $('loop'), audio = $('audio');
  pos.max = frames - 1;
  const pad = (n) => String(n).padStart(6, '0');
  const time = (f) => (f / rate).toFixed(2) + ' s';
  // The picture in force at a frame: of the changes [from, file], the last one that
  // begins at or before it; its file is named after the frame it was first drawn at.
  function pictureAt(list, f) {
    let lo = 0, hi = list.length - 1, best = 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      if (list[mid][0] <= f) { best = mid; lo = mid + 1; } else hi = mid - 1;
    }
    return list[best][1];
  }

  // Each gauge at its own size, beside the panel.
  const faces = R.faces.map((g) => {
    const figure = document.createElement('figure');
    const img = document.createElement('img');
    img.alt = g.gauge;
    const caption = document.createElement('figcaption');
    caption.textContent = g.gauge + ', its own size (' + g.width + ' × ' + g.height + ')';
    figure.append(img, caption);
    $('faces').append(figure);
    return img;
  });
  if (!R.faces.length) $('facesBox').hidden = true;
  if (!R.pictures.length) panel.closest('figure').hidden = true;
  else if (R.picturesEnd >= 0)
    panel.nextElementSibling.textContent += ' (pictures end at frame ' + R.picturesEnd +
      ': the page keeps ' + R.pictures.length + ' changes of picture)';
  let zoom = 1;
  function applyZoom() {
    panel.style.width = R.panel.width * zoom + 'px';
    faces.forEach((img, i) => { img.style.width = R.faces[i].width * zoom + 'px'; });
  }
  $('zoom').onchange = () => { zoom = +$('zoom').value; applyZoom(); };
  applyZoom();

  // The plot: a row for each subject that was on at some time, one for each input
  // that changes, time ticks, a legend and the cursor.
  const svgNS = 'http://www.w3.org/2000/svg';
  const W = 960, left = 200, right = 12, plotW = W - left - right;
  const xOf = (f) => left + (frames > 1 ? f * plotW / (frames - 1) : 0);
  const frameAt = (x) => Math.round((x - left) * (frames - 1) / plotW);
  const lightColour = { 'PULL UP': '#e03131', 'BELOW G/S': '#f08c00', 'ELEV OUT OF TRIM': '#f08c00' };
  const kindColour = { light: '#e8590c', voice: '#1c7ed6', mouse: '#7048e8', sound: '#868e96',
                       mix: '#e8590c', key: '#2f9e44' };
  const colourOf = (b) => b.kind === 'light' ? (lightColour[b.subject] || '#adb5bd') : kindColour[b.kind];
  const order = ['light', 'voice', 'mouse', 'sound'];
  const bands = R.bands.slice().sort((a, b) => order.indexOf(a.kind) - order.indexOf(b.kind));
  const moments = ['key', 'mix'].map((k) => ({ kind: k, at: R.listed.filter((l) => l[2] === k) }))
                                .filter((m) => m.at.length);
  const changing = [], held = [];
  R.series.forEach((s) => {
    const finite = s.values.filter((v) => v !== null);
    const lo = Math.min(...finite), hi = Math.max(...finite);
    (finite.length && hi > lo ? changing : held).push(s);
  });
  const bandH = 16, seriesH = 58, top = 4;
  let height = top + (bands.length + moments.length) * bandH + changing.length * seriesH + 44;
  const svg = document.createElementNS(svgNS, 'svg');
  svg.setAttribute('width', W);
  svg.setAttribute('height', height);
  svg.setAttribute('font-size', '11');
  const el = (name, attrs, text, parent) => {
    const e = document.createElementNS(svgNS, name);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    (parent || svg).append(e);
    return e;
  };
  // The time grid lies under everything else.
  const grid = el('g', {});
  let y = top;
  bands.forEach((b) => {
    el('text', { x: 4, y: y + 11 }, (b.kind === 'voice' ? '\u201C' + b.subject + '\u201D' : b.subject));
    b.spans.forEach((s) => el('rect', { x: xOf(s[0]), y: y + 3, height: bandH - 6,
      width: Math.max(1, xOf(s[1]) - xOf(s[0])), fill: colourOf(b) }));
    y += bandH;
  });
  moments.forEach((m) => {
    el('text', { x: 4, y: y + 11 }, m.kind === 'key' ? 'key events' : 'the mix clipped');
    m.at.forEach((l) => el('rect', { x: xOf(l[0]) - 1, y: y + 3, height: bandH - 6,
      width: Math.max(2, xOf(l[1]) - xOf(l[0])), fill: kindColour[m.kind] }));
    y += bandH;
  });
  const number = (v) => Math.abs(v) >= 1000 || Number.isInteger(v) ? String(Math.round(v))
                                                                     : v.toPrecision(3);
  changing.forEach((s) => {
    const finite = s.values.filter((v) => v !== null);
    const lo = Math.min(...finite), hi = Math.max(...finite), h = seriesH - 14;
    el('text', { x: 4, y: y + h / 2 + 4 }, s.name + (s.unit ? ' (' + s.unit + ')' : ''));
    el('text', { x: left - 4, y: y + 9, 'text-anchor': 'end', fill: '#868e96' }, number(hi));
    el('text', { x: left - 4, y: y + h, 'text-anchor': 'end', fill: '#868e96' }, number(lo));
    el('rect', { x: left, y: y, width: plotW, height: h, fill: 'none', stroke: '#e9ecef' });
    const points = [];
    s.values.forEach((v, i) => {
      if (v !== null) points.push(xOf(i * R.stride) + ',' + (y + h - (v - lo) * h / (hi - lo)));
    });
    el('polyline', { points: points.join(' '), fill: 'none', stroke: '#343a40' });
    y += seriesH;
  });
  // Time ticks at a round step, about ten of them.
  const total = (frames - 1) / rate;
  const step = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600, 7200]
                 .find((s) => total / s <= 12) || 7200;
  const label = (t) => t >= 60 ? Math.floor(t / 60) + ':' + String(Math.round(t % 60)).padStart(2, '0')
                               : (Math.round(t * 10) / 10) + ' s';
  for (let t = 0; t <= total + 1e-9; t += step) {
    const x = xOf(t * rate);
    el('line', { x1: x, x2: x, y1: top, y2: y, stroke: '#e9ecef' }, undefined, grid);
    el('text', { x: x, y: y + 14, 'text-anchor': 'middle', fill: '#495057' }, label(t));
  }
  // The legend.
  let lx = left;
  const legend = [];
  bands.forEach((b) => { if (!legend.some((l) => l[0] === colourOf(b))) legend.push([colourOf(b),
    b.kind === 'light' ? (b.subject.endsWith(' pressed') ? 'pressed' : b.subject + ' lit') :
    b.kind === 'voice' ? 'voice speaking' : b.kind === 'mouse' ? 'press held' : 'sound withheld']); });
  moments.forEach((m) => legend.push([kindColour[m.kind], m.kind === 'key' ? 'key event' : 'mix clipped']));
  if (changing.length) legend.push(['#343a40', 'input']);
  legend.push(['#c92a2a', 'now']);
  legend.forEach((l) => {
    el('rect', { x: lx, y: y + 24, width: 10, height: 10, fill: l[0] });
    el('text', { x: lx + 14, y: y + 33 }, l[1]);
    lx += 24 + 6.5 * l[1].length;
  });
  const cursorLine = el('line', { y1: top, y2: y, stroke: '#c92a2a', 'stroke-width': 1.5 });
  svg.onclick = (e) => {
    const box = svg.getBoundingClientRect();
    if (e.clientX - box.left >= left) { stop(); seek(frameAt(e.clientX - box.left)); }
  };
  $('plot').append(svg);
  if (held.length)
    $('held').textContent = 'Held the whole run: ' + held.map((s) =>
      s.name + ' ' + number(s.values.find((v) => v !== null) ?? 0) + (s.unit ? ' ' + s.unit : '')).join(', ') + '.';

  // The list of events; a click goes to its frame.
  const body = $('events').tBodies[0];
  const rows = R.listed.map((l) => {
    const tr = document.createElement('tr');
    tr.dataset.frame = l[0];
    const span = l[1] > l[0] + 1 ? l[0] + '\u2013' + (l[1] - 1) : String(l[0]);
    [time(l[0]), span, l[3]].forEach((text, i) => {
      const td = document.createElement('td');
      td.textContent = text;
      if (i === 2) td.className = 'k-' + l[2];
      tr.append(td);
    });
    tr.onclick = () => { stop(); seek(l[0]); };
    body.append(tr);
    return tr;
  });
  if (R.eventCount > R.listed.length)
    $('eventsNote').textContent = R.eventCount + ' events in all, listed here as ' + R.listed.length +
      ' entries; events.csv has every one.';

  // The transport: the audio's clock drives the frame shown; without audio, a clock
  // of the page's own.
  let frame = -1, playing = false, startedAt = 0, startFrame = 0;
  function show(f) {
    f = Math.max(0, Math.min(frames - 1, Math.floor(f)));
    if (f === frame) return;
    frame = f;
    pos.value = f;
    if (R.pictures.length) {
      const src = 'frames/' + pad(pictureAt(R.pictures, f)) + '.png';
      if (panel.getAttribute('src') !== src) panel.src = src;
    }
    faces.forEach((img, i) => {
      const list = R.faces[i].pictures;
      if (!list.length) return;
      const src = 'frames/g' + i + '_' + pad(pictureAt(list, f)) + '.png';
      if (img.getAttribute('src') !== src) img.src = src;
    });
    where.textContent = 'frame ' + f + ' of ' + (frames - 1) + ' \u00B7 ' + time(f);
    cursorLine.setAttribute('x1', xOf(f));
    cursorLine.setAttribute('x2', xOf(f));
    rows.forEach((tr, i) => {
      const l = R.listed[i];
      tr.classList.toggle('now', l[1] > l[0] ? f >= l[0] && f < l[1] : f === l[0]);
    });
    document.body.dataset.frame = f;
  }
  const clock = () => R.audio ? Math.floor(audio.currentTime * rate + 1e-6)
                              : startFrame + Math.floor((performance.now() - startedAt) / 1000 * rate);
  function tick() {
    if (!playing) return;
    const f = clock();
    if (!R.audio && f >= frames - 1) {
      if (loop.checked) { startFrame = 0; startedAt = performance.now(); }
      else { stop(); show(frames - 1); return; }
    }
    show(f);
    requestAnimationFrame(tick);
  }
  function seek(f) {
    show(f);
    if (R.audio) audio.currentTime = frame / rate;
    startFrame = frame;
    startedAt = performance.now();
  }
  function start() {
    if (frame >= frames - 1) seek(0);
    playing = true;
    play.textContent = 'Pause';
    if (R.audio) audio.play().catch(() => stop());
    else { startFrame = frame; startedAt = performance.now(); }
    requestAnimationFrame(tick);
  }
  function stop() {
    playing = false;
    play.textContent = 'Play';
    if (R.audio) audio.pause();
  }
  play.onclick = () => (playing ? stop() : start());
  pos.oninput = () => seek(+pos.value);
  if (R.audio) {
    audio.src = R.audio;
    audio.onended = () => {
      if (loop.checked) { audio.currentTime = 0; audio.play(); }
      else { stop(); show(frames - 1); }
    };
  }
  const starts = [...new Set(R.listed.map((l) => l[0]))].sort((a, b) => a - b);
  function toEvent(direction) {
    const next = direction > 0 ? starts.find((s) => s > frame)
                               : starts.filter((s) => s < frame).pop();
    if (next !== undefined) seek(next);
  }
  document.addEventListener('keydown', (e) => {
    if (e.target.tagName === 'SELECT' || e.ctrlKey || e.metaKey || e.altKey) return;
    const step = e.shiftKey ? rate : 1;
    const keys = {
      ' ': () => (playing ? stop() : start()),
      ArrowRight: () => { stop(); seek(frame + step); },
      ArrowLeft: () => { stop(); seek(frame - step); },
      PageDown: () => { stop(); toEvent(1); }, n: () => { stop(); toEvent(1); },
      PageUp: () => { stop(); toEvent(-1); }, p: () => { stop(); toEvent(-1); },
      Home: () => { stop(); seek(0); }, End: () => { stop(); seek(frames - 1); },
    };
    if (keys[e.key]) { e.preventDefault(); keys[e.key](); }
  });
  // What a test may drive: the page's own controls, as a user would.
  window.viewer = { seek, start, stop, frame: () => frame, playing: () => playing };
  show(0);
})();
)js";

}  // namespace bench
