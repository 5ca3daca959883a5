// Shared fixture of the browser tests: a private copy of the built program in a temp folder on a
// free loopback port, a headless Chromium, and helpers to look at the page as a user would.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ARTIFACTS = path.join(here, 'artifacts');

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const {port} = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Copies the program named by ZANOVI_BIN (with the ui/ folder beside it) into a fresh temp folder.
function copyProgram() {
  const bin = process.env.ZANOVI_BIN;
  if (!bin) throw new Error('Set ZANOVI_BIN to the built zanovi-stay (with ui/ beside it).');
  const source = path.resolve(bin);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zanovi-e2e-'));
  fs.copyFileSync(source, path.join(dir, 'zanovi-stay'));
  fs.chmodSync(path.join(dir, 'zanovi-stay'), 0o755);
  fs.cpSync(path.join(path.dirname(source), 'ui'), path.join(dir, 'ui'), {recursive: true, dereference: true});
  return dir;
}

function runProgram(dir, port, env) {
  const child = spawn(path.join(dir, 'zanovi-stay'), ['--headless'], {
    cwd: dir,
    // The vendor cloud points at a closed loopback port unless a test gives its own fake.
    env: {...process.env, ZANOVI_API_BASE: 'http://127.0.0.1:9', ...(env || {}), ZANOVI_PORT: String(port)},
    stdio: ['ignore', 'pipe', 'pipe']
  });
  let output = '';
  child.stdout.on('data', chunk => { output += chunk; });
  child.stderr.on('data', chunk => { output += chunk; });
  const exited = new Promise(resolve => child.once('exit', code => resolve(code)));
  const listening = new Promise((resolve, reject) => {
    const look = () => {
      const m = /Local engine listening at (http:\/\/\S+)/.exec(output);
      if (m) resolve(m[1]);
    };
    child.stdout.on('data', look);
    exited.then(code => reject(new Error('zanovi-stay exited (' + code + ') before listening:\n' + output)));
  });
  return {child, exited, listening, output: () => output};
}

// Starts a private engine. `restart()` runs the same folder on the same port again after `stop()`.
// `options.env` adds environment variables, e.g. to point an outside service at a loopback fake.
export async function startEngine(options) {
  const env = options && options.env;
  const dir = copyProgram();
  const port = await freePort();
  let run = runProgram(dir, port, env);
  const engine = {
    dir, port, url: await withTimeout(run.listening, 30000, 'the engine did not report its address'),
    async stop() {
      if (run.child.exitCode === null && run.child.signalCode === null) {
        run.child.kill('SIGTERM');
        const code = await Promise.race([run.exited, new Promise(r => setTimeout(() => r('timeout'), 10000))]);
        if (code === 'timeout') { run.child.kill('SIGKILL'); await run.exited; }
      }
    },
    async restart() {
      run = runProgram(dir, port, env);
      engine.url = await withTimeout(run.listening, 30000, 'the engine did not report its address');
    },
    async cleanup() {
      await engine.stop();
      fs.rmSync(dir, {recursive: true, force: true, maxRetries: 5, retryDelay: 200});
    },
    // Calls the JSON API directly, as another desk or phone would.
    async call(method, route, body) {
      const res = await fetch(new URL(route, engine.url), {
        method, headers: body ? {'Content-Type': 'application/json'} : {}, body: body ? JSON.stringify(body) : undefined
      });
      const data = await res.json();
      if (!res.ok || data.ok === false) throw new Error(method + ' ' + route + ' refused: ' + JSON.stringify(data));
      return data;
    },
    state() { return engine.call('GET', '/api/state'); }
  };
  return engine;
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([promise, new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('Timed out: ' + what)), ms); })])
    .finally(() => clearTimeout(timer));
}

export function launchBrowser() {
  return chromium.launch({executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS});
}

// Opens a page that records script errors and stubs window.print (headless Chromium has no print
// dialog); `problems` lists everything that went wrong inside the page.
export async function openPage(browser, engine, options) {
  const context = await browser.newContext({locale: 'en-GB', ...(options || {viewport: {width: 1280, height: 900}})});
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const problems = [];
  page.on('pageerror', err => problems.push('page error: ' + err.message));
  page.on('console', msg => { if (msg.type() === 'error') problems.push('console: ' + msg.text()); });
  await page.addInitScript(() => { window.__printed = []; window.print = () => { window.__printed.push(document.getElementById('printRoot').innerHTML); }; });
  await page.goto(engine.url);
  await page.waitForFunction(() => document.getElementById('connLabel').textContent === 'Engine online');
  return {page, context, problems};
}

// Saves a screenshot of the screen as it stands, without the passing notices.
export async function shot(page, name, fullPage = true) {
  fs.mkdirSync(ARTIFACTS, {recursive: true});
  await page.evaluate(() => { document.querySelectorAll('#toasts .toast').forEach(t => t.remove()); window.scrollTo(0, 0); });
  await page.screenshot({path: path.join(ARTIFACTS, name + '.png'), fullPage});
}

export async function nav(page, name) {
  await page.getByRole('navigation', {name: 'Main'}).getByRole('link', {name}).click();
  await page.locator('main h1:visible').first().waitFor();
}

export function isoDate(offsetDays = 0) {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}
