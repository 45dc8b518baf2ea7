// The browser test of the live controller status (run by CTest):
//   node controllers_test.mjs --source <source dir> --build <build dir> --db <throwaway MariaDB dir>
// Starts the server with the sample city and the RC simulator, opens the web
// map in Debian's chromium, turns one visible LC to communication failure in
// the simulator and checks that its marker takes the colour of that state and
// the alarm list lists it within 3 s, then silences the simulator and checks
// the banner; writes <build dir>/controllers.png.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { chromium } from "playwright-core";
import { startSampleServer } from "./sample_server.mjs";

const kChromiumFlags = [
  "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];
const kWithin = 3000;  // ms from the change in the simulator to the colour and the alarm

const { values } = parseArgs({ options: { source: { type: "string" }, build: { type: "string" }, db: { type: "string" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node controllers_test.mjs --source DIR --build DIR --db DIR");
  process.exit(2);
}
const chromiumPath = process.env.HVD_CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(chromiumPath)) {
  console.error(`FAILED: ${chromiumPath} is missing; scripts/install-deps installs Debian's chromium`);
  process.exit(1);
}

async function checkControllers(server, screenshotPath) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "hvd-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, args: kChromiumFlags, viewport: { width: 1280, height: 800 },
  });
  const problems = [];
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console error: ${message.text()}`);
    });
    await page.goto(`${server.baseUrl}/www/index.html`);

    // The layer is drawn once the stream has greeted the page; pick an LC
    // drawn in the normal state.
    const lcNo = await (await page.waitForFunction(() => {
      const live = window.hvdControllers;
      if (!live || !live.stream.open) return null;
      const normal = Object.values(live.lcs).filter((lc) => lc.marker && lc.properties.state === "normal");
      return normal.length > 0 ? normal[0].properties.lcNo : null;
    }, null, { timeout: 30000 })).jsonValue();
    const colours = await page.evaluate(() => window.hvdControllers.colours);
    const marker = page.locator(`path.hvd-lc-${lcNo}`);
    assert.equal(await marker.getAttribute("fill"), colours.normal, `LC ${lcNo} drawn normal`);
    const legend = await page.locator(".hvd-lc-legend [data-colour]")
      .evaluateAll((dots) => dots.map((d) => d.getAttribute("data-colour")));
    assert.ok(legend.includes(colours["comm-lost"]) && legend.includes(colours.normal), `legend: ${legend}`);
    const layerCalls = await page.evaluate(() => performance.getEntriesByType("resource")
      .filter((e) => e.name.includes("/api/lc/status")).length);

    const changed = Date.now();
    server.rcControl(`fault ${lcNo} comm on`);
    await page.waitForFunction(([n, colour]) => {
      const path = document.querySelector(`path.hvd-lc-${n}`);
      return path && path.getAttribute("fill") === colour &&
        document.querySelector(`.hvd-alarms li[data-lc="${n}"]`) !== null;
    }, [lcNo, colours["comm-lost"]], { timeout: kWithin });
    const shownMs = Date.now() - changed;
    const alarm = await page.locator(`.hvd-alarms li[data-lc="${lcNo}"]`).innerText();
    assert.match(alarm, new RegExp(`LC ${lcNo}\\b.*communication lost`));
    assert.equal(await page.evaluate(() => performance.getEntriesByType("resource")
      .filter((e) => e.name.includes("/api/lc/status")).length), layerCalls, "the change came without a new layer fetch");

    // A click on the alarm zooms to the LC and shows its properties.
    await page.locator(`.hvd-alarms li[data-lc="${lcNo}"]`).click();
    await page.waitForSelector(".hvd-lc-popup", { timeout: 5000 });
    const popup = await page.locator(".hvd-lc-popup").innerText();
    assert.match(popup, /Communication lost/);
    assert.match(popup, /communication failure/);

    // The RC goes silent: once a poll has failed, the banner says since when.
    server.rcControl("mode silent");
    await page.waitForFunction(() => {
      const banner = document.querySelector(".hvd-lc-banner");
      return banner && banner.style.display !== "none" && /RC unreachable since/.test(banner.textContent);
    }, null, { timeout: 20000 });
    await page.screenshot({ path: screenshotPath });
    assert.deepEqual(problems, [], "the page ran without errors");
    return { lcNo, shownMs };
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

const started = Date.now();
const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db,
  workDir: path.join(values.build, "tests", "browser", "controllers-server"), database: "hvd_controllers",
});
const screenshot = path.join(values.build, "controllers.png");
try {
  const measured = await checkControllers(server, screenshot);
  console.log(`controller checks passed in ${Date.now() - started} ms; screenshot ${screenshot}`);
  console.log(JSON.stringify(measured, null, 2));
} catch (error) {
  console.error(`FAILED: ${error.message}`);
  process.exitCode = 1;
} finally {
  await server.stop();
}
