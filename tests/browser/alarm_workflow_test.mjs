// The browser test of the alarm workflow (run by CTest):
//   node alarm_workflow_test.mjs --source <source dir> --build <build dir>
// Starts the small sample city on a MariaDB of its own (so that the test may
// freeze it) with the RC simulator, opens two maps as two operators would and
// checks in Debian's chromium: an acknowledgement made in one shows in the
// other, by button and by the A key, and ends when its alarm clears; the
// alarm tone is off until turned on, and the choice survives a reload; the
// banner tells a database that answers without recent traffic records from
// one that does not answer, and every layer is read again when it answers
// again; with the RC stopped, the markers and alarm rows are the last known.
// Writes <build dir>/alarm-stale.png.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import { kEmptyAnswer, launchBrowser, openMap, replaceLayer, watchProblems } from "./map_page.mjs";
import { startSampleServer } from "./sample_server.mjs";

const { values } = parseArgs({ options: { source: { type: "string" }, build: { type: "string" } } });
if (!values.source || !values.build) {
  console.error("usage: node alarm_workflow_test.mjs --source DIR --build DIR");
  process.exit(2);
}

const alarmRow = (lcNo) => `.hvd-alarm-list li[data-lc="${lcNo}"]`;
const ackText = (lcNo) => `${alarmRow(lcNo)} .hvd-alarm-ack`;

async function openConsole(page, baseUrl) {
  await openMap(page, baseUrl);
  await page.waitForFunction(() => window.hvdControllers && window.hvdControllers.stream.open, null, { timeout: 30000 });
}

// Waits for `test` on `page`; says what the alarm list and the banners read when it does not come.
async function waitOn(page, what, test, arg, timeout = 10000) {
  await page.waitForFunction(test, arg, { timeout }).catch(async (error) => {
    const panel = await page.locator(".hvd-alarms").innerText().catch(() => "(no alarm list)");
    const banners = await page.locator(".hvd-banners").innerText().catch(() => "(no banners)");
    throw new Error(`${error.message}\n  waiting for ${what}; the alarm list reads:\n${panel}\n  the banners:\n${banners}`);
  });
}

async function normalLCs(baseUrl) {
  const answer = await (await fetch(`${baseUrl}/api/lc/status?bbox=-180,-90,180,90`)).json();
  return answer.features.filter((f) => f.geometry && f.properties.state === "normal").map((f) => f.properties.lcNo);
}

// One operator acknowledges, the other sees it; the acknowledgement ends with its alarm.
async function checkSharedAcknowledgement(one, other, server, lcs) {
  const [door, comm] = lcs;
  server.rcControl(`fault ${door} door on`);
  server.rcControl(`fault ${comm} comm on`);
  for (const page of [one, other]) {
    await waitOn(page, "both alarms", (rows) => rows.every((row) => document.querySelector(row)),
                 [door, comm].map(alarmRow));
  }
  assert.equal(await other.locator(`${alarmRow(door)} .hvd-ack-button`).innerText(), "Acknowledge");

  // When the other map heard of it, by its own clock (the machine's, as the call's).
  await other.evaluate(() => { window.hvdMap.map.once("hvdacks", () => { window.ackHeardAt = Date.now(); }); });
  const answered = one.waitForResponse(/\/api\/lc\/acks$/);
  await one.locator(`${alarmRow(door)} .hvd-ack-button`).click();
  await waitOn(other, "the acknowledgement in the other map", (selector) => {
    const ack = document.querySelector(selector);
    return ack && /^acknowledged at \d\d:\d\d:\d\d$/.test(ack.textContent);
  }, ackText(door), 5000);
  // From the call's start (not the click's, which the test's driving delays).
  const timing = (await answered).request().timing();
  const seenAfterMs = Math.round((await other.evaluate(() => window.ackHeardAt)) - timing.startTime);
  const answeredInMs = Math.round(timing.responseEnd);
  assert.equal(await one.locator(ackText(door)).innerText(), await other.locator(ackText(door)).innerText(),
               "one time for both");
  assert.equal(await one.locator(`${alarmRow(door)} .hvd-ack-button`).count(), 0);

  // The keyboard: A on a focused row acknowledges it.
  await other.locator(alarmRow(comm)).focus();
  await other.keyboard.press("a");
  await waitOn(one, "the acknowledgement made by key", (selector) => {
    const ack = document.querySelector(selector);
    return ack && /^acknowledged at /.test(ack.textContent);
  }, ackText(comm), 5000);
  assert.match(await other.locator(alarmRow(comm)).getAttribute("aria-label"), /acknowledged at \d\d:\d\d:\d\d/);

  // The server refuses an alarm that is not there, in its JSON error.
  const refused = await fetch(`${server.baseUrl}/api/lc/acks`, {
    method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ lcNo: lcs[2], kind: "doorOpen" }),
  });
  assert.equal(refused.status, 409);
  assert.deepEqual(await refused.json(), { error: `LC ${lcs[2]} has no doorOpen alarm now` });

  // The door closes: the acknowledgement ends; a new opening is a new alarm to acknowledge.
  server.rcControl(`fault ${door} door off`);
  await waitOn(one, "the alarm cleared", (selector) => !document.querySelector(selector), alarmRow(door));
  server.rcControl(`fault ${door} door on`);
  for (const page of [one, other]) {
    await waitOn(page, "the alarm again, not acknowledged",
                 (selector) => document.querySelector(selector), `${alarmRow(door)} .hvd-ack-button`);
  }
  assert.match(await one.locator(ackText(comm)).innerText(), /^acknowledged at /, "the other one stays");
  return { seenAfterMs, answeredInMs };
}

// Off until the operator turns it on; the choice is kept; a new alarm sounds.
// (A fresh page has the acknowledgements too.)
async function checkSound(page, server, [, comm, , flash]) {
  const toggle = page.getByLabel("Sound on a new alarm");
  assert.equal(await toggle.isChecked(), false, "the tone is off by default");
  await toggle.check();
  await page.reload();
  await page.waitForFunction(() => window.hvdControllers && window.hvdControllers.stream.open, null, { timeout: 30000 });
  assert.equal(await page.getByLabel("Sound on a new alarm").isChecked(), true, "the choice after a reload");
  await waitOn(page, "the acknowledgement on a fresh page", (selector) => {
    const ack = document.querySelector(selector);
    return ack && /^acknowledged at /.test(ack.textContent);
  }, ackText(comm));
  await waitOn(page, "the two alarms", () => document.querySelectorAll(".hvd-alarm-list li").length >= 2, null);
  const before = await page.evaluate(() => window.hvdMap.alarmSound.played);
  server.rcControl(`fault ${flash} flash on`);
  await waitOn(page, "a tone for the new alarm", (n) => window.hvdMap.alarmSound.played > n, before);
}

// What the banner says of the database, from the server's own check.
async function checkDatabaseState(page, server) {
  await waitOn(page, "the database's state", () => window.hvdMap.database.state() &&
               window.hvdMap.database.state().answering === true, null);
  const banner = page.locator(".hvd-banner");
  const restore = await replaceLayer(page, "LinkDS", () => kEmptyAnswer);
  await waitOn(page, "the banner of a database without traffic records", () =>
    /No data from the server for Link saturation: the database answers, but has no traffic records of the last 2 minutes/
      .test(document.querySelector(".hvd-banner").textContent), null, 30000);
  await restore();
  await banner.waitFor({ state: "hidden", timeout: 30000 });

  // The database stops answering (frozen), then answers again.
  const pid = Number(fs.readFileSync(path.join(server.dbDir, "mariadbd.pid"), "utf8"));
  process.kill(pid, "SIGSTOP");
  try {
    await waitOn(page, "the banner of a database that does not answer", () =>
      /the database does not answer \(since \d\d:\d\d:\d\d\)/.test(document.querySelector(".hvd-banner").textContent),
                 null, 40000);
  } finally {
    process.kill(pid, "SIGCONT");
  }
  await waitOn(page, "the database answering again", () => window.hvdMap.database.state().answering, null, 30000);
  const back = await page.evaluate(() => Date.now());
  // Every layer shown is read again at once, not at the end of its back-off.
  await waitOn(page, "every layer read again", (after) => window.hvdMap.feedList()
    .filter((feed) => window.hvdMap.map.hasLayer(feed.group) && window.hvdMap.map.getZoom() >= (feed.def.minZoom || 0))
    .every((feed) => feed.at !== null && feed.at >= after - 1000), back, 6000);
  await banner.waitFor({ state: "hidden", timeout: 30000 });
}

// The RC stops: markers and alarm rows are the last known.
async function checkStale(page, server, shots) {
  assert.equal(await page.locator(".hvd-alarm-stale").count(), 0, "stale while the RC answers");
  const pids = fs.readFileSync(path.join(server.workDir, "pids"), "utf8");
  const rc = Number(/^rc (\d+)$/m.exec(pids)[1]);
  process.kill(rc, "SIGTERM");
  await waitOn(page, "the rows marked as the last known", () => {
    const rows = document.querySelectorAll(".hvd-alarm-list li");
    return rows.length > 0 && [...rows].every((r) => r.classList.contains("hvd-alarm-stale") &&
                                                      /last known/.test(r.textContent));
  }, null, 30000);
  assert.ok(await page.evaluate(() => document.querySelector(".leaflet-hvd-controllers-pane").classList.contains("hvd-lc-stale")),
            "the markers are drawn as stale");
  const grey = await page.evaluate(() => getComputedStyle(document.querySelector("path.hvd-lc")).filter);
  assert.match(grey, /grayscale/);
  await page.locator(".hvd-alarm-list li").first().press("Enter");
  await waitOn(page, "the popup of the last known state", () => {
    const popup = document.querySelector(".leaflet-popup .hvd-lc-popup");
    return popup && /Last known state/.test(popup.textContent);
  }, null, 5000);
  await page.waitForTimeout(500);  // the popup's fade
  await page.screenshot({ path: path.join(shots, "alarm-stale.png") });
}

const started = Date.now();
const workDir = path.join(values.build, "tests", "browser", "alarm-workflow-server");
const dbDir = path.join(values.build, "tests", "browser", "alarm-workflow-db");
process.env.HVD_COM_ENV = "READY_DB_AGE=3";  // the database's state follows within seconds
const server = await startSampleServer({
  sourceDir: values.source, buildDir: values.build, dbDir, workDir, database: "hvd_alarm_workflow", city: "small",
});
server.workDir = workDir;
server.dbDir = dbDir;
const browser = await launchBrowser();
let watched = [];
const problems = () => watched.flat();
try {
  const one = await browser.context.newPage();
  const other = await browser.context.newPage();
  // The frozen database and the stopped RC fail requests on purpose.
  const expected = (text) => /api\/lc\/events|TServerMethods|ERR_CONNECTION_REFUSED|status of 5\d\d/.test(text);
  watched = [one, other].map((page) => watchProblems(page, expected));
  await openConsole(one, server.baseUrl);
  await openConsole(other, server.baseUrl);
  const lcs = await normalLCs(server.baseUrl);
  assert.ok(lcs.length >= 4, `only ${lcs.length} normal LCs`);
  const ackTimes = await checkSharedAcknowledgement(one, other, server, lcs);
  await other.close();
  await checkSound(one, server, lcs);
  await checkDatabaseState(one, server);
  await checkStale(one, server, values.build);
  assert.deepEqual(problems(), [], "the page ran without errors");
  console.log(`alarm workflow checks passed in ${Date.now() - started} ms; the acknowledgement reached ` +
              `the other map ${ackTimes.seenAfterMs} ms after the call began (answered after ${ackTimes.answeredInMs} ms)`);
} catch (error) {
  if (problems().length > 0) error.message += `\n  the page also reported:\n  ${problems().join("\n  ")}`;
  console.error(`FAILED: ${error.stack}`);
  process.exitCode = 1;
} finally {
  await browser.close();
  await server.stop();
}
