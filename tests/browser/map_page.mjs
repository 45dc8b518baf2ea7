// The web map page as the browser tests drive it: the browser, the map's own
// state (window.hvdMap), answers of one layer replaced, a pixel of the
// canvas, and the cost of a refresh from the browser's own counters. Shared
// by every browser test file.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const kChromiumFlags = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];
export const kLayers = ["Link", "LinkDS", "Node", "Tfdt"];
export const kColours = { free: "#31c22f", busy: "#f1ba00", saturated: "#dc1219", nodata: "#696969" };
// The server's empty feature answer, as the REST envelope carries it.
export const kEmptyAnswer = JSON.stringify({ result: [' {"type":"FeatureCollection","features":[]}'] });

// The flag that makes this browser alone trust the certificate in the PEM
// file `certificateFile` (by the hash of its public key), as if a CA had signed it.
function trustFlag(certificateFile) {
  const certificate = new crypto.X509Certificate(fs.readFileSync(certificateFile));
  const spki = certificate.publicKey.export({ type: "spki", format: "der" });
  return `--ignore-certificate-errors-spki-list=${crypto.createHash("sha256").update(spki).digest("base64")}`;
}

// A browser with a fresh profile; close() ends it and removes the profile.
// trustCertificate: a PEM file whose certificate this browser trusts.
export async function launchBrowser({ trustCertificate } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "hvd-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.HVD_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: trustCertificate ? [...kChromiumFlags, trustFlag(trustCertificate)] : kChromiumFlags,
    viewport: { width: 1280, height: 800 },
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Collects what a page reports as wrong: console errors, page errors,
// failed requests, except what `expected(text)` accepts (failures a check
// causes on purpose) and requests the map cancels itself for a newer view.
export function watchProblems(page, expected = () => false) {
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error" && !expected(message.text())) problems.push(`console error: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => {
    const text = `${request.url()} ${request.failure()?.errorText}`;
    if (!/net::ERR_ABORTED/.test(text) && !expected(text)) problems.push(`request failed: ${text}`);
  });
  return problems;
}

// Opens the map (with an address such as "#15/37.5/127&layers=LinkDS").
export async function openMap(page, baseUrl, hash = "") {
  await page.goto("about:blank");  // a change of the address's hash alone would not load the page
  const answer = await page.goto(`${baseUrl}/www/index.html${hash}`);
  assert.equal(answer.status(), 200, "the page itself");
  await page.waitForFunction(() => window.hvdMap && window.hvdMap.feeds.LinkDS, null, { timeout: 15000 })
    .catch(async () => {
      throw new Error(`the map did not start on ${baseUrl}/www/index.html (page title "${await page.title()}")`);
    });
}

// Waits until every layer of `names` has drawn one box other than `notBox`,
// the same for all; returns that box.
export async function waitForDrawn(page, names = kLayers, notBox = null, timeout = 30000) {
  const handle = await page.waitForFunction(([layers, previous]) => {
    const drawn = window.hvdMap.drawn;
    const states = layers.map((name) => drawn[name]);
    if (states.some((s) => !s || s.count === undefined)) return null;
    const box = states[0].box;
    return box !== previous && states.every((s) => s.box === box) ? box : null;
  }, [names, notBox], { timeout });
  return handle.jsonValue();
}

// Waits until `name` has drawn an answer newer than now.
export async function waitForRedraw(page, name, timeout = 30000) {
  const since = await page.evaluate(() => Date.now());
  await page.waitForFunction(([layer, after]) => {
    const state = window.hvdMap.drawn[layer];
    return state && state.count !== undefined && state.at.getTime() > after;
  }, [name, since], { timeout });
}

// What the map holds of a layer: per feature id its colour and width.
export function layerItems(page, name) {
  return page.evaluate((layer) => {
    const items = window.hvdMap.feeds[layer].def.items();
    const out = {};
    for (const id of Object.keys(items)) {
      const o = items[id].layer.options;
      out[id] = { colour: (o.color || "").toLowerCase(), fill: (o.fillColor || "").toLowerCase(), weight: o.weight,
                  movements: (items[id].movements || []).map((s) => s.key), state: items[id].state && items[id].state.key };
    }
    return out;
  }, name);
}

// The status line of a layer: {level, text}.
export function layerStatus(page, name) {
  return page.evaluate((layer) => {
    const line = document.querySelector(`.hvd-status [data-layer="${layer}"]`);
    return line ? { level: line.getAttribute("data-level"), text: line.textContent } : null;
  }, name);
}

// The state colour nearest to "#rrggbb" (lines are drawn a little
// transparent), or null when none is near.
export function nearestStateColour(rgb) {
  const parse = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const [r, g, b] = parse(rgb);
  let best = null;
  let bestDistance = 40;
  for (const colour of Object.values(kColours)) {
    const [cr, cg, cb] = parse(colour);
    const distance = Math.hypot(r - cr, g - cg, b - cb);
    if (distance < bestDistance) [best, bestDistance] = [colour, distance];
  }
  return best;
}

// The colour of the canvas at a point of the map, as "#rrggbb".
export function pixelAt(page, latlng) {
  return page.evaluate(([lat, lng]) => {
    const hvd = window.hvdMap;
    const point = hvd.map.latLngToContainerPoint([lat, lng]);
    const mapBox = hvd.map.getContainer().getBoundingClientRect();
    const canvas = hvd.renderer._container;
    const box = canvas.getBoundingClientRect();
    const x = Math.round((mapBox.left + point.x - box.left) * canvas.width / box.width);
    const y = Math.round((mapBox.top + point.y - box.top) * canvas.height / box.height);
    const [r, g, b] = canvas.getContext("2d").getImageData(x, y, 1, 1).data;
    return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
  }, [latlng[0], latlng[1]]);
}

// Replaces the server's answers of one layer: `answer(box)` gives the body to
// send (a REST envelope text), "refuse" to refuse the connection, or null to
// let the server answer. Returns a function that restores the server.
export async function replaceLayer(page, name, answer) {
  const pattern = new RegExp(`/datasnap/rest/TServerMethods/${name}/`);
  const handler = async (route) => {
    const box = decodeURIComponent(route.request().url().split(`/${name}/`)[1] || "");
    const body = answer(box);
    if (body === "refuse") return route.abort("connectionrefused");
    if (body === null) return route.continue();
    return route.fulfill({ status: 200, contentType: "text/html; charset=ISO-8859-1", body });
  };
  await page.route(pattern, handler);
  return () => page.unroute(pattern, handler);
}

// A LinkDS answer (envelope text) of the given links, each
// {id, from, to, coordinates, movements: ["#dc1219", ...]}.
export function linkSaturationAnswer(links) {
  const features = [];
  for (const link of links) {
    for (const colour of link.movements) {
      features.push({ type: "Feature", properties: { LINK_ID: link.id, F_NODE: link.from, T_NODE: link.to, DS: colour },
                      geometry: { type: "LineString", coordinates: link.coordinates } });
    }
  }
  const collection = { type: "FeatureCollection", crs: { type: "name", properties: { name: "urn:ogc:def:crs:OGC:1.3:CRS84" } }, features };
  return JSON.stringify({ result: [JSON.stringify(collection)] });
}

// The cost of the map's refreshes over `windowMs`, from the browser's own
// counters: the main thread's time per LinkDS refresh, as busy time
// (TaskDuration, wall clock: it grows when the machine is loaded) and as CPU
// time (ThreadTime), and the bytes of REST answers per minute, on the wire
// and as content (what they would be without compression). Requests are
// counted as the page's (a worker's included), after they finished.
export async function measureRefreshes(page, windowMs) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const counted = [];
  const onFinished = (request) => {
    if (request.url().includes("/datasnap/rest/")) counted.push(request);
  };
  const metrics = async () => {
    const all = (await cdp.send("Performance.getMetrics")).metrics;
    return Object.fromEntries(["TaskDuration", "ThreadTime"].map((name) => [name, all.find((m) => m.name === name).value]));
  };
  const before = await metrics();
  page.on("requestfinished", onFinished);
  await page.waitForTimeout(windowMs);
  page.off("requestfinished", onFinished);
  const after = await metrics();
  await cdp.detach();
  let bytes = 0;
  let contentBytes = 0;
  for (const request of counted) {
    bytes += (await request.sizes()).responseBodySize;
    contentBytes += (await (await request.response()).body()).length;
  }
  const refreshes = counted.filter((request) => request.url().includes("/LinkDS/")).length;
  const ms = (name) => (after[name] - before[name]) * 1000;
  const perRefresh = (name) => (refreshes > 0 ? Math.round(ms(name) / refreshes) : null);
  return {
    windowMs,
    refreshes,
    mainThreadBusyMsPerRefresh: perRefresh("TaskDuration"),
    mainThreadCpuMsPerRefresh: perRefresh("ThreadTime"),
    mainThreadBusyMsPerMinute: Math.round((ms("TaskDuration") * 60000) / windowMs),
    mainThreadCpuMsPerMinute: Math.round((ms("ThreadTime") * 60000) / windowMs),
    restBytesPerMinute: Math.round((bytes * 60000) / windowMs),
    restContentBytesPerMinute: Math.round((contentBytes * 60000) / windowMs),
  };
}

// The extent of the city's network, asked of the server.
export async function cityBounds(baseUrl) {
  const response = await fetch(`${baseUrl}/datasnap/rest/TServerMethods/Node/-180,-90,180,90`);
  const nodes = JSON.parse((await response.json()).result[0]).features;
  const lats = nodes.map((f) => f.geometry.coordinates[1]);
  const lngs = nodes.map((f) => f.geometry.coordinates[0]);
  return [[Math.min(...lats), Math.min(...lngs)], [Math.max(...lats), Math.max(...lngs)]];
}

// Where the page's main thread spends its time over `windowMs`, from the
// browser's sampling profiler: the `top` functions by time of their own
// (garbage collection, painting and the rest of the browser's own work
// appear under their parenthesised names).
export async function profileMainThread(page, windowMs, top = 15) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 500 });
  await cdp.send("Profiler.start");
  await page.waitForTimeout(windowMs);
  const { profile } = await cdp.send("Profiler.stop");
  await cdp.detach();
  const selfMs = new Map();
  const byId = new Map(profile.nodes.map((node) => [node.id, node]));
  profile.samples.forEach((id, i) => {
    const frame = byId.get(id).callFrame;
    const name = `${frame.functionName || "(anonymous)"} ${frame.url.split("/").pop()}:${frame.lineNumber + 1}`;
    selfMs.set(name, (selfMs.get(name) || 0) + (profile.timeDeltas[i] || 0) / 1000);
  });
  const total = [...selfMs.values()].reduce((a, b) => a + b, 0);
  return [...selfMs.entries()].sort((a, b) => b[1] - a[1]).slice(0, top)
    .map(([name, ms]) => ({ name, msPerMinute: Math.round((ms * 60000) / windowMs), share: +(ms / total).toFixed(3) }));
}

// Where the page's main thread spends its time over `windowMs`, from the
// browser's own trace: time of its own per kind of event (a script's run,
// style, layout, paint, garbage collection...), the `top` kinds first.
export async function traceMainThread(page, windowMs, top = 20) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { transferMode: "ReportEvents",
    traceConfig: { includedCategories: ["devtools.timeline", "v8", "blink", "loading", "toplevel"] } });
  await page.waitForTimeout(windowMs);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  // The page's main thread: of the renderers' main threads, the busiest.
  const busy = new Map();
  const mains = new Set(events.filter((e) => e.ph === "M" && e.name === "thread_name" && e.args.name === "CrRendererMain")
    .map((e) => `${e.pid}:${e.tid}`));
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (mains.has(key) && e.ph === "X") busy.set(key, (busy.get(key) || 0) + (e.dur || 0));
  }
  const main = [...busy.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
  const spans = events.filter((e) => `${e.pid}:${e.tid}` === main && e.ph === "X" && e.dur)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const selfUs = new Map();
  const stack = [];
  for (const e of spans) {
    while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) selfUs.set(parent.name, (selfUs.get(parent.name) || 0) - Math.min(e.dur, parent.ts + parent.dur - e.ts));
    selfUs.set(e.name, (selfUs.get(e.name) || 0) + e.dur);
    stack.push(e);
  }
  return [...selfUs.entries()].sort((a, b) => b[1] - a[1]).slice(0, top)
    .map(([name, us]) => ({ name, msPerMinute: Math.round((us / 1000) * 60000 / windowMs) }));
}

// Waits until every layer of `names` has drawn one box other than `notBox`;
// returns the box and when (the page's clock: ms since its navigation began).
async function drawnAt(page, names, notBox, timeout) {
  const handle = await page.waitForFunction(([layers, previous]) => {
    const drawn = window.hvdMap && window.hvdMap.drawn;
    const states = layers.map((name) => drawn && drawn[name]);
    if (states.some((s) => !s || s.count === undefined)) return null;
    const box = states[0].box;
    return box !== previous && states.every((s) => s.box === box) ? { box, at: performance.now() } : null;
  }, [names, notBox], { timeout, polling: 20 });
  return handle.jsonValue();
}

// The map's first look in a new page of `context`, as an operator meets it:
// from the navigation to `url` (the map page) until every layer has drawn
// the opening view (`openMs`), then from the first press of home until the
// live layers have drawn the whole city (`homeMs`). With the protocols the
// page and its REST calls came over (the browser's own record).
export async function measureFirstLook(context, url, timeout = 120000) {
  const page = await context.newPage();
  try {
    await page.goto(url);
    const opened = await drawnAt(page, kLayers, null, timeout);
    const pressed = await page.evaluate(() => performance.now());
    await page.locator(".hvd-home").click();
    const home = await drawnAt(page, ["LinkDS", "Tfdt"], opened.box, timeout);
    const protocols = await page.evaluate(() => {
      const rest = performance.getEntriesByType("resource").filter((e) => e.name.includes("/datasnap/rest/"));
      return { page: performance.getEntriesByType("navigation")[0].nextHopProtocol,
               rest: [...new Set(rest.map((e) => e.nextHopProtocol))].sort().join(",") };
    });
    return { openMs: Math.round(opened.at), homeMs: Math.round(home.at - pressed), protocols };
  } finally {
    await page.close();
  }
}
