// The browser test of finding the worst places (run by CTest):
//   node worst_links_test.mjs --source <source dir> --build <build dir> --db <throwaway MariaDB dir>
// Starts the server with the sample city and checks in Debian's chromium: the
// worst links are listed in the order of their degree of saturation, and a
// row opens its link by keyboard alone, its popup giving each movement's
// value, name and record time; the "saturated only" filter holds on the list
// and the map; the search finds a controller by number, a node by name and a
// road by name and goes there; the palette kept in the address survives a
// reload; controllers in alarm have markers of their own above every layer.
// Writes <build dir>/console-protanopia.png and console-deuteranopia.png (the
// whole city in the colour-blind-safe palette through a simulation of each),
// and the same of the system's colours (console-*-system.png) to compare.
import assert from "node:assert/strict";
import path from "node:path";
import { parseArgs } from "node:util";
import { launchBrowser, openMap, watchProblems } from "./map_page.mjs";
import { startSampleServer } from "./sample_server.mjs";

const { values } = parseArgs({ options: { source: { type: "string" }, build: { type: "string" }, db: { type: "string" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node worst_links_test.mjs --source DIR --build DIR --db DIR");
  process.exit(2);
}

// Colour blindness simulated in linear RGB (Machado, Oliveira and Fernandes
// 2009, severity 1), as SVG filters do their arithmetic by default.
const kSimulations = {
  protanopia: [0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882, -0.048116, 1.051998],
  deuteranopia: [0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.01182, 0.04294, 0.968881],
};

const worstRows = ".hvd-worst-list li";

async function rowsNow(page) {
  return page.locator(worstRows).evaluateAll((rows) => rows.map((r) => ({
    id: r.getAttribute("data-key"), ds: Number(r.querySelector(".hvd-worst-ds").textContent),
    saturated: r.classList.contains("hvd-worst-saturated") })));
}

function mapContains(page, lat, lng) {
  return page.evaluate(([a, b]) => window.hvdMap.map.getBounds().contains([a, b]), [lat, lng]);
}

// Tabs from the page's start until `selector` has the focus.
async function tabTo(page, selector) {
  await page.locator("body").focus();
  for (let i = 0; i < 80; i++) {
    await page.keyboard.press("Tab");
    if (await page.evaluate((s) => document.activeElement.matches(s), selector)) return;
  }
  throw new Error(`Tab never reached ${selector}`);
}

// The list in DS order; Enter on a row opens its link with the values of each movement.
async function checkWorstLinks(page, server) {
  await openMap(page, server.baseUrl);
  await page.waitForFunction((s) => document.querySelectorAll(s).length >= 5, worstRows, { timeout: 30000 });
  const rows = await rowsNow(page);
  const values = rows.map((r) => r.ds);
  assert.deepEqual(values, [...values].sort((a, b) => b - a), "highest degree of saturation first");
  const answer = await (await fetch(`${server.baseUrl}/api/links/saturation`)).json();
  assert.ok(answer.links.length > rows.length, "the list shows the worst of the city, not all");
  assert.ok(answer.links[0].ds >= rows[0].ds - 0.05, "the list starts at the city's worst");

  assert.equal(await page.locator('.hvd-worst-list [tabindex="0"]').count(), 1, "the list is one Tab stop");
  await tabTo(page, `${worstRows}`);
  await page.keyboard.press("ArrowDown");
  const id = await page.evaluate(() => document.activeElement.getAttribute("data-key"));
  assert.equal(id, rows[1].id);
  assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), "none",
                  "the focused row shows its focus");
  await page.keyboard.press("Enter");
  await page.waitForFunction((linkId) => {
    const popup = document.querySelector(".leaflet-popup .hvd-popup");
    return popup && popup.querySelector("h3").textContent === `Link ${linkId}` && document.activeElement === popup;
  }, id, { timeout: 30000 });
  const link = answer.links.find((l) => l.linkId === id) ||
    (await (await fetch(`${server.baseUrl}/api/links/saturation`)).json()).links.find((l) => l.linkId === id);
  const [lng, lat] = link.ends[0];
  assert.ok(await mapContains(page, lat, lng), "the map went to the link");
  const popup = await page.locator(".leaflet-popup .hvd-popup").innerText();
  assert.match(popup, new RegExp(`Road\\s+${link.road}`), "the road name from the database");
  assert.match(await page.locator(".hvd-movements li").first().innerText(),
               /^\w[\w ]* DS \d+\.\d, movement \d+ \(phase \d, ring [AB]\) of LC \d+.*, recorded \d\d:\d\d:\d\d$/);
  // A refresh draws the popup anew: the keyboard keeps it.
  await page.evaluate(() => window.hvdMap.selection.refresh("LinkDS"));
  assert.ok(await page.evaluate(() => document.activeElement.matches(".leaflet-popup .hvd-popup")), "focus after a refresh");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".leaflet-popup", { state: "detached" });
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-key")), id, "Escape returns to the row");
  return { rows: rows.length, cityLinks: answer.links.length };
}

// "Saturated only": the list and the map show saturated links alone, and all again after.
async function checkSaturatedOnly(page) {
  const drawnStates = () => page.evaluate(() => {
    const def = window.hvdMap.feeds.LinkDS.def;
    const items = def.items();
    const shown = Object.keys(items).filter((id) => def.group.hasLayer(items[id].layer));
    return { all: Object.keys(items).length, shown: shown.map((id) => items[id].state.key) };
  });
  await page.waitForFunction(() => Object.keys(window.hvdMap.feeds.LinkDS.def.items()).length > 0, null, { timeout: 30000 });
  const before = await drawnStates();
  assert.ok(before.shown.some((s) => s !== "saturated"), "the view has links that are not saturated");
  await page.getByLabel("Saturated only (list and map)").check();
  const rows = await rowsNow(page);
  assert.ok(rows.length > 0 && rows.every((r) => r.saturated), "the list: saturated links only");
  const during = await drawnStates();
  assert.ok(during.shown.length > 0 && during.shown.every((s) => s === "saturated"), "the map: saturated links only");
  await page.getByLabel("Saturated only (list and map)").uncheck();
  const after = await drawnStates();
  assert.equal(after.shown.length, after.all, "every link drawn again");
}

// The search: a controller by number, a node by name, a road by name.
async function checkSearch(page, server) {
  const search = async (text) => {
    await page.getByLabel(/^Find a controller/).fill(text);
    await page.getByLabel(/^Find a controller/).press("Enter");
    await page.waitForFunction(() => /^(Showing|Nothing)/.test(document.querySelector(".hvd-search-note").textContent),
                               null, { timeout: 15000 });
    await page.waitForTimeout(400);  // the move's end
    return page.locator(".hvd-search-note").innerText();
  };
  const status = await (await fetch(`${server.baseUrl}/api/lc/status?bbox=-180,-90,180,90`)).json();
  const lc = status.features.filter((f) => f.geometry).at(-1);
  assert.match(await search(String(lc.properties.lcNo)), new RegExp(`^Showing controller LC ${lc.properties.lcNo}\\b`));
  await page.waitForFunction((n) => {
    const popup = document.querySelector(".leaflet-popup .hvd-lc-popup");
    return popup && popup.textContent.startsWith(`Controller ${n}`);
  }, lc.properties.lcNo, { timeout: 10000 });
  assert.ok(await mapContains(page, lc.geometry.coordinates[1], lc.geometry.coordinates[0]), "went to the controller");

  const { extent } = await (await fetch(`${server.baseUrl}/api/lc/alarms`)).json();
  const nodes = await (await fetch(`${server.baseUrl}/datasnap/rest/TServerMethods/Node/${extent.join(",")}`)).json();
  // Names repeat in the sample city: the map goes to one of the places of that name.
  const named = JSON.parse(nodes.result[0]).features.filter((f) => f.properties.NODE_NAME);
  const name = named[named.length >> 1].properties.NODE_NAME;
  assert.match(await search(name), new RegExp(`^Showing (node|controller LC \\d+) ${name}`));
  const inView = [];
  for (const f of named.filter((n) => n.properties.NODE_NAME === name)) {
    if (await mapContains(page, f.geometry.coordinates[1], f.geometry.coordinates[0])) inView.push(f.properties.NODE_ID);
  }
  assert.ok(inView.length > 0, `no node named ${name} in view`);
  assert.ok(await page.locator(".hvd-search-result", { hasText: `Node ${name} (` }).count() > 0, "nodes listed");

  const links = (await (await fetch(`${server.baseUrl}/api/links/saturation`)).json()).links;
  const road = links.find((l) => l.road && l.ends);
  assert.match(await search(road.road), new RegExp(`^Showing road ${road.road}`));
  const same = links.filter((l) => l.road === road.road && l.ends);
  for (const l of same) {
    assert.ok(await mapContains(page, l.ends[0][1], l.ends[0][0]), `the road's link ${l.linkId} in view`);
  }
  assert.match(await search("no such place at all"), /^Nothing found/);
}

// The palette lives in the address: chosen in the legend, kept across a reload.
async function checkPalette(page, server) {
  const linkColours = () => page.evaluate(() => {
    const items = window.hvdMap.feeds.LinkDS.def.items();
    return [...new Set(Object.keys(items).map((id) => items[id].layer.options.color))];
  });
  await page.getByLabel("Colours").selectOption("safe");
  await page.waitForFunction(() => /&palette=safe/.test(window.location.hash));
  const address = await page.evaluate(() => window.location.hash);
  await page.reload();
  await page.waitForFunction(() => window.hvdMap && window.hvdMap.palette && window.hvdMap.palette.name() === "safe");
  await page.waitForFunction(() => Object.keys(window.hvdMap.feeds.LinkDS.def.items()).length > 0, null, { timeout: 30000 });
  assert.equal(await page.getByLabel("Colours").inputValue(), "safe");
  assert.ok((await linkColours()).every((c) => ["#8c8c8c", "#2166ac", "#e69f00", "#a50f15"].includes(c)),
            `links drawn in the safe palette: ${await linkColours()}`);
  assert.match(await page.evaluate(() => window.location.hash), /&palette=safe/, `after reload of ${address}`);
  await openMap(page, server.baseUrl, "#14/37.55/127&palette=nosuch");
  assert.match(await page.locator(".hvd-notice").innerText(), /no palette "nosuch".*default view/);
}

// The whole city as a colour-blind operator sees it, in `palette`.
async function simulatedShots(page, server, palette, shots) {
  await openMap(page, server.baseUrl, `#12/37.55/127${palette === "safe" ? "&palette=safe" : ""}`);
  await page.locator(".hvd-home").click();
  await page.waitForFunction(() => {
    const drawn = window.hvdMap.drawn;
    return ["LinkDS", "Tfdt"].every((n) => drawn[n] && drawn[n].count > 0) &&
      document.querySelectorAll(".hvd-alarm-marker").length > 0;
  }, null, { timeout: 60000 });
  await page.waitForTimeout(1500);
  for (const [name, matrix] of Object.entries(kSimulations)) {
    await page.evaluate(([id, m]) => {
      const ns = "http://www.w3.org/2000/svg";
      const svg = document.createElementNS(ns, "svg");
      svg.setAttribute("width", "0");
      svg.setAttribute("height", "0");
      svg.setAttribute("aria-hidden", "true");
      svg.id = `${id}-svg`;
      const filter = document.createElementNS(ns, "filter");
      filter.id = id;
      const colours = document.createElementNS(ns, "feColorMatrix");
      colours.setAttribute("type", "matrix");
      colours.setAttribute("values", [0, 3, 6].map((r) => `${m[r]} ${m[r + 1]} ${m[r + 2]} 0 0`).join(" ") + " 0 0 0 1 0");
      filter.appendChild(colours);
      svg.appendChild(filter);
      document.body.appendChild(svg);
      document.documentElement.style.filter = `url(#${id})`;
    }, [`hvd-${name}`, matrix]);
    await page.waitForTimeout(300);
    const file = palette === "safe" ? `console-${name}.png` : `console-${name}-system.png`;
    await page.screenshot({ path: path.join(shots, file) });
    await page.evaluate((id) => {
      document.documentElement.style.filter = "";
      document.getElementById(`${id}-svg`).remove();
    }, `hvd-${name}`);
  }
}

// Controllers in alarm: their own shape, larger than a detector, in a pane above every layer.
async function checkAlarmMarkers(page, server) {
  const status = await (await fetch(`${server.baseUrl}/api/lc/status?bbox=-180,-90,180,90`)).json();
  const [comm, fault] = status.features.filter((f) => f.geometry && f.properties.state === "normal")
    .map((f) => f.properties.lcNo);
  server.rcControl(`fault ${comm} comm on`);
  server.rcControl(`fault ${fault} conflict on`);
  await page.locator(".hvd-home").click();
  await page.waitForSelector(".hvd-alarm-marker-comm-lost", { timeout: 15000 });
  await page.waitForSelector(".hvd-alarm-marker-fault", { timeout: 15000 });
  const found = await page.evaluate(() => {
    const zOf = (name) => Number(getComputedStyle(window.hvdMap.map.getPane(name)).zIndex);
    const marker = document.querySelector(".hvd-alarm-marker-comm-lost").getBoundingClientRect();
    const detectorRadius = Math.max(...Object.values(window.hvdMap.feeds.Tfdt.def.items()).map((i) => i.layer.options.radius));
    return { alarmPane: zOf("hvd-alarm-markers"), others: ["overlayPane", "markerPane", "hvd-controllers"].map(zOf),
             size: marker.width, detector: detectorRadius * 2 };
  });
  assert.ok(found.others.every((z) => z < found.alarmPane), `alarm pane above every layer: ${JSON.stringify(found)}`);
  assert.ok(found.size > found.detector * 2, `alarm marker ${found.size} px, detectors ${found.detector} px`);
  return { comm, fault };
}

const started = Date.now();
const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db,
  workDir: path.join(values.build, "tests", "browser", "worst-server"), database: "hvd_worst",
});
const browser = await launchBrowser();
let problems = [];
try {
  const page = await browser.context.newPage();
  problems = watchProblems(page);
  const worst = await checkWorstLinks(page, server);
  await checkSaturatedOnly(page);
  await checkSearch(page, server);
  await checkPalette(page, server);
  await openMap(page, server.baseUrl);
  const alarms = await checkAlarmMarkers(page, server);
  for (const palette of ["safe", "system"]) await simulatedShots(page, server, palette, values.build);
  server.rcControl(`fault ${alarms.comm} comm off`);
  server.rcControl(`fault ${alarms.fault} conflict off`);
  assert.deepEqual(problems, [], "the page ran without errors");
  console.log(`worst-link checks passed in ${Date.now() - started} ms (${JSON.stringify(worst)}); ` +
              `screenshots console-protanopia.png, console-deuteranopia.png in ${values.build}`);
} catch (error) {
  if (problems.length > 0) error.message += `\n  the page also reported:\n  ${problems.join("\n  ")}`;
  console.error(`FAILED: ${error.stack}`);
  process.exitCode = 1;
} finally {
  await browser.close();
  await server.stop();
}
