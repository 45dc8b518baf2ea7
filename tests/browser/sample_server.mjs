// The real server with the sample city, as a user runs it: scripts/sample-city
// in `workDir`, with the city in a database of its own on the throwaway
// MariaDB of the test run (dbDir).
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const kDatabase = "hvd_webmap";

// `command` of scripts/sample-city for workDir; throws when it fails.
function sampleCity(sourceDir, command, workDir, env) {
  const result = spawnSync(path.join(sourceDir, "scripts", "sample-city"), [command, workDir],
                           { encoding: "utf8", env: { ...process.env, ...env } });
  if (result.error) throw new Error(`sample-city ${command}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`sample-city ${command} failed: ${result.stderr}`);
}

// Its <dir>/env: KEY=VALUE lines.
function readEnv(workDir) {
  const env = {};
  for (const line of fs.readFileSync(path.join(workDir, "env"), "utf8").split("\n")) {
    const eq = line.indexOf("=");
    if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1);
  }
  return env;
}

// wwwDir: the web map to serve (default: the build's www/); https: HAProxy
// in front (deploy/haproxy.cfg with HTTPS and HTTP/2 on a self-signed
// certificate), baseUrl then its HTTPS address and directUrl the server's;
// city: tiny, small or city (the default).
export async function startSampleServer({ sourceDir, buildDir, dbDir, workDir, wwwDir, database = kDatabase,
                                          https = false, city }) {
  fs.rmSync(workDir, { recursive: true, force: true });
  const settings = { HVD_BUILD: buildDir, HVD_DB_DIR: dbDir, HVD_DATABASE: database };
  if (wwwDir) settings.HVD_WWW = wwwDir;
  settings.HVD_HTTPS = https ? "1" : "0";  // never what the caller's environment says
  if (city) settings.HVD_CITY = city;
  sampleCity(sourceDir, "start", workDir, settings);
  const env = readEnv(workDir);
  const stop = async () => {
    try {
      sampleCity(sourceDir, "stop", workDir, settings);
    } catch (error) {
      console.error(error.message);
    }
  };
  // A control line for the simulator (see halvard-rcsim --help).
  const rcControl = (line) => fs.appendFileSync(env.HVD_RC_CONTROL, `${line}\n`);
  return { baseUrl: env.HVD_BASE_URL, directUrl: env.HVD_DIRECT_URL, plainUrl: env.HVD_PLAIN_URL,
           certificateFile: env.HVD_TLS_CERT_FILE, stop, rcControl };
}
