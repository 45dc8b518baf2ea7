// The web map in headless Chromium against a running server: what a user
// would see, checked against what the server answers for the same box.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const kChromiumFlags = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];
const kLayerPanes = {
  Link: ".leaflet-hvd-link-pane path",
  LinkDS: ".leaflet-hvd-linkds-pane path",
  Node: ".leaflet-hvd-node-pane path",
  Tfdt: ".leaflet-hvd-tfdt-pane path",
};
const kRestCall = /\/datasnap\/rest\/TServerMethods\/(\w+)\/([^/?]*)/;

// The features of a layer for a box, asked of the server directly.
async function serverFeatures(baseUrl, layer, box) {
  const response = await fetch(`${baseUrl}/datasnap/rest/TServerMethods/${layer}/${box}`);
  assert.equal(response.status, 200, `${layer} answered HTTP ${response.status}`);
  const envelope = await response.json();
  return JSON.parse(envelope.result[0]).features;
}

// Waits until the page has drawn all four layers for one box other than
// `notBox`; returns that box.
async function waitForDrawn(page, notBox) {
  const handle = await page.waitForFunction((previous) => {
    const drawn = window.hvdMap && window.hvdMap.drawn;
    const states = ["Link", "LinkDS", "Node", "Tfdt"].map((name) => drawn && drawn[name]);
    if (states.some((s) => !s || s.count === undefined)) return null;
    const box = states[0].box;
    return box !== previous && states.every((s) => s.box === box) ? box : null;
  }, notBox, { timeout: 30000 });
  return handle.jsonValue();
}

const countPaths = (page, layer) => page.locator(kLayerPanes[layer]).count();

async function checkCountsMatchServer(page, baseUrl, box) {
  for (const layer of ["Link", "Node"]) {
    const expected = (await serverFeatures(baseUrl, layer, box)).length;
    assert.ok(expected > 0, `the server has no ${layer} feature in ${box}: the check would prove nothing`);
    assert.equal(await countPaths(page, layer), expected, `${layer} features drawn for ${box}`);
  }
}

// Our executor under the generated script, in a page of its own (the 403 and
// the refused connection below are logged by the browser as errors on purpose).
async function checkExecutor(context, baseUrl) {
  const page = await context.newPage();
  try {
    await page.goto(`${baseUrl}/www/index.html`);
    const seen = await page.evaluate(async () => {
      const methods = new TServerMethods(null);
      const sync = methods.EchoString("a b/c");
      // A session the server does not know: answered 403, forgotten, asked again.
      methods.executor.sessionName = "1.2.3";
      const afterExpired = methods.ReverseString("abc");
      const session = methods.executor.sessionName;
      const async = await new Promise((resolve) => methods.LinkList("1,2,3,4", resolve));
      const refused = await new Promise((resolve) =>
        new TServerMethods({ baseUrl: "http://127.0.0.1:9" }).EchoString("x", resolve));
      return { sync, afterExpired, session, async, refused, url: methods.Node_URL("126.9,37.5,127,37.6") };
    });
    assert.deepEqual(seen.sync, { Value: "a b/c", result: "a b/c" });
    assert.deepEqual(seen.afterExpired, { Value: "abc", result: "cba" });
    assert.ok(seen.session && seen.session !== "1.2.3", `session after the 403: ${seen.session}`);
    assert.deepEqual(seen.async, { result: ['{"list":[]}'] });
    assert.equal(typeof seen.refused.error, "string", `refused connection: ${JSON.stringify(seen.refused)}`);
    assert.equal(decodeURIComponent(seen.url), `${baseUrl}/datasnap/rest/TServerMethods/Node/126.9,37.5,127,37.6`);
  } finally {
    await page.close();
  }
}

// Answers that echo their input are text/html: opened as a page, markup in the
// input must stay text and run nothing.
async function checkEchoedMarkupRunsNothing(context, baseUrl) {
  const payloads = [
    '<img src=x onerror="window.hvdScriptRan=1">',
    "<script>window.hvdScriptRan=1</script>",
  ];
  const page = await context.newPage();
  try {
    for (const payload of payloads) {
      const encoded = encodeURIComponent(payload);
      for (const target of [`TServerMethods/EchoString/${encoded}`, `TServerMethods/${encoded}`, `${encoded}/EchoString/a`]) {
        const answer = await page.goto(`${baseUrl}/datasnap/rest/${target}`);
        assert.equal(answer.headers()["x-content-type-options"], "nosniff", target);
        await page.waitForTimeout(100);  // an image error handler runs after the load
        const seen = await page.evaluate(() => ({
          ran: window.hvdScriptRan === 1,
          elements: document.querySelectorAll("img, script").length,
        }));
        assert.deepEqual(seen, { ran: false, elements: 0 }, `markup from ${target} became part of the page`);
      }
    }
  } finally {
    await page.close();
  }
}

// Runs every check; writes the screenshot to `screenshotPath`. Returns what it measured.
export async function checkWebMap(baseUrl, screenshotPath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "hvd-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.HVD_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: kChromiumFlags,
    viewport: { width: 1280, height: 800 },
  });
  const problems = [];
  const calls = [];
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console error: ${message.text()}`);
    });
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
    page.on("request", (request) => {
      const call = kRestCall.exec(request.url());
      if (call) calls.push({ layer: call[1], box: decodeURIComponent(call[2]), pragma: request.headers().pragma || "" });
    });

    const started = Date.now();
    const answer = await page.goto(`${baseUrl}/www/index.html`);
    assert.equal(answer.status(), 200, "the page itself");
    const title = await page.title();
    await page.waitForFunction(() => window.hvdMap, null, { timeout: 15000 }).catch(() => {
      throw new Error(`the map did not start on ${baseUrl}/www/index.html (page title "${title}")`);
    });
    const box = await waitForDrawn(page, null);
    const firstDrawMs = Date.now() - started;
    await checkCountsMatchServer(page, baseUrl, box);
    const linkCount = await countPaths(page, "Link");

    // Saturation colours: each one drawn must be explained by the legend.
    const legend = new Set(await page.locator(".hvd-legend [data-colour]")
      .evaluateAll((swatches) => swatches.map((s) => s.getAttribute("data-colour").toLowerCase())));
    assert.ok(legend.size >= 4, `legend colours: ${[...legend]}`);
    const linkColours = await page.locator(kLayerPanes.LinkDS)
      .evaluateAll((paths) => paths.map((p) => (p.getAttribute("stroke") || "").toLowerCase()));
    assert.ok(linkColours.length > 0, "no LinkDS feature drawn");
    const distinct = new Set(linkColours);
    for (const colour of distinct) assert.ok(legend.has(colour), `LinkDS colour ${colour} is not in the legend`);
    assert.ok(distinct.size >= 2, `the sample city shows more than one saturation colour, drawn: ${[...distinct]}`);
    const detectorColours = await page.locator(kLayerPanes.Tfdt)
      .evaluateAll((paths) => paths.map((p) => (p.getAttribute("fill") || "").toLowerCase()));
    for (const colour of new Set(detectorColours)) assert.ok(legend.has(colour), `Tfdt colour ${colour} is not in the legend`);

    // The live layers come again on their own, for the same box.
    const refreshed = await page.waitForFunction(
      ([since, b]) => window.hvdMap.drawn.LinkDS.at.getTime() > since && window.hvdMap.drawn.LinkDS.box === b,
      [Date.now(), box], { timeout: 15000 });
    assert.ok(await refreshed.jsonValue());

    // A drag to the left shows what lies east: the page asks for that box and draws it.
    const map = await page.locator("#map").boundingBox();
    const [x, y] = [map.x + map.width / 2, map.y + map.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 200, y, { steps: 8 });
    await page.mouse.move(x - 400, y, { steps: 8 });
    await page.mouse.up();
    const pannedBox = await waitForDrawn(page, box);
    const [west, , east] = box.split(",").map(Number);
    const [pannedWest, , pannedEast] = pannedBox.split(",").map(Number);
    assert.ok(pannedWest > west && pannedEast > east, `after the pan east: ${box} -> ${pannedBox}`);
    for (const layer of ["Node", "Link", "Tfdt", "LinkDS"]) {
      assert.ok(calls.some((c) => c.layer === layer && c.box === pannedBox), `${layer} was not asked for ${pannedBox}`);
    }
    await checkCountsMatchServer(page, baseUrl, pannedBox);

    // The layer switcher: a hidden layer is dropped, shown again it is fetched anew.
    const linksSwitch = page.getByLabel("Links", { exact: true });
    await linksSwitch.uncheck();
    assert.equal(await countPaths(page, "Link"), 0, "links drawn while switched off");
    await linksSwitch.check();
    await page.waitForFunction(() => window.hvdMap.drawn.Link !== undefined, null, { timeout: 15000 });
    await checkCountsMatchServer(page, baseUrl, pannedBox);

    await page.screenshot({ path: screenshotPath });
    assert.deepEqual(problems, [], "the page ran without errors");
    const pragmas = calls.filter((c) => c.box === pannedBox).map((c) => c.pragma);
    assert.ok(pragmas.every((p) => /^dssession=\S+$/.test(p)), `the REST session is kept: ${pragmas}`);
    await checkExecutor(context, baseUrl);
    await checkEchoedMarkupRunsNothing(context, baseUrl);
    return { box, linkCount, pannedBox, pannedLinkCount: await countPaths(page, "Link"),
             linkDsColours: [...distinct], firstDrawMs, restCalls: calls.length };
  } catch (error) {
    if (problems.length > 0) error.message += `\n  the page also reported:\n  ${problems.join("\n  ")}`;
    throw error;
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}
