// First contentful paint of index.html in headless Chromium through the page
// test host, against a blank page of the same host, five loads each.
//   node bench/gui/page_paint.mjs        (qz-pagehost from build/, or QZ_PAGEHOST)
import { cpus, loadavg } from 'node:os';
import { openHarness, closeBrowser } from '../../tests/pages/harness.mjs';

const LOADS = 5;

async function firstPaints(h, page, path, ready) {
  const samples = [];
  for (let i = 0; i < LOADS; i++) {
    await page.goto(h.url + path);
    if (ready) await page.waitForSelector(ready, { state: 'attached' });
    samples.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const find = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
            if (find()) return resolve(find().startTime);
            new PerformanceObserver(() => find() && resolve(find().startTime)).observe({ type: 'paint', buffered: true });
          }),
      ),
    );
  }
  return samples.sort((a, b) => a - b);
}

const h = await openHarness();
try {
  const page = await h.context.newPage();
  // The blank page paints nothing, so its baseline is the emblem picture alone.
  const blank = await firstPaints(h, page, 'img/emblem.svg', null);
  const home = await firstPaints(h, page, 'index.html', 'body[data-ready="1"]');
  const median = (s) => s[Math.floor(s.length / 2)];
  console.log(`first contentful paint, median of ${LOADS} loads (ms)`);
  console.log(`  emblem.svg alone  ${median(blank).toFixed(0).padStart(6)}   (${blank.map((s) => s.toFixed(0)).join(', ')})`);
  console.log(`  index.html        ${median(home).toFixed(0).padStart(6)}   (${home.map((s) => s.toFixed(0)).join(', ')})`);
  console.log(`  ratio             ${(median(home) / median(blank)).toFixed(2).padStart(6)}`);
  console.log(`(load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores)`);
} finally {
  await h.close();
  await closeBrowser();
}
