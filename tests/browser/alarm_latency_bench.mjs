// From a fault at the RC simulator to its row in the alarm list (a
// benchmark, run by hand; see bench/README.md and bench/alarm-latency.sh):
//   node alarm_latency_bench.mjs --source DIR --build DIR --db DIR [--faults 20] [--city city]
// Starts the sample city, opens the map, and for each of `faults` LCs in
// turn sets a door-open fault at the simulator and times how long until the
// row is in the browser's list (read on each animation frame), then clears
// it again. Prints every time, the median and the 95th percentile, with the
// load average before and after.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { launchBrowser, openMap } from "./map_page.mjs";
import { startSampleServer } from "./sample_server.mjs";

const { values } = parseArgs({ options: {
  source: { type: "string" }, build: { type: "string" }, db: { type: "string" }, faults: { type: "string" },
  city: { type: "string" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node alarm_latency_bench.mjs --source DIR --build DIR --db DIR [--faults N] [--city tiny|small|city]");
  process.exit(2);
}
const faults = Number(values.faults || 20);
const load = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const percentile = (list, p) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db, city: values.city,
  database: "hvd_alarm_latency", workDir: path.join(values.build, "tests", "browser", "alarm-latency-server"),
});
const browser = await launchBrowser();
const loadBefore = load();
try {
  const page = await browser.context.newPage();
  await openMap(page, server.baseUrl);
  await page.waitForFunction(() => window.hvdControllers && window.hvdControllers.stream.open, null, { timeout: 30000 });
  const status = await (await fetch(`${server.baseUrl}/api/lc/status?bbox=-180,-90,180,90`)).json();
  const lcs = status.features.filter((f) => f.properties.state === "normal").map((f) => f.properties.lcNo);
  const times = [];
  for (let i = 0; i < faults; i++) {
    const lcNo = lcs[(i * 37) % lcs.length];
    const row = `.hvd-alarm-list li[data-lc="${lcNo}"]`;
    const setAt = Date.now();
    server.rcControl(`fault ${lcNo} door on`);
    await page.waitForSelector(row, { state: "attached", timeout: 30000 });
    times.push(Date.now() - setAt);
    console.log(`fault ${i + 1}, LC ${lcNo}: ${times[i]} ms`);
    server.rcControl(`fault ${lcNo} door off`);
    await page.waitForSelector(row, { state: "detached", timeout: 30000 });
  }
  console.log(JSON.stringify({ measuredAt: new Date().toISOString(), cores: os.cpus().length, faults,
                               medianMs: percentile(times, 50), p95Ms: percentile(times, 95),
                               minMs: Math.min(...times), maxMs: Math.max(...times), times,
                               loadBefore, loadAfter: load() }, null, 2));
} finally {
  await browser.close();
  await server.stop();
}
