// The program's hand-over scripts, unchanged, in headless Chromium against
// the same stand-in site page the program's own view loads in the GUI test
// (tests/site/www/optimizer.html on tests/site/site_server.py over HTTPS):
// the box arrives intact through the engine's DecompressionStream, the drops
// merge lands in "qv:drops", and the same scripts again change nothing.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test, browser, closeBrowser, until } from '../harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..', '..');
const tool = process.env.QZ_SITE_SCRIPTS || join(repo, 'build', 'bin', 'qz-site-scripts');

async function startSite(dir) {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', join(dir, 'site.key'), '-out', join(dir, 'site.pem'), '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  const ports = join(dir, 'ports');
  const proc = spawn('python3', [join(repo, 'tests/site/site_server.py'), '--cert', join(dir, 'site.pem'),
    '--key', join(dir, 'site.key'), '--root', join(repo, 'tests/site/www'), '--port-file', ports,
    '--log', join(dir, 'requests.log'), '--lifetime', '300'], { stdio: ['ignore', 'ignore', 'inherit'] });
  // The server writes its ports once it listens; on a busy machine its start
  // can take many seconds. A server that ended before is told at once.
  let ended = null;
  proc.on('exit', (code, signal) => (ended = `the site server ended (${code ?? signal}) before listening`));
  await until(() => ended || existsSync(ports), 60000, 'the site server to listen');
  if (ended) throw new Error(ended);
  const [site] = readFileSync(ports, 'utf8').split(' ');
  return { proc, port: Number(site) };
}

const dir = mkdtempSync(join(tmpdir(), 'qz-site-'));
let server = null;
after(async () => {
  if (server) server.proc.kill();
  await closeBrowser();
  rmSync(dir, { recursive: true, force: true });
});

test('the hand-over scripts run unchanged in Chromium against the site page', { skip: !existsSync(tool) && `${tool} not built` }, async () => {
  server = await startSite(dir);
  const authority = `127.0.0.1:${server.port}`;
  const scripts = JSON.parse(execFileSync(tool, [authority, '3000'], { maxBuffer: 64 << 20 }));
  const b = await browser();
  // The test's own certificate is accepted in this context only.
  const context = await b.newContext({ ignoreHTTPSErrors: true });
  const page = await context.newPage();
  await page.goto(`https://${authority}/zive-da/optimizer?app=1`, { waitUntil: 'load' });

  for (const s of scripts.box) await page.evaluate(s);
  await page.waitForFunction(() => window.__results.box, null, { timeout: 30000 });
  const box = await page.evaluate(() => window.__results.box);
  assert.deepEqual({ ...box, parts: box.parts > 10 }, {
    v: 1, t: scripts.t, src: 'zeveru', n: 3000, a: 2, parts: true, heroes: 3000, last: 'hero 2999',
    format: 'quorvane-account/v2', name: 'Проба «box»',
  });

  await page.evaluate(scripts.drops);
  await page.waitForFunction(() => window.__results.drops, null, { timeout: 30000 });
  const drops = await page.evaluate(() => window.__results.drops);
  assert.deepEqual(drops, {
    v: 2, src: 'zeveru', t: 1713000002000, pcs: { '0a1b2c3d': 1713000002000 },
    accounts: { '0a1b2c3d.00000000000000aa': { chests: 2, recent: [1713000002000, 1713000001000] } },
  });

  // The same scripts again: the page keeps what it has and fires nothing.
  for (const s of scripts.box) await page.evaluate(s);
  await page.evaluate(scripts.drops);
  assert.deepEqual(await page.evaluate(() => window.__updates), { box: 1, drops: 1 });
  // The box's opening script left no transfer open.
  assert.equal(await page.evaluate(() => window.__qvBox), null);
  await context.close();
});
