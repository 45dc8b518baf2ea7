// The web map over HTTPS (run by CTest):
//   node webmap_https_test.mjs --source <source dir> --build <build dir> --db <throwaway MariaDB dir>
// Starts the tiny sample city behind HAProxy with deploy/haproxy.cfg
// (scripts/sample-city with HVD_HTTPS=1: a self-signed certificate, which
// only this test's browser trusts) and checks in Debian's chromium that a
// plain address ends on HTTPS, the page carries the console headers, every
// layer and the controllers' event stream work over HTTP/2, and nothing
// breaks the Content-Security-Policy.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { startSampleServer } from "./sample_server.mjs";
import { kLayers, launchBrowser, waitForDrawn, watchProblems } from "./map_page.mjs";

const { values } = parseArgs({ options: { source: { type: "string" }, build: { type: "string" }, db: { type: "string" } } });
if (!values.source || !values.build || !values.db) {
  console.error("usage: node webmap_https_test.mjs --source DIR --build DIR --db DIR");
  process.exit(2);
}
const chromium = process.env.HVD_CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(chromium)) {
  console.error(`FAILED: ${chromium} is missing; scripts/install-deps installs Debian's chromium`);
  process.exit(1);
}

async function checkOverHttps(server) {
  const browser = await launchBrowser({ trustCertificate: server.certificateFile });
  let problems = [];
  try {
    const page = await browser.context.newPage();
    problems = watchProblems(page);
    // Every violation, also one the console would not call an error.
    await page.addInitScript(() => {
      window.hvdPolicyViolations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.hvdPolicyViolations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`));
    });
    const answer = await page.goto(`${server.plainUrl}/www/index.html`);
    assert.equal(answer.status(), 200, "the page");
    assert.equal(page.url().split("#")[0], `${server.baseUrl}/www/index.html`, "the plain address ends on HTTPS");
    const headers = answer.headers();
    assert.match(headers["content-security-policy"] || "", /script-src 'self';.*frame-ancestors 'none'/);
    assert.equal(headers["x-frame-options"], "DENY");
    assert.equal(headers["referrer-policy"], "same-origin");
    assert.match(headers["strict-transport-security"] || "", /max-age=\d+/);

    await waitForDrawn(page, kLayers, null, 60000);
    await page.waitForFunction(() => window.hvdControllers && window.hvdControllers.stream.open, null, { timeout: 30000 });
    const seen = await page.evaluate(() => ({
      page: performance.getEntriesByType("navigation")[0].nextHopProtocol,
      rest: [...new Set(performance.getEntriesByType("resource")
        .filter((e) => e.name.includes("/datasnap/rest/") || e.name.includes("/api/lc/"))
        .map((e) => e.nextHopProtocol))],
      violations: window.hvdPolicyViolations,
    }));
    assert.equal(seen.page, "h2", "the page over HTTP/2");
    assert.deepEqual(seen.rest, ["h2"], "the layers and the LC status over HTTP/2");
    assert.deepEqual(seen.violations, [], "no Content-Security-Policy violation");
    await page.screenshot({ path: path.join(values.build, "webmap-https.png") });
    assert.deepEqual(problems, [], "the page ran without errors");
  } catch (error) {
    if (problems.length > 0) error.message += `\n  the page also reported:\n  ${problems.join("\n  ")}`;
    throw error;
  } finally {
    await browser.close();
  }
}

const started = Date.now();
const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir: values.db, https: true, city: "tiny",
  database: "hvd_webmap_https", workDir: path.join(values.build, "tests", "browser", "https-server"),
});
try {
  await checkOverHttps(server);
  console.log(`web map over HTTPS passed in ${Date.now() - started} ms; screenshot ${path.join(values.build, "webmap-https.png")}`);
} catch (error) {
  console.error(`FAILED: ${error.message}`);
  process.exitCode = 1;
} finally {
  await server.stop();
}
