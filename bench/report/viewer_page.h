// The page of a run: its style, its body and the script that plays it. The script
// reads the run from the RUN object the report writes before it.
#pragma once

namespace bench {

// The script leans on these rules, so change them together. An event's cell gets the class 'k-'
// plus its kind, which picks its colour here, and show() toggles `now` on rows to highlight those
// in force. The viewer's sticky position is a default: applyZoom() sets an inline 'static' when
// the viewer is taller than 60% of the window (over 480px in an 800px one), and clears it to fall
// back to this sheet. The sticky table head covers the top of the scrolling list, which is why
// keepInView() subtracts its height. The text must not contain the sequence that closes the raw
// string.
inline constexpr const char* ViewerStyle = R"css(
body{font-family:system-ui,sans-serif;margin:24px auto;max-width:1280px;padding:0 16px;color:#212529}
h1{font-size:22px;margin:8px 0}h2{font-size:17px;margin:24px 0 8px}
a{color:#1864ab}.back{margin:0}.intent{color:#495057;max-width:760px}
.meta{color:#868e96;font-size:13px}.stopped{color:#c92a2a;font-weight:bold}
.pictures{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}
figure{margin:0;max-width:100%}figcaption{font-size:12px;color:#868e96;margin-top:4px}
.pictures img{display:block;max-width:100%;height:auto;background:#26282c;image-rendering:pixelated}
.viewer{position:sticky;top:0;z-index:1;background:#fff;display:flex;flex-wrap:wrap;
gap:8px 24px;align-items:flex-start;padding:8px 0;border-bottom:1px solid #dee2e6}
.stage{flex:0 1 auto;min-width:0;max-width:100%}
#panel{display:block;background:#26282c;image-rendering:pixelated}
.eventsBox{flex:1 1 300px;min-width:260px}.eventsBox h2{margin:0 0 4px}
#eventsScroll{overflow-y:auto;max-height:240px}
#events thead th{position:sticky;top:0;background:#fff}
@media (max-height:600px){.viewer{position:static}}
.transport{display:flex;flex-wrap:wrap;gap:8px 12px;align-items:center;margin:8px 0 4px}
.transport input[type=range]{flex:1;min-width:120px}#play{min-width:72px}
.keys{font-size:12px;color:#868e96;margin:0;max-width:640px}
summary h2{display:inline-block;margin:24px 0 8px}
#plot svg{display:block;cursor:crosshair}
table{border-collapse:collapse;width:100%}
td,th{padding:3px 8px;border-bottom:1px solid #f1f3f5;text-align:left;font-size:13px}
#events tbody tr{cursor:pointer}#events tbody tr:hover{background:#f8f9fa}
#events tr.now{background:#fff3bf}#events td:nth-child(-n+2){white-space:nowrap}
.k-light{color:#c92a2a}.k-voice{color:#1864ab}.k-mouse{color:#6741d9}
.k-sound{color:#495057}.k-mix{color:#e8590c}.k-key{color:#2b8a3e}
.k-expect{color:#c92a2a;font-weight:bold}.held{color:#2b8a3e}
.failed{color:#c92a2a;margin:8px 0}.failed p{margin:0;font-weight:bold}.failed ul{margin:4px 0}
table.index td{vertical-align:top;border:none;padding:12px 8px}
table.index h2{margin:0 0 4px}td.thumb img{width:220px;background:#26282c}
)css";

// The ids are a contract with the script, which looks them up without checking for null: a missing
// one throws and can leave the page dead. It also needs #panel inside a figure, which it hides
// when the run has no pictures, and #events with its thead and an empty tbody, which it measures
// and fills. The slider has no max and the audio no source until the script sets them from RUN. A
// zoom option's value is read as a number, so '2' draws a gauge 100 wide at 200px, while the panel
// may be shown smaller to fit the window.
inline constexpr const char* ViewerBody = R"html(
<section class='viewer' id='viewer'>
<div class='stage' id='stage'>
<figure><img id='panel' alt='the panel'><figcaption id='panelCaption'>the panel, as placed</figcaption></figure>
<div class='transport'><button id='play'>Play</button>
<label><input type='checkbox' id='loop'> loop</label>
<input type='range' id='pos' min='0' value='0' aria-label='frame'><span id='where'></span>
<label>zoom <select id='zoom'><option value='1'>1×</option><option value='2'>2×</option>
<option value='3'>3×</option><option value='4'>4×</option></select></label></div>
<p class='keys'>Space: play or pause · ← →: one frame (with Shift: one second) ·
PageUp PageDown or p n: the event before or after · Home End · a click on the plot or
on an event goes there</p>
</div>
<div class='eventsBox' id='eventsBox'>
<h2>Events</h2>
<p id='eventsNote' class='meta'></p>
<div id='eventsScroll'><table id='events'><thead><tr><th>time</th><th>frames</th><th>what</th></tr></thead>
<tbody></tbody></table></div>
</div>
<audio id='audio' preload='auto'></audio>
</section>
<h2>Inputs and events</h2>
<div id='plot'></div>
<p id='held' class='meta'></p>
<details id='facesBox' open><summary><h2>Each gauge at its own size</h2></summary>
<div id='faces' class='pictures'></div></details>
)html";

// RUN must be defined and the body parsed first, since elements are looked up at once. show()
// clamps the frame, returns early if it is already shown, then updates pictures, cursor, readouts
// and list; drawPlot() sets `frame` to -1 to get past that return, and must be called after the
// `let` that declares it. seek() also resets the clock, so playing goes on from there. pictureAt()
// needs an ascending, non-empty list: with [0,0],[5,5],[9,0], frame 7 gives file 5 and frame 9
// file 0 again. The 1e-6 in clock() keeps rounding from flooring to the frame before.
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
  // The panel at the zoom asked for, or as large as the window shows whole: the panel
  // and the transport stay in view while the plot and the events below them scroll.
  let zoom = 1;
  const viewer = $('viewer'), caption = $('panelCaption');
  function applyZoom() {
    const roomW = Math.max(80, viewer.clientWidth);
    const roomH = Math.max(80, window.innerHeight * 0.45);
    const shown = Math.min(zoom, roomW / R.panel.width, roomH / R.panel.height);
    // Its height too, so that the layout holds before the picture has loaded.
    panel.style.width = Math.floor(R.panel.width * shown) + 'px';
    panel.style.height = Math.floor(R.panel.height * shown) + 'px';
    $('stage').style.width = Math.max(380, Math.floor(R.panel.width * shown)) + 'px';
    caption.textContent = 'the panel, as placed' + (shown < zoom - 1e-9 ?
      ' \u00B7 shown at ' + shown.toFixed(1) + '\u00D7, as large as the window shows it whole' : '');
    if (R.picturesEnd >= 0)
      caption.textContent += ' (pictures end at frame ' + R.picturesEnd +
        ': the page keeps ' + R.pictures.length + ' changes of picture)';
    faces.forEach((img, i) => { img.style.width = R.faces[i].width * zoom + 'px'; });
    // Beside the panel the events take its height; below it, a few rows.
    const box = $('eventsScroll'), beside = $('eventsBox').offsetTop < panel.offsetTop + 40;
    box.style.maxHeight = Math.max(120, beside ? $('stage').offsetHeight - 48
                                               : window.innerHeight * 0.22) + 'px';
    // Held in view only where it leaves room for the plot below it.
    const sticky = viewer.offsetHeight <= window.innerHeight * 0.6;
    viewer.style.position = sticky ? '' : 'static';
    // What is scrolled to lands below it, not under it.
    document.documentElement.style.scrollPaddingTop = sticky ? viewer.offsetHeight + 'px' : '';
  }
  $('zoom').onchange = () => { zoom = +$('zoom').value; applyZoom(); };

  // A value as the pilot reads it, in the pilot's unit ("2400 ft", "DOWN"), and as
  // the simulator has it ("RADIO_HEIGHT 731.5"); units the bench assumes say so.
  function reading(s, v) {
    if (v === null || v === undefined) return '\u2014';
    if (s.positions.length) {
      // A switch's position by name; a value between positions as the simulator has it.
      const at = s.positions.find((p) => p[1] === v);
      return at ? at[0] : String(+v.toPrecision(6));
    }
    const p = v / s.perUnit;
    let text = Math.abs(p) >= 1e9 ? p.toPrecision(6) : p.toFixed(s.decimals);
    if (/^-0(\.0*)?$/.test(text)) text = text.slice(1);
    return text + (s.unit ? ' ' + s.unit : '');
  }
  const simValue = (s, v) => s.simUnit || s.name !== s.label
    ? (v === null ? '\u2014' : String(+v.toPrecision(6))) : '';
  const simReading = (s, v) => simValue(s, v) && s.name + ' ' + simValue(s, v);
  const unitOf = (s) => (s.unit || (s.positions.length ? s.positions.map((p) => p[0]).join('/')
                                                       : "the simulator's value")) +
                        (s.assumed ? ', assumed' : '');
  const simUnitOf = (s) => s.simUnit ? 'the simulator\'s ' + s.name + ', ' + s.simUnit : s.name;

  // The plot: a row for each subject that was on at some time, one for each input
  // and needle that changes, time ticks, a legend and the cursor. Drawn to the page's
  // width, again when the window changes.
  const svgNS = 'http://www.w3.org/2000/svg';
  const left = 210, right = 12;
  let W = 960, plotW = W - left - right, svg = null, cursorLine = null, readouts = [];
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
  // The scenario's expectations: [from, to, frame, holds, words, the line as written].
  // A failed one is an entry of the events at the frame it failed, and a red mark on
  // the plot.
  const expected = R.expectations || [];
  const failed = expected.filter((x) => !x[3]);
  const listed = R.listed.concat(failed.map((x) => [x[2], x[2], 'expect', x[4]]))
                         .sort((a, b) => a[0] - b[0]);
  const heldColour = '#b2f2bb', failedColour = '#ffc9c9', markColour = '#c92a2a';
  const expectationRows = expected.length > 24 ? 1 : expected.length;
  const changing = [], held = [];
  R.series.forEach((s) => {
    const finite = s.values.filter((v) => v !== null);
    const lo = Math.min(...finite), hi = Math.max(...finite);
    (finite.length && hi > lo ? changing : held).push(s);
  });
  function drawPlot() {
    W = Math.max(480, Math.min(1200, $('plot').clientWidth || 960));
    plotW = W - left - right;
    const bandH = 16, seriesH = 58, top = 4;
    const height = top + (bands.length + moments.length + expectationRows) * bandH +
                   changing.length * seriesH + 44;
    if (svg) svg.remove();
    svg = document.createElementNS(svgNS, 'svg');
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
    // A row's name within the names' column; the whole of it on hover.
    const named = (text, at) => {
      const e = el('text', { x: 4, y: at }, text.length > 32 ? text.slice(0, 31) + '\u2026' : text);
      el('title', {}, text, e);
    };
    bands.forEach((b) => {
      named(b.kind === 'voice' ? '\u201C' + b.subject + '\u201D' : b.subject, y + 11);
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
    // Where each expectation looked, green where it held and pale red where it did not:
    // a row each, or one row for them all where they are many.
    const rowOf = [];
    expected.forEach((x, i) => {
      const row = y + (expectationRows === 1 ? 0 : i) * bandH;
      rowOf.push(row);
      if (expectationRows > 1 || i === 0)
        named(expectationRows > 1 ? x[5] : 'expectations', row + 11);
      const r = el('rect', { x: xOf(x[0]), y: row + 3, height: bandH - 6,
        width: Math.max(2, xOf(x[1] + 1) - xOf(x[0])), fill: x[3] ? heldColour : failedColour });
      el('title', {}, x[4], r);
    });
    y += expectationRows * bandH;
    // Each input in the pilot's unit, its value now beside its name.
    readouts = [];
    changing.forEach((s) => {
      // Drawn in the pilot's unit, so that up is more of what the pilot reads.
      const pilot = s.positions.length ? (v) => v : (v) => v / s.perUnit;
      const toSim = s.positions.length ? (v) => v : (v) => v * s.perUnit;
      const finite = s.values.filter((v) => v !== null).map(pilot);
      const lo = Math.min(...finite), hi = Math.max(...finite), h = seriesH - 14;
      // Its name and unit, on two lines where one would run into the plot.
      const whole = s.label + ' (' + unitOf(s) + ')', two = whole.length > 32;
      const name = el('text', { x: 4, y: y + h / 2 - (two ? 8 : 2), class: 'input' });
      el('tspan', {}, two ? s.label : whole, name);
      if (two) el('tspan', { x: 4, dy: 12 }, '(' + unitOf(s) + ')', name);
      el('title', {}, simUnitOf(s), name);
      readouts.push([s, el('text', { x: 4, y: y + h / 2 + (two ? 16 : 12), fill: '#868e96' })]);
      // Its range at the box's left edge, inside it.
      const axis = (v, at) => el('text', { x: left + 3, y: at, fill: '#868e96' }, reading(s, toSim(v)));
      axis(hi, y + 9);
      axis(lo, y + h);
      el('rect', { x: left, y: y, width: plotW, height: h, fill: 'none', stroke: '#e9ecef' });
      const points = [];
      s.values.forEach((v, i) => {
        if (v !== null) points.push(xOf(i * R.stride) + ',' + (y + h - (pilot(v) - lo) * h / (hi - lo)));
      });
      el('polyline', { points: points.join(' '), fill: 'none', stroke: '#343a40' });
      y += seriesH;
    });
    // Time ticks at a round step, about one every 80 pixels.
    const total = (frames - 1) / rate;
    const most = Math.max(3, Math.floor(plotW / 80));
    const step = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600, 7200]
                   .find((s) => total / s <= most) || 7200;
    const label = (t) => t >= 60 ? Math.floor(t / 60) + ':' + String(Math.round(t % 60)).padStart(2, '0')
                                 : (Math.round(t * 10) / 10) + ' s';
    for (let t = 0; t <= total + 1e-9; t += step) {
      const x = xOf(t * rate);
      el('line', { x1: x, x2: x, y1: top, y2: y, stroke: '#e9ecef' }, undefined, grid);
      el('text', { x: x, y: y + 14, 'text-anchor': 'middle', fill: '#495057' }, label(t));
    }
    // A failed expectation's mark: a red line through every row at the frame it failed,
    // and a triangle on its own row.
    expected.forEach((x, i) => {
      if (x[3]) return;
      const fx = xOf(x[2]);
      el('line', { x1: fx, x2: fx, y1: top, y2: y, stroke: markColour, 'stroke-width': 1.5,
                   'stroke-dasharray': '4 3', class: 'failedMark' });
      const t = el('path', { d: 'M' + (fx - 5) + ',' + (rowOf[i] + 1) + 'h10l-5,' + (bandH - 2) + 'z',
                             fill: markColour, class: 'failedMark' });
      el('title', {}, x[4], t);
    });
    // The legend, on as many lines as it takes.
    const legend = [];
    bands.forEach((b) => { if (!legend.some((l) => l[0] === colourOf(b))) legend.push([colourOf(b),
      b.kind === 'light' ? (b.subject.endsWith(' pressed') ? 'pressed' : b.subject + ' lit') :
      b.kind === 'voice' ? 'voice speaking' : b.kind === 'mouse' ? 'press held' : 'sound withheld']); });
    moments.forEach((m) => legend.push([kindColour[m.kind], m.kind === 'key' ? 'key event' : 'mix clipped']));
    if (expected.length > failed.length) legend.push([heldColour, 'expectation held']);
    if (failed.length) legend.push([markColour, 'expectation failed']);
    if (changing.length) legend.push(['#343a40', 'input']);
    legend.push(['#c92a2a', 'now']);
    let lx = left, ly = y + 24;
    legend.forEach((l) => {
      const w = 24 + 6.5 * l[1].length;
      if (lx + w > W && lx > left) { lx = left; ly += 16; }
      el('rect', { x: lx, y: ly, width: 10, height: 10, fill: l[0] });
      el('text', { x: lx + 14, y: ly + 9 }, l[1]);
      lx += w;
    });
    svg.setAttribute('height', ly + 16);
    cursorLine = el('line', { y1: top, y2: y, stroke: '#c92a2a', 'stroke-width': 1.5 });
    svg.onclick = (e) => {
      const box = svg.getBoundingClientRect();
      if (e.clientX - box.left >= left) { stop(); seek(frameAt(e.clientX - box.left)); }
    };
    $('plot').append(svg);
    if (frame >= 0) { const f = frame; frame = -1; show(f); }
  }
  if (held.length)
    $('held').textContent = 'Held the whole run: ' + held.map((s) => {
      const v = s.values.find((x) => x !== null) ?? 0, sim = simReading(s, v);
      const simUnit = s.simUnit && !s.positions.length ? ' ' + s.simUnit : '';
      return s.label + ' ' + reading(s, v) + (sim ? ' (' + sim + simUnit + ')' : '') +
        (s.heldMeans ? ': ' + s.heldMeans : '');
    }).join('; ') + '.';

  // The list of events; a click goes to its frame.
  const body = $('events').tBodies[0];
  const rows = listed.map((l) => {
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
  else if (!listed.length)
    $('eventsNote').textContent = 'Nothing lit, spoke or was pressed.';
  document.querySelectorAll('.failed a[data-frame]').forEach((a) => {
    a.onclick = (e) => { e.preventDefault(); stop(); seek(+a.dataset.frame); };
  });
  // The entry of the frame shown is kept in view in the list, which scrolls alone.
  function keepInView(tr) {
    const box = $('eventsScroll'), head = $('events').tHead.offsetHeight;
    const top = tr.offsetTop - head, bottom = tr.offsetTop + tr.offsetHeight;
    if (top < box.scrollTop) box.scrollTop = top;
    else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight;
  }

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
    if (cursorLine) {
      cursorLine.setAttribute('x1', xOf(f));
      cursorLine.setAttribute('x2', xOf(f));
    }
    readouts.forEach(([s, text]) => {
      const v = s.values[Math.min(s.values.length - 1, Math.floor(f / R.stride))];
      const sim = s.positions.length ? '' : simValue(s, v);
      text.textContent = reading(s, v) + (sim ? ' \u00B7 ' + sim : '');
    });
    let latest = null;
    rows.forEach((tr, i) => {
      const l = listed[i];
      const now = l[1] > l[0] ? f >= l[0] && f < l[1] : f === l[0];
      tr.classList.toggle('now', now);
      if (l[0] <= f && (now || !latest || !latest.classList.contains('now'))) latest = tr;
    });
    if (latest) keepInView(latest);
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
  const starts = [...new Set(listed.map((l) => l[0]))].sort((a, b) => a - b);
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
  applyZoom();
  drawPlot();
  show(0);
  let resizing = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizing);
    resizing = setTimeout(() => { applyZoom(); drawPlot(); }, 100);
  });
})();
)js";

}  // namespace bench
