// Sample answers for the preview mode: the page opened in a plain browser,
// without the program, shows what it would look like with a game open and an
// account read. Nothing here is ever used inside the program.

const NOW = Date.now();

const SAMPLE = {
  settings_get: { close_to_tray: true, quiet: false, lang: 'ru', scale: 1, optscale: null, live: true, autostart: false },
  app_info: { version: '0.7.7', site: 'https://quorvane.app', reader: true, game: { state: 'no_game' } },
  box_summary: {
    heroes: 412,
    artifacts: 2861,
    relics: 14,
    resources: {},
    shards: {},
    game_version: '11.95.0',
    account: { id_hash: 'a3f1c2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90', level: 87 },
    t: NOW - 25 * 60000,
  },
  site_status: { signed_in: true, name: 'Preview', synced_t: NOW - 3600000, box_t: NOW - 3600000, t: NOW - 60000 },
  programs_list: [],
  game_state: { running: true, pid: 4242, hwnd: 1, client: { x: 0, y: 0, w: 1600, h: 900 }, foreground: true, minimized: false },
  counters: null,
  reader_diag: { session: true, last_error: '' },
  diag_info: { version: '0.7.7', os: 'preview', arch: '', optimizer_view: false, site: null },
};

export function previewInvoke(cmd) {
  if (Object.prototype.hasOwnProperty.call(SAMPLE, cmd)) return Promise.resolve(structuredClone(SAMPLE[cmd]));
  return Promise.resolve(null);
}
