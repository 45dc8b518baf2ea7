// The web map in headless Chromium against a running server: what a user
// would see, checked against what the server answers for the same box.
import assert from "node:assert/strict";
import { kLayers, launchBrowser, layerItems, openMap, waitForDrawn, watchProblems } from "./map_page.mjs";

const kRestCall = /\/datasnap\/rest\/TServerMethods\/(\w+)\/([^/?]*)/;
const kIdKey = { Link: "LINK_ID", Node: "NODE_ID", LinkDS: "LINK_ID", Tfdt: "TFDT_ID" };

// The features of a layer for a box, asked of the server directly.
export async function serverFeatures(baseUrl, layer, box) {
  const response = await fetch(`${baseUrl}/datasnap/rest/TServerMethods/${layer}/${box}`);
  assert.equal(response.status, 200, `${layer} answered HTTP ${response.status}`);
  const envelope = await response.json();
  return JSON.parse(envelope.result[0]).features;
}

const countDrawn = async (page, layer) => Object.keys(await layerItems(page, layer)).length;

// The map holds one feature per identifier that the server answered for the box.
async function checkCountsMatchServer(page, baseUrl, box) {
  for (const layer of ["Link", "Node"]) {
    const ids = new Set((await serverFeatures(baseUrl, layer, box)).map((f) => f.properties[kIdKey[layer]]));
    assert.ok(ids.size > 0, `the server has no ${layer} feature in ${box}: the check would prove nothing`);
    assert.equal(await countDrawn(page, layer), ids.size, `${layer} features drawn for ${box}`);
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

// Runs every check on the default view; writes the screenshot to
// `screenshotPath`. Returns what it measured.
export async function checkWebMap(baseUrl, screenshotPath) {
  const browser = await launchBrowser();
  const { context } = browser;
  const calls = [];
  let problems = [];
  try {
    const page = context.pages()[0] || (await context.newPage());
    problems = watchProblems(page);
    page.on("request", (request) => {
      const call = kRestCall.exec(request.url());
      if (call) calls.push({ layer: call[1], box: decodeURIComponent(call[2]), pragma: request.headers().pragma || "" });
    });

    const started = Date.now();
    await openMap(page, baseUrl);
    const box = await waitForDrawn(page, kLayers);
    const firstDrawMs = Date.now() - started;
    await checkCountsMatchServer(page, baseUrl, box);
    const linkCount = await countDrawn(page, "Link");

    // Saturation colours: each one drawn must be explained by the legend.
    const legend = new Set(await page.locator(".hvd-legend [data-colour]")
      .evaluateAll((swatches) => swatches.map((s) => s.getAttribute("data-colour").toLowerCase())));
    assert.ok(legend.size >= 4, `legend colours: ${[...legend]}`);
    const linkColours = Object.values(await layerItems(page, "LinkDS")).map((item) => item.colour);
    assert.ok(linkColours.length > 0, "no LinkDS feature drawn");
    const distinct = new Set(linkColours);
    for (const colour of distinct) assert.ok(legend.has(colour), `LinkDS colour ${colour} is not in the legend`);
    assert.ok(distinct.size >= 2, `the sample city shows more than one saturation colour, drawn: ${[...distinct]}`);
    const detectorColours = Object.values(await layerItems(page, "Tfdt")).map((item) => item.fill);
    for (const colour of new Set(detectorColours)) assert.ok(legend.has(colour), `Tfdt colour ${colour} is not in the legend`);

    // One link, one colour: its most severe movement, as the server answered them.
    const movements = {};
    for (const feature of await serverFeatures(baseUrl, "LinkDS", box)) {
      (movements[feature.properties.LINK_ID] ||= []).push(feature.properties.DS);
    }
    const severity = ["#696969", "#31c22f", "#f1ba00", "#dc1219"];
    const drawnLinks = await layerItems(page, "LinkDS");
    let severalMovements = 0;
    for (const [id, colours] of Object.entries(movements)) {
      if (colours.length > 1) severalMovements++;
      const worst = severity[Math.max(...colours.map((c) => severity.indexOf(c)))];
      // The live layer may have refreshed since: only a link that kept its colours is compared.
      if (drawnLinks[id] && drawnLinks[id].movements.length === colours.length) {
        assert.equal(drawnLinks[id].colour, worst, `link ${id} with movements ${colours}`);
      }
    }
    assert.ok(severalMovements > 0, "no link with several movements in the default view: the check proves little");

    // The live layers come again on their own, for the same box.
    const refreshed = await page.waitForFunction(
      ([since, b]) => window.hvdMap.drawn.LinkDS.at.getTime() > since && window.hvdMap.drawn.LinkDS.box === b,
      [Date.now(), box], { timeout: 15000 });
    assert.ok(await refreshed.jsonValue());

    // A drag to the left beyond the fetched margin shows what lies east: the page asks for that box and draws it.
    const map = await page.locator("#map").boundingBox();
    const [x, y] = [map.x + map.width / 2, map.y + map.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 250, y, { steps: 8 });
    await page.mouse.move(x - 500, y, { steps: 8 });
    await page.mouse.up();
    const pannedBox = await waitForDrawn(page, kLayers, box);
    const [west, , east] = box.split(",").map(Number);
    const [pannedWest, , pannedEast] = pannedBox.split(",").map(Number);
    assert.ok(pannedWest > west && pannedEast > east, `after the pan east: ${box} -> ${pannedBox}`);
    for (const layer of kLayers) {
      assert.ok(calls.some((c) => c.layer === layer && c.box === pannedBox), `${layer} was not asked for ${pannedBox}`);
    }
    await checkCountsMatchServer(page, baseUrl, pannedBox);

    // A short drag stays inside what was fetched: the road network is not asked again.
    const before = calls.length;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 60, y, { steps: 4 });
    await page.mouse.up();
    await page.waitForTimeout(600);
    assert.ok(!calls.slice(before).some((c) => c.layer === "Link" || c.layer === "Node"),
              "links or nodes fetched again for a view inside what was fetched");

    // The layer switcher: a hidden layer is dropped, shown again it is fetched anew.
    const linksSwitch = page.getByLabel("Links", { exact: true });
    await linksSwitch.uncheck();
    assert.equal(await countDrawn(page, "Link"), 0, "links drawn while switched off");
    assert.equal(await page.locator('.hvd-legend [data-layer="Link,Node"] li').count(), 1,
                 "the legend keeps its entry for links switched off");
    await linksSwitch.check();
    await page.waitForFunction(() => window.hvdMap.drawn.Link !== undefined, null, { timeout: 15000 });
    await checkCountsMatchServer(page, baseUrl, pannedBox);

    await page.screenshot({ path: screenshotPath });
    assert.deepEqual(problems, [], "the page ran without errors");
    const pragmas = calls.filter((c) => c.box === pannedBox).map((c) => c.pragma);
    assert.ok(pragmas.every((p) => /^dssession=\S+$/.test(p)), `the REST session is kept: ${pragmas}`);
    await checkExecutor(context, baseUrl);
    await checkEchoedMarkupRunsNothing(context, baseUrl);
    return { box, linkCount, pannedBox, pannedLinkCount: await countDrawn(page, "Link"),
             linkDsColours: [...distinct], firstDrawMs, restCalls: calls.length };
  } catch (error) {
    if (problems.length > 0) error.message += `\n  the page also reported:\n  ${problems.join("\n  ")}`;
    throw error;
  } finally {
    await browser.close();
  }
}
