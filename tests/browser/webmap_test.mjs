// The browser test of the web map (run by CTest):
//   node webmap_test.mjs --source <source dir> --build <build dir> --db <throwaway MariaDB dir>
// Starts the server with the sample city, checks the page in Debian's
// chromium and writes <build dir>/webmap.png and webmap-*.png beside it, and
// the whole-city refresh cost to <build dir>/webmap-bench.json.
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { startSampleServer } from "./sample_server.mjs";
import { checkWebMap } from "./webmap_checks.mjs";
import { checkOperatorMap } from "./webmap_operator_checks.mjs";

const { values } = parseArgs({ options: { source: { type: "string" }, build: { type: "string" }, db: { type: "string" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node webmap_test.mjs --source DIR --build DIR --db DIR");
  process.exit(2);
}
const chromium = process.env.HVD_CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(chromium)) {
  console.error(`FAILED: ${chromium} is missing; scripts/install-deps installs Debian's chromium`);
  process.exit(1);
}
for (const name of ["halvard", "halvard-rcsim", "halvard-citygen", "halvard-passwd", "www/index.html"]) {
  if (!fs.existsSync(path.join(values.build, name))) {
    console.error(`FAILED: ${path.join(values.build, name)} is missing; build the project first`);
    process.exit(1);
  }
}

const started = Date.now();
const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db,
  workDir: path.join(values.build, "tests", "browser", "sample-server"),
});
const screenshot = path.join(values.build, "webmap.png");
try {
  const measured = await checkWebMap(server.baseUrl, screenshot);
  const operator = await checkOperatorMap(server.baseUrl, values.build);
  const bench = path.join(values.build, "webmap-bench.json");
  fs.writeFileSync(bench, JSON.stringify({ measuredAt: new Date().toISOString(), ...operator }, null, 2) + "\n");
  console.log(`web map checks passed in ${Date.now() - started} ms; screenshots ${screenshot} and webmap-*.png beside it`);
  console.log(JSON.stringify({ ...measured, ...operator }, null, 2));
} catch (error) {
  // The stack says which wait ran out.
  console.error(`FAILED: ${error.stack || error.message}`);
  process.exitCode = 1;
} finally {
  await server.stop();
}
