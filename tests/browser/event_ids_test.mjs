// The web map's following of the live status stream's event ids
// (www/js/event-ids.js): when the page must read the status layer again.
// Node.js alone, no browser (run by CTest):
//   node event_ids_test.mjs --source <source dir>
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { parseArgs } from "node:util";
import vm from "node:vm";

const { values } = parseArgs({ options: { source: { type: "string" } } });
if (!values.source) {
  console.error("usage: node event_ids_test.mjs --source DIR");
  process.exit(2);
}
const script = fs.readFileSync(path.join(values.source, "www/js/event-ids.js"), "utf8");
const page = {};
vm.runInNewContext(script, { window: page });
const { createIdFollower } = page.hvdEventIds;

// Each row: the last event ids one page holds as its events come, across its
// stream's reconnects, and at which of them it reads the layer again.
const cases = [
  { what: "events one after another", ids: ["ab12-7", "ab12-8", "ab12-9"], missed: [] },
  { what: "a returning stream's greeting names the id the page gave", ids: ["ab12-7", "ab12-8", "ab12-8", "ab12-9"], missed: [] },
  { what: "a number skipped", ids: ["ab12-7", "ab12-9", "ab12-10"], missed: [1] },
  { what: "the greeting of a stream that lost the replay (the fault of issue 34)", ids: ["ab12-7", "ab12-43", "ab12-44"], missed: [1] },
  { what: "another run of the server", ids: ["ab12-7", "cd34-2"], missed: [1] },
  { what: "no id yet, then the first", ids: ["", "ab12-7", "ab12-8"], missed: [] },
  { what: "an id that is not the server's is passed over", ids: ["ab12-7", "x", "ab12-8"], missed: [] },
  { what: "an older id again is no gap", ids: ["ab12-9", "ab12-8", "ab12-10"], missed: [] },
  { what: "after a gap, counted on from the new id", ids: ["ab12-7", "ab12-12", "ab12-13", "ab12-15"], missed: [1, 3] },
];
let failed = 0;
for (const { what, ids, missed } of cases) {
  const follower = createIdFollower();
  const got = [];
  ids.forEach((id, at) => { if (follower.see(id)) got.push(at); });
  try {
    assert.deepEqual(got, missed);
  } catch (error) {
    failed++;
    console.error(`FAILED: ${what}: read again at ${JSON.stringify(got)}, expected ${JSON.stringify(missed)}`);
  }
}
if (failed) process.exit(1);
console.log(`event ids: ${cases.length} cases passed`);
