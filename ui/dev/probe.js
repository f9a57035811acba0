// A developer page for the program's own tests: it drives the bridge from a
// real page and reports what it saw through the test binary's probe_report.
const b = window.qzBridge;
const label = b ? b.label : 'none';
const report = (key, value) => b.invoke('probe_report', { key: `${label}:${key}`, value }).catch(() => {});
const once = new Set();
const reportOnce = (key, value) => {
  if (once.has(key)) return;
  once.add(key);
  report(key, value);
};

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, error: e, type: typeof e };
  }
}

async function main() {
  if (!b) return;
  b.listen('probe-event', (p) => reportOnce('probe_event', p));
  b.listen('probe-page', (p) => reportOnce('probe_page', p));
  b.listen('overlay-enabled', (p) => report('overlay_enabled', p));
  b.listen('overlay-edit', (p) => report('overlay_edit', p));
  b.listen('box-updated', (p) => report('box_updated', p));
  b.listen('live-error', (p) => report('live_error', p));
  window.addEventListener('storage', (e) => {
    if (e.key === 'qh:probe') reportOnce('storage_event', e.newValue);
  });
  report('loaded', { href: location.href, inline: window.__probeInline === true });
  if (label === 'overlay' && location.search === '?overlay-test') {
    // The overlay over a stand-in game: what the overlay loop tells the page,
    // two mouse-catching boxes, and the clicks that reach the page.
    b.listen('overlay-visible', (p) => report('visible', p));
    b.listen('overlay-geometry', (p) => report('geometry', p));
    b.listen('game-state', (p) => reportOnce('game_state', p));
    document.addEventListener('mousedown', (e) => report('mousedown', { x: e.clientX, y: e.clientY }));
    const rects = [{ x: 10, y: 20, w: 100, h: 50 }, [300, 200, 80, 60, 0]];
    report('hit_rects', await settle(b.invoke('overlay_hit_rects', { rects })));
    return;
  }
  if (label !== 'main') return;

  const scenario = location.search.slice(1);
  if (scenario === 'site') {
    // The site view over this page: the main page cannot report as the
    // site, the box is stored before the view opens, and what the view's
    // page reports comes back as events. The page's own colour tells it
    // apart from the site's page in a capture of the screen.
    document.documentElement.style.background = '#5a1e3c';
    document.body.style.background = '#5a1e3c';
    b.listen('site-report', (p) => {
      report('site_report', p);
      // The screen once the site page has done everything it does.
      if (p && p.name === 'still here') {
        b.invoke('probe_screenshot', { name: 'site-view' }).then((saved) => report('screenshot', saved), () => {});
      }
    });
    b.listen('box-sent', (p) => report('box_sent', p));
    report('site_report_main', await settle(b.invoke('site_report', { report: { signed_in: true, name: 'main' } })));
    report('bounds_first', await settle(b.invoke('optimizer_bounds', { rect: { x: 0, y: 0, w: 10, h: 10 } })));
    report('box_put', await settle(b.invoke('probe_box_put', { heroes: 3000 })));
    const rect = { x: 40.5, y: 80, w: 900, h: 560 };
    report('open', await settle(b.invoke('optimizer_open', { rect, path: '/zive-da/optimizer?test=webkit' })));
    return;
  }
  if (scenario === 'close-to-tray' || scenario === 'close-exit') {
    if (scenario === 'close-exit') {
      report('settings_set', await settle(b.invoke('settings_set', { key: 'close_to_tray', value: false })));
    }
    report('close', await settle(b.invoke('window_action', { action: 'close' })));
    return;
  }
  if (scenario === 'fonts') {
    // The program's own fonts through the pages' style sheet: every face,
    // Latin and Cyrillic, loaded from the program's resources.
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = '../base.css';
    await new Promise((done) => {
      link.onload = done;
      link.onerror = done;
      document.head.append(link);
    });
    const wanted = [['400', 'Fira Sans'], ['500', 'Fira Sans'], ['600', 'Fira Sans'], ['700', 'Fira Sans Condensed']];
    for (const [weight, family] of wanted) {
      await document.fonts.load(`${weight} 16px "${family}"`, 'Aa Жж').catch(() => {});
    }
    await document.fonts.ready;
    const faces = [...document.fonts].map((f) => ({
      family: f.family.replace(/"/g, ''),
      weight: String(f.weight),
      cyrillic: /U\+0*400/i.test(f.unicodeRange),
      status: f.status,
    }));
    report('fonts', faces);
    report('body_font', getComputedStyle(document.body).fontFamily);
    return;
  }
  if (scenario === 'copy') {
    // The way the diagnostics are copied when the clipboard API is missing.
    const area = document.createElement('textarea');
    area.value = 'qz-copied-text';
    document.body.append(area);
    area.select();
    report('copy', document.execCommand('copy'));
    report('clipboard', await settle(b.invoke('probe_clipboard', {})));
    return;
  }
  if (scenario === 'close-on-flag') {
    // Closes the window each time the test raises the flag "close".
    for (let n = 1; ; n += 1) {
      while (!(await b.invoke('probe_flag', { name: 'close' }).catch(() => false))) {
        await new Promise((r) => setTimeout(r, 100));
      }
      report(`close${n}`, await settle(b.invoke('window_action', { action: 'close' })));
    }
  }

  report('app_info', await settle(b.invoke('app_info')));
  report('unknown', await settle(b.invoke('no_such_command', {})));
  report('bad_args', await settle(b.invoke('window_action', { action: 5 })));
  await b.invoke('probe_emit_from_thread', {});
  report('settings_set', await settle(b.invoke('settings_set', { key: 'lang', value: 'en' })));
  report('settings_get', await settle(b.invoke('settings_get')));

  // A link to the web never navigates the view.
  const a = document.createElement('a');
  a.href = 'https://example.com/outside';
  a.textContent = 'outside';
  document.body.append(a);
  a.click();
  report('open_refused', await settle(b.openUrl('file:///etc/passwd')));
  b.openUrl('javascript:alert(1)').catch(() => {});
  report('open_done', await settle(b.openUrl('https://example.org/docs?q=1')));
  await new Promise((r) => setTimeout(r, 800));
  report('after_click', location.href);

  // Page events reach both windows; the overlay may load much later on a
  // busy machine, so repeat for up to half a minute.
  for (let i = 0; i < 120; i += 1) {
    b.emit('probe-page', { from: label, n: i });
    localStorage.setItem('qh:probe', String(i));
    await new Promise((r) => setTimeout(r, 250));
  }
}

main();
