// The real server with the sample city, as a user runs it: the city loaded
// into the throwaway MariaDB (scripts/testdb, scripts/load-city), the RC
// simulator playing the city's controllers, and halvard started from a folder
// of its own with www/ beside it, on a loopback port of the system's choice
// that it reports to a file.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { once } from "node:events";

// The default cipher key of the README, the one scripts/run uses.
const kCipherKey = "4876642d4170702d5365727665722d31";
const kDatabase = "hvd_webmap";
const kCity = ["city", "1"];  // size and seed, as scripts/run

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: "utf8", ...options });
  if (result.error) throw new Error(`${command}: ${result.error.message}`);
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} failed: ${result.stderr}`);
  return result.stdout;
}

// scripts/testdb's <dir>/env: KEY=VALUE lines.
function readDatabaseEnv(dbDir) {
  const env = {};
  for (const line of fs.readFileSync(path.join(dbDir, "env"), "utf8").split("\n")) {
    const eq = line.indexOf("=");
    if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1);
  }
  return env;
}

// The first line a child writes on standard output (the simulator's port).
// The rest of its output is read and dropped, so that it never blocks on a full pipe.
function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
      if (text === null) return;
      text += chunk;
      if (text.includes("\n")) {
        resolve(text.slice(0, text.indexOf("\n")).trim());
        text = null;
      }
    });
    child.on("exit", () => reject(new Error(`${what} ended without saying its port`)));
  });
}

async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, "exit");
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
  await exited;
  clearTimeout(timer);
}

// The port the server wrote to `portFile`; throws when it ended first.
async function reportedPort(server, portFile, errors) {
  for (;;) {
    if (fs.existsSync(portFile)) return Number(fs.readFileSync(portFile, "utf8").trim());
    if (server.exitCode !== null || server.signalCode !== null) throw new Error(`the server did not start: ${errors()}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// wwwDir: the web map to serve (default: the build's www/).
export async function startSampleServer({ sourceDir, buildDir, dbDir, workDir, wwwDir, database = kDatabase }) {
  const db = readDatabaseEnv(dbDir);
  const tool = (name) => path.join(buildDir, name);
  const sql = (statement) => run("mariadb", ["--no-defaults", `--user=${db.HVD_DB_USER}`,
    `--password=${db.HVD_DB_PASSWORD}`, `--socket=${db.HVD_DB_SOCKET}`, "-e", statement]);

  fs.rmSync(workDir, { recursive: true, force: true });
  const appDir = path.join(workDir, "app");
  fs.mkdirSync(appDir, { recursive: true });
  run(path.join(sourceDir, "scripts", "load-city"), [dbDir, ...kCity, database],
      { env: { ...process.env, HVD_CITYGEN: tool("halvard-citygen") } });
  const scenario = path.join(workDir, "city-scenario.txt");
  fs.writeFileSync(scenario, run(tool("halvard-citygen"), ["--size", kCity[0], "--seed", kCity[1], "--scenario"]));

  // The sample records are stamped relative to the database clock: kept
  // recent, so that the saturation layers stay coloured however long the checks run.
  const freshen = setInterval(() => {
    spawn("mariadb", ["--no-defaults", `--user=${db.HVD_DB_USER}`, `--password=${db.HVD_DB_PASSWORD}`,
      `--socket=${db.HVD_DB_SOCKET}`, database, "-e",
      "UPDATE SCS_L_INTTRAFFIC SET INT_CREDATE = INT_CREDATE + INTERVAL 30 SECOND;" +
      "UPDATE SCS_T_TFDT SET TFDT_CREDATE = TFDT_CREDATE + INTERVAL 30 SECOND;"], { stdio: "ignore" });
  }, 30000);
  const children = [];
  const stop = async () => {
    clearInterval(freshen);
    for (const child of children.reverse()) await stopChild(child);
    try {
      sql(`DROP DATABASE IF EXISTS ${database}`);
    } catch (error) {
      console.error(`could not drop ${database}: ${error.message}`);
    }
  };
  try {
    // Its standard input stays open for control lines (see halvard-rcsim --help).
    const rc = spawn(tool("halvard-rcsim"), ["--port", "0", "--big-endian", "--scenario", scenario],
                     { stdio: ["pipe", "pipe", "inherit"] });
    const rcControl = (line) => rc.stdin.write(`${line}\n`);
    children.push(rc);
    const rcPort = await firstLine(rc, "halvard-rcsim");

    const env = { ...process.env, HALVARD_CIPHER_KEY: kCipherKey, HALVARD_RUNTIME_DIR: path.join(workDir, "runtime") };
    const password = run(tool("halvard-passwd"), [], { input: db.HVD_DB_PASSWORD, env }).trim();
    fs.copyFileSync(tool("halvard"), path.join(appDir, "halvard"));
    fs.chmodSync(path.join(appDir, "halvard"), 0o755);
    fs.cpSync(wwwDir || path.join(buildDir, "www"), path.join(appDir, "www"), { recursive: true });

    const portFile = path.join(workDir, "port");
    fs.writeFileSync(path.join(appDir, "Velmora.ini"), [
      "[DBMS]", "DBMS_TYPE=MARIADB",
      "[MARIADB]", "SERVER=127.0.0.1", `PORT=${db.HVD_DB_PORT}`, `DBNAME=${database}`,
      `USER_ID=${db.HVD_DB_USER}`, `USER_PW=${password}`,
      "[COM-ENV]", "DB_CONNECTION_TIMEOUT=3", "GEOMETRY_FUNC=1", "RC_IP=127.0.0.1", `RC_MNTR_PORT=${rcPort}`,
      "RC_MNTR_PERIOD=1", "RC_MNTR_RETRYPERIOD=10", "RC_BIG_ENDIAN=1", "APP_CTRL_PORT=0",
      "[L10N]", "LANGUAGE=English", ""].join("\n"));
    const server = spawn(path.join(appDir, "halvard"), [],
                         { env: { ...env, HALVARD_PORT_FILE: portFile }, stdio: ["ignore", "ignore", "pipe"] });
    let errors = "";
    server.stderr.on("data", (chunk) => { errors += chunk; });
    children.push(server);
    const port = await reportedPort(server, portFile, () => errors);
    return { baseUrl: `http://127.0.0.1:${port}`, appDir, stop, rcControl };
  } catch (error) {
    await stop();
    throw error;
  }
}
