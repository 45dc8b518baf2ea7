// The web map's first look, straight from the server over HTTP/1.1 against
// through HAProxy over HTTPS with HTTP/2 (a benchmark, run by hand; see
// bench/README.md):
//   node first_look_bench.mjs --source DIR --build DIR --db DIR [--runs 5] [--city city]
// Starts the sample city behind deploy/haproxy.cfg (scripts/sample-city with
// HVD_HTTPS=1) and, for each run, in a fresh browser (empty cache) each way in
// turn, measures the navigation to every layer drawn at the opening view and
// the first press of home to the whole city drawn. Prints every run and the
// medians, with the load average before and after.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { startSampleServer } from "./sample_server.mjs";
import { launchBrowser, measureFirstLook } from "./map_page.mjs";

const { values } = parseArgs({ options: {
  source: { type: "string" }, build: { type: "string" }, db: { type: "string" }, runs: { type: "string" },
  city: { type: "string" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node first_look_bench.mjs --source DIR --build DIR --db DIR [--runs N] [--city tiny|small|city]");
  process.exit(2);
}
const runs = Number(values.runs || 5);
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const load = () => fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db, https: true, city: values.city,
  database: "hvd_first_look", workDir: path.join(values.build, "tests", "browser", "first-look-server"),
});
const ways = { "direct HTTP/1.1": { url: server.directUrl }, "HAProxy HTTPS": { url: server.baseUrl, trust: true } };
const results = Object.fromEntries(Object.keys(ways).map((name) => [name, []]));
const loadBefore = load();
try {
  for (let run = 1; run <= runs; run++) {
    for (const [name, way] of Object.entries(ways)) {
      const browser = await launchBrowser(way.trust ? { trustCertificate: server.certificateFile } : {});
      try {
        const look = await measureFirstLook(browser.context, `${way.url}/www/index.html`);
        results[name].push(look);
        console.log(`run ${run}, ${name}: ${JSON.stringify(look)}`);
      } finally {
        await browser.close();
      }
    }
  }
  const summary = Object.fromEntries(Object.entries(results).map(([name, looks]) => [name, {
    openMsMedian: median(looks.map((l) => l.openMs)), homeMsMedian: median(looks.map((l) => l.homeMs)),
    openMs: looks.map((l) => l.openMs), homeMs: looks.map((l) => l.homeMs), protocols: looks[0].protocols }]));
  console.log(JSON.stringify({ measuredAt: new Date().toISOString(), cores: os.cpus().length, runs,
                               loadBefore, loadAfter: load(), ...summary }, null, 2));
} finally {
  await server.stop();
}
