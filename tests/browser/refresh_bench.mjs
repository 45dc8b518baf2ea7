// The cost of the web map's refreshes over the whole city, in Chromium
// against the sample city (a benchmark, run by hand; see bench/README.md):
//   node refresh_bench.mjs --source DIR --build DIR --db DIR [--www DIR] [--seconds 60] [--profile]
// --www serves another web map (an older one, to compare). Prints main-thread
// time per refresh and REST bytes per minute (on the wire, and uncompressed);
// with --profile, then the page's JavaScript functions that took the most
// time over a second window of the same length (the sampling profiler slows the page).

import path from "node:path";
import { parseArgs } from "node:util";
import { startSampleServer } from "./sample_server.mjs";
import { cityBounds, launchBrowser, measureRefreshes, profileMainThread, traceMainThread } from "./map_page.mjs";

const { values } = parseArgs({ options: {
  source: { type: "string" }, build: { type: "string" }, db: { type: "string" }, www: { type: "string" },
  seconds: { type: "string" }, profile: { type: "boolean" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node refresh_bench.mjs --source DIR --build DIR --db DIR [--www DIR] [--seconds N]");
  process.exit(2);
}
const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db, wwwDir: values.www,
  workDir: path.join(values.build, "tests", "browser", "bench-server"),
});
const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.baseUrl}/www/index.html`);
  await page.waitForFunction(() => window.hvdMap && window.hvdMap.map, null, { timeout: 15000 });
  const bounds = await cityBounds(server.baseUrl);
  await page.evaluate((b) => { window.hvdMap.map.fitBounds(b); }, bounds);
  // Settle: the first whole-city draw and one refresh.
  await page.waitForTimeout(20000);
  const windowMs = Number(values.seconds || 60) * 1000;
  const cost = await measureRefreshes(page, windowMs);
  const zoom = await page.evaluate(() => window.hvdMap.map.getZoom());
  const shot = path.join(values.build, `refresh-bench${values.www ? "-other" : ""}.png`);
  await page.screenshot({ path: shot });
  console.log(JSON.stringify({ www: values.www || "build", zoom, ...cost, screenshot: shot }, null, 2));
  if (values.profile) {
    console.log(JSON.stringify(await traceMainThread(page, windowMs), null, 2));
    console.log(JSON.stringify(await profileMainThread(page, windowMs), null, 2));
  }
} finally {
  await browser.close();
  await server.stop();
}

