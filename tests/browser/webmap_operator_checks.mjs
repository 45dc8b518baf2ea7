// The web map as an operator relies on it: a link shows its worst movement,
// a failing server is said so and the map recovers on its own, the address
// keeps the view, and the whole city stays cheap to refresh. Writes its
// screenshots into `shotsDir` (webmap-*.png) and returns the measured figures.
import assert from "node:assert/strict";
import path from "node:path";
import {
  cityBounds, kColours, kEmptyAnswer, kLayers, launchBrowser, layerItems, layerStatus, linkSaturationAnswer,
  measureRefreshes, nearestStateColour, openMap, pixelAt, replaceLayer, waitForDrawn, waitForRedraw, watchProblems,
} from "./map_page.mjs";

// Requests that the checks below refuse or cut on purpose.
const expectedFailure = (text) => /connection_refused|ERR_CONNECTION_REFUSED|net::ERR_ABORTED|ERR_FAILED/.test(text);

// Three links near the centre of the view: with one free and one saturated
// movement (both orders), and one busy with a free.
async function checkWorstMovementOnTop(page, shots) {
  const center = await page.evaluate(() => window.hvdMap.map.getCenter());
  const line = (dLat) => [[center.lng - 0.004, center.lat + dLat], [center.lng + 0.004, center.lat + dLat]];
  const links = [
    { id: "T-FREE-SAT", from: "N1", to: "N2", coordinates: line(0.0012), movements: [kColours.free, kColours.saturated] },
    { id: "T-SAT-FREE", from: "N3", to: "N4", coordinates: line(0), movements: [kColours.saturated, kColours.free] },
    { id: "T-BUSY", from: "N5", to: "N6", coordinates: line(-0.0012), movements: [kColours.free, kColours.busy, kColours.free] },
    // The two directions of one road, the saturated one answered first.
    { id: "T-ROAD-SAT", from: "N7", to: "N8", coordinates: line(-0.0024), movements: [kColours.saturated] },
    { id: "T-ROAD-FREE", from: "N8", to: "N7", coordinates: line(-0.0024).reverse(), movements: [kColours.free] },
  ];
  // Nodes and detectors off: nothing above the lines where their pixels are read.
  for (const title of ["Nodes", "Detectors"]) await page.getByLabel(title, { exact: true }).uncheck();
  const restore = await replaceLayer(page, "LinkDS", () => linkSaturationAnswer(links));
  // An answer already on its way comes from the server: wait for ours.
  const ours = (present) => page.waitForFunction((want) => !!window.hvdMap.feeds.LinkDS.def.item("T-BUSY") === want,
                                                 present, { timeout: 20000 });
  await ours(true);
  const items = await layerItems(page, "LinkDS");
  assert.deepEqual(Object.keys(items).sort(), ["T-BUSY", "T-FREE-SAT", "T-ROAD-FREE", "T-ROAD-SAT", "T-SAT-FREE"],
                   "one map feature per link");
  assert.equal(items["T-FREE-SAT"].colour, kColours.saturated, "free then saturated is drawn red");
  assert.equal(items["T-SAT-FREE"].colour, kColours.saturated, "saturated then free is drawn red");
  assert.equal(items["T-BUSY"].colour, kColours.busy);
  assert.ok(items["T-FREE-SAT"].weight > items["T-BUSY"].weight, "saturated is thicker than busy, readable without colour");
  assert.deepEqual(items["T-FREE-SAT"].movements, ["free", "saturated"]);
  await page.waitForTimeout(200);  // the canvas draws on the next frame
  // The canvas along each link: one colour, its worst.
  const along = (dLat) => [-0.003, -0.0015, 0, 0.0015, 0.003].map((dLng) => [center.lat + dLat, center.lng + dLng]);
  const expected = [[0.0012, kColours.saturated], [0, kColours.saturated], [-0.0012, kColours.busy],
                    [-0.0024, kColours.saturated]];  // the more severe direction on top
  for (const [dLat, colour] of expected) {
    const seen = [];
    for (const point of along(dLat)) seen.push(nearestStateColour(await pixelAt(page, point)));
    assert.deepEqual(seen, Array(seen.length).fill(colour), `canvas colours along the link at ${dLat}`);
  }
  const mid = [center.lat + 0.0012, center.lng];

  // The popup says every movement in words.
  const point = await page.evaluate(([lat, lng]) => window.hvdMap.map.latLngToContainerPoint([lat, lng]), mid);
  const box = await page.locator("#map").boundingBox();
  await page.mouse.click(box.x + point.x, box.y + point.y);
  const popup = page.locator(".leaflet-popup-content");
  await popup.waitFor({ timeout: 5000 });
  const text = await popup.innerText();
  assert.match(text, /Link T-FREE-SAT/);
  assert.match(text, /saturated: degree of saturation at or above the controller's upper threshold/);
  assert.match(text, /2 movements/);
  assert.deepEqual(await popup.locator(".hvd-movements li").allInnerTexts(), ["free", "saturated"]);
  // Kept, with its highlight, across a refresh.
  await waitForRedraw(page, "LinkDS");
  assert.equal(await popup.count(), 1, "the popup closed on a refresh");
  assert.deepEqual(await page.evaluate(() => window.hvdMap.selection.current()), { layer: "LinkDS", id: "T-FREE-SAT" });
  await page.screenshot({ path: path.join(shots, "webmap-popup.png") });
  await page.evaluate(() => { window.hvdMap.map.closePopup(); });
  await restore();
  await ours(false);
  for (const title of ["Nodes", "Detectors"]) await page.getByLabel(title, { exact: true }).check();
  await waitForDrawn(page, ["LinkDS", "Node", "Tfdt"]);
  await waitForRedraw(page, "LinkDS");
}

// The server's empty answer where the layer had features: a banner, the
// last features kept; gone again when data comes back.
async function checkEmptyAnswerBanner(page, shots) {
  const banner = page.locator(".hvd-banner");
  assert.equal(await banner.isVisible(), false, "a banner while all is well");
  const before = Object.keys(await layerItems(page, "LinkDS")).length;
  assert.ok(before > 0);
  const restore = await replaceLayer(page, "LinkDS", () => kEmptyAnswer);
  await banner.waitFor({ state: "visible", timeout: 20000 });
  assert.match(await banner.innerText(), /No data from the server for Link saturation/);
  assert.equal((await layerStatus(page, "LinkDS")).level, "red");
  assert.match((await layerStatus(page, "LinkDS")).text, /no data from the server/);
  assert.equal(Object.keys(await layerItems(page, "LinkDS")).length, before, "the city was blanked");
  await page.screenshot({ path: path.join(shots, "webmap-banner.png") });
  await restore();
  await banner.waitFor({ state: "hidden", timeout: 20000 });
  assert.equal((await layerStatus(page, "LinkDS")).level, "ok");
}

// A refused fetch of a static layer is retried on the timer, without any move of the map.
async function checkRefusedLayerRetried(page) {
  let refused = 0;
  const restore = await replaceLayer(page, "Link", () => {
    refused++;
    return "refuse";
  });
  const links = page.getByLabel("Links", { exact: true });
  await links.uncheck();
  await links.check();  // asks for the layer again, without moving the map
  await page.waitForFunction(() => window.hvdMap.feeds.Link.error !== null, null, { timeout: 10000 });
  assert.match((await layerStatus(page, "Link")).text, /not loaded/);
  assert.equal((await layerStatus(page, "Link")).level, "red");
  await restore();
  const view = await page.evaluate(() => window.hvdMap.map.getBounds().toBBoxString());
  await page.waitForFunction(() => window.hvdMap.drawn.Link && window.hvdMap.drawn.Link.count > 0, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.hvdMap.map.getBounds().toBBoxString()), view, "the map moved");
  assert.ok(refused >= 1);
  assert.equal((await layerStatus(page, "Link")).level, "ok");
}

// A newer view cancels what is still on its way for an older one: five pans
// over a slow server leave at most one request per layer outstanding, and
// the map then draws the last view.
async function checkPansCancelRequests(page) {
  const outstanding = Object.fromEntries(kLayers.map((name) => [name, 0]));
  const sent = { ...outstanding };
  const layerOf = (request) => (request.url().match(/\/TServerMethods\/(\w+)\//) || [])[1];
  const count = (step) => (request) => {
    const layer = layerOf(request);
    if (!(layer in outstanding)) return;
    outstanding[layer] += step;
    if (step > 0) sent[layer]++;
  };
  const listeners = { request: count(1), requestfinished: count(-1), requestfailed: count(-1) };
  for (const [event, listener] of Object.entries(listeners)) page.on(event, listener);
  // Slow enough that no answer comes before the counts below are read.
  const layerCall = new RegExp(`/TServerMethods/(${kLayers.join("|")})/`);
  const slow = async (route) => {
    await new Promise((resolve) => setTimeout(resolve, 10000));
    await route.continue().catch(() => {});  // cancelled by the page meanwhile
  };
  await page.route(layerCall, slow);
  try {
    const before = await page.evaluate(() => window.hvdMap.drawn.LinkDS.box);
    for (let pan = 0; pan < 5; pan++) {
      // Two view widths to one side and back: out of what was fetched, so
      // every shown layer is asked for anew.
      await page.evaluate((side) => {
        const map = window.hvdMap.map;
        map.panBy([map.getSize().x * 2 * side, 0], { animate: false });
      }, pan % 2 ? -1 : 1);
      await page.waitForTimeout(500);  // past the map's wait for the end of a move
    }
    const shown = await page.evaluate(() => window.hvdMap.feedList()
      .filter((f) => window.hvdMap.map.hasLayer(f.group) && window.hvdMap.map.getZoom() >= (f.def.minZoom || 0))
      .map((f) => f.def.name));
    assert.ok(shown.length >= 2 && shown.every((name) => sent[name] >= 3),
              `requests sent during the pans: ${JSON.stringify(sent)} for the shown layers ${shown}`);
    // A cancellation takes a moment to reach the network: allowed 4 s, well
    // before any held answer would be let through.
    for (let waited = 0; kLayers.some((name) => outstanding[name] > 1) && waited < 4000; waited += 100) {
      await page.waitForTimeout(100);
    }
    assert.ok(kLayers.every((name) => outstanding[name] <= 1),
              `outstanding requests after five pans: ${JSON.stringify(outstanding)} of ${JSON.stringify(sent)} sent`);
    await page.unroute(layerCall, slow);
    await waitForDrawn(page, shown, before);
    const view = await page.evaluate(() => window.hvdMap.map.getBounds().toBBoxString().split(",").map(Number));
    const [w, s, e, n] = (await page.evaluate(() => window.hvdMap.drawn.LinkDS.box)).split(",").map(Number);
    assert.ok(w <= view[0] && s <= view[1] && e >= view[2] && n >= view[3], "the map drew an older view than the last");
  } finally {
    await page.unroute(layerCall, slow);
    for (const [event, listener] of Object.entries(listeners)) page.off(event, listener);
  }
}

// The view and the chosen layers live in the address and come back on reload.
async function checkAddressKeepsTheView(page, shots, baseUrl, center) {
  const hash = `#16/${center[0].toFixed(5)}/${center[1].toFixed(5)}&layers=LinkDS,Tfdt`;
  await openMap(page, baseUrl, hash);
  const seen = await page.evaluate(() => ({
    zoom: window.hvdMap.map.getZoom(),
    center: window.hvdMap.map.getCenter(),
    shown: window.hvdMap.feedList().filter((f) => window.hvdMap.map.hasLayer(f.group)).map((f) => f.def.name),
  }));
  assert.equal(seen.zoom, 16);
  assert.ok(Math.abs(seen.center.lat - center[0]) < 1e-4 && Math.abs(seen.center.lng - center[1]) < 1e-4,
            `centre ${JSON.stringify(seen.center)} for ${hash}`);
  assert.deepEqual(seen.shown, ["LinkDS", "Tfdt"]);
  await waitForDrawn(page, ["LinkDS", "Tfdt"]);
  assert.equal(await page.locator('.hvd-legend [data-layer="Link,Node"]').count(), 0, "legend entries of layers that are off");

  await page.evaluate(() => {
    const map = window.hvdMap.map;
    map.setView([map.getCenter().lat + 0.003, map.getCenter().lng], 17);
  });
  await page.getByLabel("Nodes", { exact: true }).check();
  await page.waitForFunction(() => /^#17\//.test(window.location.hash) && /Node/.test(window.location.hash));
  const address = await page.evaluate(() => window.location.hash);
  await page.reload();
  await page.waitForFunction(() => window.hvdMap && window.hvdMap.feeds.LinkDS);
  const restored = await page.evaluate(() => ({
    hash: window.location.hash,
    zoom: window.hvdMap.map.getZoom(),
    shown: window.hvdMap.feedList().filter((f) => window.hvdMap.map.hasLayer(f.group)).map((f) => f.def.name),
  }));
  assert.equal(restored.hash, address);
  assert.equal(restored.zoom, 17);
  assert.deepEqual(restored.shown, ["LinkDS", "Node", "Tfdt"]);
  await waitForDrawn(page, restored.shown);
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(shots, "webmap-close.png") });
}

// The whole city: the home button fits it; the road network is left out with
// a note; a refresh's cost is measured (a bench figure, not a limit).
async function checkWholeCity(page, shots, baseUrl, windowMs) {
  const before = await page.evaluate(() => window.hvdMap.drawn.LinkDS.box);
  await page.locator(".hvd-home").click();
  await page.waitForFunction(() => window.hvdMap.map.getZoom() <= 12, null, { timeout: 20000 });
  const zoom = await page.evaluate(() => window.hvdMap.map.getZoom());
  await waitForDrawn(page, ["LinkDS", "Tfdt"], before, 60000);
  assert.match((await layerStatus(page, "Node")).text, /shown from zoom \d+/);
  assert.equal(Object.keys(await layerItems(page, "Node")).length, 0, "nodes drawn over the whole city");
  const [[south, west], [north, east]] = await cityBounds(baseUrl);
  const view = await page.evaluate(() => window.hvdMap.map.getBounds());
  assert.ok(view._southWest.lat <= south && view._northEast.lat >= north && view._southWest.lng <= west &&
            view._northEast.lng >= east, "the home view does not hold the whole network");
  await waitForRedraw(page, "LinkDS", 60000);
  const cost = await measureRefreshes(page, windowMs);
  await page.screenshot({ path: path.join(shots, "webmap-city.png") });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setEmulatedVisionDeficiency", { type: "deuteranopia" });
  await page.screenshot({ path: path.join(shots, "webmap-city-deuteranopia.png") });
  await cdp.send("Emulation.setEmulatedVisionDeficiency", { type: "none" });
  await cdp.detach();
  return { zoom, links: Object.keys(await layerItems(page, "LinkDS")).length, ...cost };
}

export async function checkOperatorMap(baseUrl, shotsDir, { windowMs = 30000 } = {}) {
  const browser = await launchBrowser();
  let problems = [];
  try {
    const page = await browser.context.newPage();
    problems = watchProblems(page, expectedFailure);
    await openMap(page, baseUrl);
    const box = await waitForDrawn(page);
    const [w, s, e, n] = box.split(",").map(Number);
    await checkWorstMovementOnTop(page, shotsDir);
    await checkEmptyAnswerBanner(page, shotsDir);
    await checkRefusedLayerRetried(page);
    await checkPansCancelRequests(page);
    await checkAddressKeepsTheView(page, shotsDir, baseUrl, [(s + n) / 2, (w + e) / 2]);
    const city = await checkWholeCity(page, shotsDir, baseUrl, windowMs);
    assert.deepEqual(problems, [], "the page ran without errors");
    return { wholeCity: city };
  } catch (error) {
    if (problems.length > 0) error.message += `\n  the page also reported:\n  ${problems.join("\n  ")}`;
    throw error;
  } finally {
    await browser.close();
  }
}
