// The browser test of the operator's console (run by CTest):
//   node console_test.mjs --source <source dir> --build <build dir> --db <throwaway MariaDB dir>
// Starts the server with the sample city and the RC simulator and checks in
// Debian's chromium: alarms outside the view are listed on a fresh page, in
// severity order; a row opens its controller by keyboard alone; an invalid
// address gives the default view and says so; the Controllers layer's state
// survives a reload; a link named in the address is selected; Back and a
// pasted address move the map; home fits the city without a world fetch; a
// refused read of the alarms is tried again; no panel, banner or control
// covers another at 1280x800 with 50 alarms and both banners, nor at 390x844. Writes
// <build dir>/console-default.png, console-alarms.png and console-phone.png.
import assert from "node:assert/strict";
import path from "node:path";
import { parseArgs } from "node:util";
import { kEmptyAnswer, launchBrowser, openMap, replaceLayer, watchProblems } from "./map_page.mjs";
import { startSampleServer } from "./sample_server.mjs";

const { values } = parseArgs({ options: { source: { type: "string" }, build: { type: "string" }, db: { type: "string" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node console_test.mjs --source DIR --build DIR --db DIR");
  process.exit(2);
}

const alarmRow = (lcNo) => `.hvd-alarm-list li[data-lc="${lcNo}"]`;

async function waitForStream(page) {
  await page.waitForFunction(() => window.hvdControllers && window.hvdControllers.stream.open, null, { timeout: 30000 });
}

// Waits for `n` rows in the alarm list; says what it lists when they do not come.
async function waitForRows(page, n, timeout = 10000) {
  await page.waitForFunction((count) => document.querySelectorAll(".hvd-alarm-list li").length >= count, n,
                             { timeout }).catch(async (error) => {
    const panel = await page.locator(".hvd-alarms").innerText().catch(() => "(no alarm list)");
    throw new Error(`${error.message}\n  waiting for ${n} alarms; the list reads:\n${panel}`);
  });
}

async function listedAlarms(page) {
  return page.locator(".hvd-alarm-list li").evaluateAll((rows) => rows.map((r) => Number(r.getAttribute("data-lc"))));
}

// LCs of the city in the normal state whose node lies outside `view` (the
// map's bounds), from the status layer of the whole globe.
async function normalLCsOutside(baseUrl, view) {
  const answer = await (await fetch(`${baseUrl}/api/lc/status?bbox=-180,-90,180,90`)).json();
  return answer.features.filter((f) => {
    if (!f.geometry || f.properties.state !== "normal") return false;
    const [lng, lat] = f.geometry.coordinates;
    return lat < view.south || lat > view.north || lng < view.west || lng > view.east;
  }).map((f) => f.properties.lcNo);
}

function viewOf(page) {
  return page.evaluate(() => {
    const b = window.hvdMap.map.getBounds();
    const c = window.hvdMap.map.getCenter();
    return { west: b.getWest(), south: b.getSouth(), east: b.getEast(), north: b.getNorth(), lat: c.lat, lng: c.lng,
             zoom: window.hvdMap.map.getZoom() };
  });
}

// Every panel, banner and map control that shows, as rectangles; none may
// intersect another, and every layer checkbox is the topmost thing at its centre.
async function checkNothingOverlaps(page, label) {
  const found = await page.evaluate(() => {
    const shown = (el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
    };
    const boxes = [];
    const add = (name, el) => {
      if (!shown(el)) return;
      const r = el.getBoundingClientRect();
      boxes.push({ name, left: r.left, top: r.top, right: r.right, bottom: r.bottom });
    };
    document.querySelectorAll("#map .leaflet-control-container .leaflet-control").forEach((el, i) =>
      add(`map control ${i} ${el.className}`, el));
    document.querySelectorAll(".hvd-banners > *").forEach((el) => add(`banner ${el.className}`, el));
    add("side panel", document.querySelector(".hvd-side"));
    const covered = [];
    let checkboxes = 0;
    document.querySelectorAll(".leaflet-control-layers input").forEach((input) => {
      if (!shown(input)) return;  // in the folded panel
      checkboxes++;
      input.scrollIntoView({ block: "center" });
      const r = input.getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (top !== input) covered.push(`${input.parentElement.textContent.trim()} under ${top && top.className}`);
    });
    return { boxes, covered, checkboxes, width: window.innerWidth, height: window.innerHeight };
  });
  const overlaps = [];
  for (let i = 0; i < found.boxes.length; i++) {
    for (let j = i + 1; j < found.boxes.length; j++) {
      const a = found.boxes[i];
      const b = found.boxes[j];
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) {
        overlaps.push(`${a.name} ${JSON.stringify(a)} and ${b.name} ${JSON.stringify(b)}`);
      }
    }
  }
  assert.deepEqual(overlaps, [], `${label}: panels that cover each other`);
  assert.deepEqual(found.covered, [], `${label}: layer checkboxes covered`);
  const outside = found.boxes.filter((b) => b.left < 0 || b.top < 0 || b.right > found.width + 0.5 ||
                                              b.bottom > found.height + 0.5);
  assert.deepEqual(outside, [], `${label}: panels off the screen`);
  return { boxes: found.boxes.length, checkboxes: found.checkboxes };
}

// Alarms anywhere in the city are listed on a fresh page, most severe first;
// a row opens its controller by keyboard alone.
async function checkAlarmList(page, server, shots) {
  await openMap(page, server.baseUrl);
  await waitForStream(page);
  const outside = await normalLCsOutside(server.baseUrl, await viewOf(page));
  assert.ok(outside.length >= 51, `only ${outside.length} LCs outside the default view`);
  const [door, comm, conflict] = outside;
  server.rcControl(`fault ${door} door on`);
  server.rcControl(`fault ${comm} comm on`);
  server.rcControl(`fault ${conflict} conflict on`);
  await page.waitForFunction((rows) => rows.every((row) => document.querySelector(row)),
                             [door, comm, conflict].map(alarmRow), { timeout: 10000 });
  assert.match(await page.locator(".hvd-alarm-news").textContent(), /^New alarm: LC \d+/, "new alarms are read out");
  assert.equal(await page.locator(".hvd-alarm-news").getAttribute("aria-live"), "polite");
  assert.equal(await page.locator(".hvd-status-summary").getAttribute("role"), "status");

  await page.reload();
  await waitForStream(page);
  await waitForRows(page, 3);
  assert.deepEqual(await listedAlarms(page), [comm, conflict, door], "severity order on a fresh page");
  assert.match(await page.locator(".hvd-section-alarms > summary").innerText(), /Alarms \(3\)/);
  const kinds = await page.locator(".hvd-alarm-kind").allInnerTexts();
  assert.deepEqual(kinds, ["all 3", "communication lost 1", "signal conflict 1", "cabinet door open 1"]);
  assert.match(await page.locator(alarmRow(door)).innerText(), /^\d\d:\d\d:\d\d\s+LC \d+.*cabinet door open/);
  await page.locator('.hvd-alarm-kind[data-kind="doorOpen"]').click();
  assert.deepEqual(await listedAlarms(page), [door], "the filter by kind");
  await page.locator('.hvd-alarm-kind[data-kind="all"]').click();

  // Keyboard alone: Tab to the list (one stop), the arrows to the row, Enter opens its controller.
  assert.equal(await page.locator('.hvd-alarm-list [tabindex="0"]').count(), 1, "the list is one Tab stop");
  await page.locator("body").focus();
  let inList = false;
  for (let i = 0; i < 60 && !inList; i++) {
    await page.keyboard.press("Tab");
    inList = await page.evaluate(() => document.activeElement.matches(".hvd-alarm-list li"));
  }
  assert.ok(inList, "Tab never reached the alarm list");
  const focusedLc = () => page.evaluate(() => document.activeElement.getAttribute("data-lc"));
  await page.keyboard.press("Home");
  assert.equal(await focusedLc(), String(comm));
  await page.keyboard.press("End");
  assert.equal(await focusedLc(), String(door));
  await page.keyboard.press("ArrowUp");
  assert.equal(await focusedLc(), String(conflict));
  await page.keyboard.press("ArrowDown");
  assert.equal(await focusedLc(), String(door));
  const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  assert.notEqual(outline, "none", "the focused row shows its focus");
  await page.keyboard.press("Enter");
  await page.waitForFunction((n) => {
    const popup = document.querySelector(".leaflet-popup .hvd-lc-popup");
    return popup && popup.textContent.startsWith(`Controller ${n}`) && document.activeElement === popup;
  }, door, { timeout: 5000 });
  const lc = await page.evaluate((n) => window.hvdMap.alarmList.active[n].latlng, door);
  assert.ok(await page.evaluate((ll) => window.hvdMap.map.getBounds().contains(ll), lc), "the map went to the LC");
  assert.match(await page.locator(".hvd-lc-popup").innerText(), /State\s*Fault[\s\S]*cabinet door open/);
  await page.waitForFunction((n) => window.location.hash.endsWith(`&sel=Controllers:${n}`), door);
  await page.keyboard.press("Escape");
  await page.waitForSelector(".leaflet-popup", { state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-lc")), String(door),
               "Escape returns to the row");

  // The selection lives in the address: a reload opens the popup again.
  await page.keyboard.press("Enter");
  await page.waitForFunction((n) => window.location.hash.endsWith(`&sel=Controllers:${n}`), door);
  await page.reload();
  await page.waitForFunction((n) => {
    const popup = document.querySelector(".leaflet-popup .hvd-lc-popup");
    return popup && popup.textContent.startsWith(`Controller ${n}`);
  }, door, { timeout: 15000 });

  // A cleared alarm leaves the list for the cleared ones beneath it.
  server.rcControl(`fault ${door} door off`);
  await page.waitForSelector(`.hvd-alarm-cleared li[data-lc="${door}"]`, { state: "attached", timeout: 10000 });
  assert.deepEqual(await listedAlarms(page), [comm, conflict]);
  assert.match(await page.locator(".hvd-alarm-cleared summary").textContent(), /Cleared in the last hour \(1\)/);
  await page.goto(`${server.baseUrl}/www/index.html`);  // the default view, with two alarms and one cleared
  await waitForStream(page);
  await waitForRows(page, 2);
  assert.match(await page.locator(".hvd-alarm-cleared summary").textContent(), /\(1\)/, "cleared alarms after a reload");
  await page.waitForTimeout(500);
  await page.screenshot({ path: path.join(shots, "console-default.png") });
  return outside.slice(3);
}

// The address: an invalid one gives the default view and says so; the
// Controllers layer's state survives a reload; a pasted address and Back
// move the map; home fits the city as the server states it.
async function checkAddress(page, server) {
  await openMap(page, server.baseUrl, "#99/999/999&layers=Foo");
  const config = await page.evaluate(() => window.HVD_MAP_CONFIG);
  let view = await viewOf(page);
  assert.equal(view.zoom, config.zoom);
  assert.ok(Math.abs(view.lat - config.center[0]) < 1e-6 && Math.abs(view.lng - config.center[1]) < 1e-6,
            `centre ${view.lat},${view.lng}`);
  assert.match(await page.locator(".hvd-notice").innerText(), /not a view of this map.*showing the default view/);
  assert.match(await page.evaluate(() => window.location.hash), new RegExp(`^#${config.zoom}/.*Controllers`));

  await page.getByLabel("Controllers", { exact: true }).uncheck();
  await page.waitForFunction(() => !/Controllers/.test(window.location.hash));
  await page.reload();
  await page.waitForFunction(() => window.hvdControllers && window.hvdMap.feeds.LinkDS);
  assert.equal(await page.getByLabel("Controllers", { exact: true }).isChecked(), false, "Controllers after reload");
  assert.equal(await page.locator("path.hvd-lc").count(), 0, "controller markers while the layer is off");
  await page.getByLabel("Controllers", { exact: true }).check();
  await page.waitForFunction(() => document.querySelectorAll("path.hvd-lc").length > 0, null, { timeout: 15000 });

  const before = await page.evaluate(() => window.location.hash);
  await page.evaluate(() => { window.location.hash = "#15.5/37.56/127.02&layers=LinkDS,Controllers"; });
  await page.waitForFunction(() => window.hvdMap.map.getZoom() === 15.5);
  view = await viewOf(page);
  assert.ok(Math.abs(view.lat - 37.56) < 1e-6 && Math.abs(view.lng - 127.02) < 1e-6, "a pasted address moves the map");
  await page.evaluate(() => { window.hvdMap.map.setView([37.54, 127.0], 13); });
  await page.waitForFunction(() => /^#13\//.test(window.location.hash));
  await page.goBack();
  await page.waitForFunction(() => window.hvdMap.map.getZoom() === 15.5, null, { timeout: 5000 });
  await page.goForward();
  await page.waitForFunction(() => window.hvdMap.map.getZoom() === 13, null, { timeout: 5000 });
  assert.notEqual(before, await page.evaluate(() => window.location.hash));

  // A link named in the address is selected once drawn, and stays in the address.
  await page.waitForFunction(() => Object.keys(window.hvdMap.feeds.LinkDS.def.items()).length > 0, null, { timeout: 30000 });
  const link = await page.evaluate(() => {
    const items = window.hvdMap.feeds.LinkDS.def.items();
    const id = Object.keys(items)[0];
    const centre = items[id].layer.getBounds().getCenter();
    return { id, lat: centre.lat, lng: centre.lng };
  });
  const linkAddress = `#16/${link.lat.toFixed(5)}/${link.lng.toFixed(5)}&layers=LinkDS&sel=LinkDS:${link.id}`;
  await openMap(page, server.baseUrl, linkAddress);
  await page.waitForFunction((id) => {
    const heading = document.querySelector(".leaflet-popup .hvd-popup h3");
    return heading && heading.textContent === `Link ${id}`;
  }, link.id, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.location.hash), linkAddress);

  const worldFetches = () => page.evaluate(() => performance.getEntriesByType("resource")
    .filter((e) => /-180,-90,180,90/.test(decodeURIComponent(e.name))).length);
  const fetchedBefore = await worldFetches();
  await page.locator(".hvd-home").click();
  await page.waitForFunction(() => window.hvdMap.map.getZoom() < 13, null, { timeout: 5000 });
  const fit = await page.evaluate(() => {
    const map = window.hvdMap.map;
    const extent = window.hvdMap.cityExtent;
    const size = map.getSize();
    const nw = map.latLngToContainerPoint(extent.getNorthWest());
    const se = map.latLngToContainerPoint(extent.getSouthEast());
    return { zoom: map.getZoom(), holds: map.getBounds().contains(extent),
             share: Math.max((se.x - nw.x) / size.x, (se.y - nw.y) / size.y) };
  });
  assert.ok(fit.holds, "home holds the city");
  assert.ok(fit.share > 0.9, `home fills ${Math.round(fit.share * 100)} % of the map`);
  assert.equal(await worldFetches(), fetchedBefore, "home fetched the world");
  return fit;
}

// 50 alarms and both banners at 1280x800, then a phone: nothing covers anything.
// (First a refused read of the alarms, tried again.)
async function checkLayout(page, server, more, shots) {
  await page.setViewportSize({ width: 1280, height: 800 });
  // A failed read of the alarms is tried again: the two standing alarms come.
  let refused = 0;
  const refuseOnce = (route) => (refused++ === 0 ? route.abort("connectionrefused") : route.continue());
  await page.route("**/api/lc/alarms", refuseOnce);
  await openMap(page, server.baseUrl);
  await waitForStream(page);
  await page.waitForFunction(() => /Alarms not loaded/.test(document.querySelector(".hvd-alarm-empty").textContent));
  await waitForRows(page, 2, 15000);
  assert.equal(refused, 2);
  await page.unroute("**/api/lc/alarms", refuseOnce);
  for (const lcNo of more.slice(0, 48)) server.rcControl(`fault ${lcNo} door on`);
  await waitForRows(page, 50, 15000);
  const restore = await replaceLayer(page, "LinkDS", () => kEmptyAnswer);
  server.rcControl("mode silent");
  await page.waitForFunction(() => {
    const shown = (s) => { const e = document.querySelector(s); return e && e.offsetHeight > 0; };
    return shown(".hvd-banner") && shown(".hvd-lc-banner");
  }, null, { timeout: 30000 });
  const wide = await checkNothingOverlaps(page, "1280x800, 50 alarms, both banners");
  assert.equal(wide.checkboxes, 5, "every layer's checkbox in view");
  await page.evaluate(() => document.querySelector(".hvd-side").scrollTo(0, 0));
  await page.screenshot({ path: path.join(shots, "console-alarms.png") });

  // The phone, with the panel open (as it was) and folded.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForTimeout(300);
  const expanded = () => page.evaluate(() => document.querySelector(".hvd-side-toggle").getAttribute("aria-expanded"));
  assert.equal(await expanded(), "true");
  await page.evaluate(() => document.querySelector(".hvd-side").scrollTo(0, 0));
  const open = await checkNothingOverlaps(page, "390x844, panel open");
  assert.equal(open.checkboxes, 5, "every layer's checkbox in view");
  await page.evaluate(() => document.querySelector(".hvd-side").scrollTo(0, 0));
  await page.screenshot({ path: path.join(shots, "console-phone.png") });
  await page.locator(".hvd-side-toggle").click();
  assert.equal(await expanded(), "false");
  await page.waitForTimeout(300);
  const folded = await checkNothingOverlaps(page, "390x844, panel folded");
  await restore();
  server.rcControl("mode healthy");
  return { wide, folded, open };
}

const started = Date.now();
const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db,
  workDir: path.join(values.build, "tests", "browser", "console-server"), database: "hvd_console",
});
const browser = await launchBrowser();
let problems = [];
try {
  const page = await browser.context.newPage();
  // The layout check cuts the RC and a layer off on purpose, and refuses one read of the alarms.
  problems = watchProblems(page, (text) => /api\/lc\/(events|alarms)|ERR_CONNECTION_REFUSED/.test(text));
  const more = await checkAlarmList(page, server, values.build);
  const home = await checkAddress(page, server);
  const layout = await checkLayout(page, server, more, values.build);
  assert.deepEqual(problems, [], "the page ran without errors");
  console.log(`console checks passed in ${Date.now() - started} ms; screenshots console-*.png in ${values.build}`);
  console.log(JSON.stringify({ home, boxesChecked: layout }, null, 2));
} catch (error) {
  if (problems.length > 0) error.message += `\n  the page also reported:\n  ${problems.join("\n  ")}`;
  console.error(`FAILED: ${error.stack}`);
  process.exitCode = 1;
} finally {
  await browser.close();
  await server.stop();
}
