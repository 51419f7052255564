// The studio page: one card per candidate of the shown generation, kept in
// step with the server's state by polling /api/state.
"use strict";

const colours = ["#ef8354", "#4ecdc4", "#ffe66d", "#a29bfe", "#ff6b6b", "#95e06c",
                 "#f7b2bd", "#70a1ff", "#e0c3fc", "#ffa94d", "#63e6be", "#dee2e6"];
let state = null;
let shown = null;        // the generation on screen
let newest = -1;         // the newest generation seen: a new one is shown when it comes
let selected = 0;        // the candidate the keys act on
let actionError = "";    // what the last click or key was refused for, until the next one works
const cards = new Map(); // "g/i" -> card elements

async function api(path, body) {
  const res = await fetch(path, body === undefined ? {} : {
    method: "POST", headers: {"Content-Type": "application/json"}, body: JSON.stringify(body)});
  const data = await res.json().catch(() => ({}));
  if (!res.ok) throw new Error(data.error || res.statusText);
  return data;
}

function showError(message) {
  const e = document.getElementById("error");
  e.textContent = message || "";
  e.hidden = !message;
}

function pianoRoll(candidate, bars) {
  const ns = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(ns, "svg");
  const length = Math.max(candidate.lengthMs, 1);
  svg.setAttribute("viewBox", "0 0 1000 128");
  svg.setAttribute("preserveAspectRatio", "none");
  for (let b = 1; b < bars; b++) {
    const line = document.createElementNS(ns, "line");
    const x = (b / bars) * 1000;
    line.setAttribute("x1", x); line.setAttribute("x2", x);
    line.setAttribute("y1", 0); line.setAttribute("y2", 128);
    line.setAttribute("stroke", "#44465a"); line.setAttribute("stroke-width", 1);
    svg.appendChild(line);
  }
  for (const [start, end, pitch, velocity, channel] of candidate.notes) {
    const r = document.createElementNS(ns, "rect");
    r.setAttribute("x", (start / length) * 1000);
    r.setAttribute("width", Math.max(((end - start) / length) * 1000, 2));
    r.setAttribute("y", 127 - pitch);
    r.setAttribute("height", 2);
    r.setAttribute("fill", colours[(channel - 1) % colours.length]);
    r.setAttribute("opacity", 0.5 + velocity / 254);
    svg.appendChild(r);
  }
  return svg;
}

function makeCard(g, c) {
  const el = document.createElement("section");
  el.className = "card";
  el.dataset.index = c.index;
  const parent = c.parent >= 0 ? `from #${c.parent} of generation ${g}` : (g === 0 ? "generated" : "");
  el.innerHTML = `<h2><span>Candidate ${c.index}</span><span class="parent">${parent}</span></h2>
    <div class="summary"></div><div class="roll"></div>
    <div class="controls"><button class="play" disabled>Play</button>
      <span class="rating">${[0, 1, 2, 3, 4, 5].map(r => `<button data-r="${r}">${r}</button>`).join("")}</span>
      <span class="prediction"></span>
      <button class="keep" title="Keep it: it goes into the next generation unchanged (key k)">Keep</button>
      <span class="state"></span></div>
    <div class="locks" title="Lock a part: its children inherit it unmutated"></div>
    <audio preload="metadata"></audio>
    <div class="downloads"><a href="/api/candidate/${g}/${c.index}/mid">MIDI</a>
      <a href="/api/candidate/${g}/${c.index}/wav" download>WAV</a>
      <a href="/api/candidate/${g}/${c.index}/sol">solution</a></div>`;
  el.querySelector(".play").addEventListener("click", () => { select(c.index); toggle(c.index); });
  for (const b of el.querySelectorAll(".rating button"))
    b.addEventListener("click", () => { select(c.index); rate(c.index, Number(b.dataset.r)); });
  el.querySelector(".keep").addEventListener("click", ev => { ev.stopPropagation(); select(c.index); keep(c.index); });
  el.addEventListener("click", () => select(c.index));
  const audio = el.querySelector("audio");
  audio.addEventListener("ended", () => { el.querySelector(".play").textContent = "Play"; });
  return el;
}

function updateCard(el, g, c, rateable) {
  const s = c.summary;
  el.querySelector(".summary").textContent =
    `${Math.round(s.bpm)} BPM · modules ${s.modules.join(", ") || "none"} · ${s.scaleName || "scale " + (s.scale || "?")}`;
  const audio = el.querySelector("audio");
  const play = el.querySelector(".play");
  el.querySelector(".state").textContent = c.state === "ready" ? "" : c.state === "failed" ? "failed: " + c.error : "rendering…";
  // a sound rendered again (another tempo) is fetched again
  if (c.state !== "ready" && audio.getAttribute("src")) { audio.removeAttribute("src"); play.disabled = true; }
  if (c.state === "ready" && !audio.getAttribute("src")) {
    audio.setAttribute("src", `/api/candidate/${g}/${c.index}/wav?t=${Math.round(c.lengthMs)}`);
    play.disabled = false;
    const roll = el.querySelector(".roll");
    roll.replaceChildren(pianoRoll(c, state.bars));
  }
  for (const b of el.querySelectorAll(".rating button")) {
    b.classList.toggle("on", c.rated && Number(b.dataset.r) === c.rating);
    b.disabled = !rateable;
  }
  // the taste model's guess, and a rating that is its guess, marked as such
  el.querySelector(".prediction").textContent = c.predicted ? "rating predicted"
    : c.prediction !== null && !c.rated ? `predicted ${c.prediction.toFixed(1)}` : "";
  el.classList.toggle("predicted", c.predicted);
  // unrated, rated 0 ("never breed from it") and rated above 0 look different
  el.dataset.rating = c.rated ? c.rating : "";
  const keepButton = el.querySelector(".keep");
  keepButton.classList.toggle("on", c.kept);
  keepButton.textContent = c.kept ? "Kept" : "Keep";
  keepButton.disabled = !rateable;
  el.classList.toggle("kept", c.kept);
  el.querySelector(".parent").textContent = c.keeper ? `kept from #${c.parent} of generation ${g}`
    : c.parent >= 0 ? `from #${c.parent} of generation ${g}` : (g === 0 ? "generated" : "");
  // a lock per playing module: "keep this bass line" in its children
  const locks = el.querySelector(".locks");
  const lockKey = JSON.stringify([s.modules, c.locked, rateable]);
  if (locks.dataset.key !== lockKey) {
    locks.dataset.key = lockKey;
    locks.replaceChildren(...s.modules.map(m => {
      const b = document.createElement("button");
      const on = c.locked.includes(m);
      const inst = state.instruments[m];
      // plain text, not a lock emoji: a browser without an emoji font
      // would show an empty box
      const name = inst ? inst.name : `module ${m}`;
      b.textContent = (on ? "✓ " : "") + name;
      b.title = on ? `${name} locked: its children inherit it unmutated (click to unlock)`
        : `lock the ${name}: its children inherit it unmutated`;
      b.setAttribute("aria-pressed", on ? "true" : "false");
      b.classList.toggle("on", on);
      b.disabled = !rateable;
      b.addEventListener("click", ev => { ev.stopPropagation(); lockPart(c.index, m, !on); });
      return b;
    }));
  }
  el.classList.toggle("unrated", !c.rated);
  el.classList.toggle("rejected", c.rated && c.rating === 0);
}

function render() {
  if (!state) return;
  const last = state.generations.length - 1;
  if (shown === null || shown > last || (last > newest && shown === newest)) { shown = last; selected = order()[0] ?? 0; }
  newest = last;
  const nav = document.getElementById("generations");
  // the buttons stay while no generation is added, so a click never misses
  if (nav.children.length !== state.generations.length) {
    nav.replaceChildren(...state.generations.map(g => {
      const b = document.createElement("button");
      b.textContent = `Generation ${g.index + 1}`;
      b.addEventListener("click", () => { shown = g.index; selected = 0; render(); });
      return b;
    }));
  }
  [...nav.children].forEach((b, i) => b.classList.toggle("current", i === shown));
  document.getElementById("gen-title").textContent = `· generation ${shown + 1}`;
  const gen = state.generations[shown];
  const main = document.getElementById("cards");
  const want = gen.candidates.map(c => `${shown}/${c.index}`);
  if (main.dataset.showing !== String(shown)) {
    main.replaceChildren(...gen.candidates.map(c => {
      const key = `${shown}/${c.index}`;
      if (!cards.has(key)) cards.set(key, makeCard(shown, c));
      return cards.get(key);
    }));
    main.dataset.showing = String(shown);
  }
  gen.candidates.forEach((c, i) => updateCard(cards.get(want[i]), shown, c, shown === last && !state.breeding));
  main.querySelectorAll(".card").forEach((el, i) => el.classList.toggle("selected", i === selected));
  // progress of the generation being listened to, not of every generation
  const cands = state.generations[last].candidates;
  const ready = cands.filter(c => c.state !== "rendering").length;
  document.getElementById("progress").textContent = state.breeding ? "breeding the next generation…"
    : ready < cands.length ? `generation ${last + 1}: ${ready} of ${cands.length} candidates ready` : "every candidate is ready";
  main.classList.toggle("old", state.breeding);
  document.getElementById("breed-button").disabled = state.breeding || shown !== last;
  showError(state.error || actionError);
  drawLegend();
  const tempo = document.getElementById("tempo");
  if (document.activeElement !== tempo) tempo.value = state.bpm === null ? "" : state.bpm;
}

// The instrument of each channel, in the colour its notes have in the rolls.
function drawLegend() {
  const legend = document.getElementById("legend");
  const key = JSON.stringify(state.instruments);
  if (legend.dataset.key === key) return;
  legend.dataset.key = key;
  legend.replaceChildren(...state.instruments.map(i => {
    const item = document.createElement("span");
    const swatch = document.createElement("i");
    swatch.style.background = colours[(i.channel - 1) % colours.length];
    item.append(swatch, `${i.name} (channel ${i.channel})`);
    return item;
  }));
}

async function refresh() {
  try {
    // the whole state only when something changed since the page's version
    const next = await api(state ? `/api/state?since=${state.version}` : "/api/state");
    if (next.unchanged) return;
    // notes that did not change since our version are not sent again
    for (const g of next.generations)
      for (const c of g.candidates)
        if (c.notes === undefined) {
          const old = state && state.generations[g.index] && state.generations[g.index].candidates[c.index];
          c.notes = old && old.notes ? old.notes : [];
        }
    state = next;
    render();
  } catch (e) {
    showError("the studio does not answer: " + e.message);
  }
}

function select(i) {
  selected = i;
  render();
}

function toggle(i) {
  const el = document.getElementById("cards").children[i];
  if (!el) return;
  const audio = el.querySelector("audio");
  const play = el.querySelector(".play");
  if (!audio.getAttribute("src")) return;
  for (const other of document.querySelectorAll("audio"))
    if (other !== audio && !other.paused) { other.pause(); other.closest(".card").querySelector(".play").textContent = "Play"; }
  if (audio.paused) { audio.play(); play.textContent = "Stop"; }
  else { audio.pause(); audio.currentTime = 0; play.textContent = "Play"; }
}

async function rate(i, r) {
  if (!state || shown !== state.generations.length - 1) return;
  try {
    await api("/api/rate", {generation: shown, candidate: i, rating: r});
    actionError = "";
    await refresh();
  } catch (e) {
    actionError = e.message;
    showError(e.message);
  }
}

document.getElementById("tempo").addEventListener("change", async ev => {
  const v = ev.target.value.trim();
  try {
    await api("/api/tempo", {bpm: v === "" ? null : Number(v)});
    actionError = "";
    await refresh();
  } catch (e) {
    actionError = e.message;
    showError(e.message);
  }
});

async function post(path, body) {
  try {
    await api(path, body);
    actionError = "";
    await refresh();
  } catch (e) {
    actionError = e.message;
    showError(e.message);
  }
}

function keep(i) {
  const c = state.generations[shown].candidates[i];
  if (c && shown === state.generations.length - 1) post("/api/keep", {generation: shown, candidate: i, kept: !c.kept});
}

function lockPart(i, module, locked) {
  if (shown === state.generations.length - 1) post("/api/lock", {generation: shown, candidate: i, module, locked});
}

// The order the keys go through the candidates: as numbered; by the taste
// model's predictions, best first (unpredicted last); or the studio's
// suggestion, the likeliest first and then the least alike, so that the
// first few heard span the generation.
function order() {
  const gen = state ? state.generations[shown] : null;
  const cands = gen ? gen.candidates : [];
  const idx = cands.map(c => c.index);
  const how = document.getElementById("order-by").value;
  if (how === "suggested" && gen && gen.order && gen.order.length === idx.length) return gen.order.slice();
  if (how !== "prediction") return idx;
  const p = i => cands[i].prediction === null ? -1 : cands[i].prediction;
  return idx.sort((a, b) => p(b) - p(a) || a - b);
}

// The candidate `step` places from `i` in the order, or none past the ends.
function neighbour(i, step) {
  const o = order();
  const at = o.indexOf(i) + step;
  return at >= 0 && at < o.length ? o[at] : null;
}

// Rated by key: the next candidate plays at once, so a generation is judged
// without reaching for the mouse.
// The selection moves on at once, before the studio answers: a key pressed
// meanwhile rates the next candidate, never this one again.
function rateAndNext(i, r) {
  const next = neighbour(i, 1);
  if (next !== null) {
    select(next);
    const audio = document.getElementById("cards").children[next].querySelector("audio");
    if (audio && audio.getAttribute("src") && audio.paused) toggle(next);
  }
  return rate(i, r);
}

document.getElementById("breed-button").addEventListener("click", async () => {
  try {
    await api("/api/breed", {mutationRate: Number(document.getElementById("rate").value),
                             fill: document.getElementById("fill").checked,
                             screen: document.getElementById("screen").checked});
    actionError = "";
    shown = null;
    selected = 0;
    await poll();
  } catch (e) {
    actionError = e.message;
    showError(e.message);
  }
});

document.addEventListener("keydown", ev => {
  // keys typed into a field (the mutation rate) never rate
  if (ev.target.closest && ev.target.closest("input, textarea, select")) return;
  if (ev.key >= "0" && ev.key <= "5") { rateAndNext(selected, Number(ev.key)); ev.preventDefault(); }
  else if (ev.key === "ArrowRight" || ev.key === "ArrowDown") { select(neighbour(selected, 1) ?? selected); ev.preventDefault(); }
  else if (ev.key === "ArrowLeft" || ev.key === "ArrowUp") { select(neighbour(selected, -1) ?? selected); ev.preventDefault(); }
  else if (ev.key === " ") { toggle(selected); ev.preventDefault(); }
  else if (ev.key === "k") { keep(selected); ev.preventDefault(); }
});

// Polled once a second, and every 25 ms while a generation is bred or a
// candidate is not ready yet, so a sound is playable as soon as it is
// (an unchanged state is a few bytes).
let pollTimer = null;
async function poll() {
  clearTimeout(pollTimer);
  await refresh();
  const busy = state && (state.breeding || state.progress.pending > 0 ||
    state.generations[state.generations.length - 1].candidates.some(c => !c.ready));
  clearTimeout(pollTimer);
  pollTimer = setTimeout(poll, busy ? 25 : 1000);
}
poll();
