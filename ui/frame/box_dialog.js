// The my-account dialog: the counts of the last read, the read's progress,
// saving the read to a file, and the game accounts seen on this PC with a
// way to forget one.

import { errorText } from '../bridge.js';
import { failureText } from './problems.js';
import { agoChangesAt, agoParts } from '../format.js';
import { state, text, call, toast, repaint, timesMoveAt, byId, setText, setProp, fillOnChange } from './frame.js';
import { accounts, ago } from './status.js';

const FORGET_ARM_MS = 4000;

// Forget buttons pressed once, by account key, with the timer that disarms them.
const forgetArmed = new Map();

function paintAccounts() {
  const known = accounts();
  const count = known ? known.count() : 0;
  setProp(byId('acct-box'), 'hidden', count === 0);
  if (!known || count === 0) return;
  const current = known.read().cur;
  const now = Date.now();
  const shown = known.list();
  // What each row shows: the list is rebuilt only when that changes.
  const rows = shown.map((entry) => {
    const parts = [];
    if (typeof entry.level === 'number') parts.push(text('acct.lv', { n: entry.level }));
    if (entry.ak === current) parts.push(text('acct.now'));
    else {
      timesMoveAt(agoChangesAt(entry.t, now));
      const [key, n] = agoParts(entry.t, now);
      parts.push(text(key, { n }));
    }
    return [entry.ak, known.label(entry, state.lang), parts.join(' · '), forgetArmed.has(entry.ak) ? text('acct.sure') : text('acct.forget')];
  });
  const list = byId('acct-list');
  fillOnChange(list, JSON.stringify(rows), () => {
    list.replaceChildren();
    for (const [ak, label, said, press] of rows) {
      const li = document.createElement('li');
      li.dataset.ak = ak;
      const who = document.createElement('div');
      const name = document.createElement('b');
      name.textContent = label;
      const line = document.createElement('small');
      line.textContent = said;
      who.append(name, line);
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'btn btn-small';
      button.dataset.action = 'forget';
      button.dataset.ak = ak;
      button.textContent = press;
      li.append(who, button);
      list.append(li);
    }
  });
  const more = count - shown.length;
  setProp(byId('acct-more'), 'hidden', more <= 0);
  setText(byId('acct-more'), more > 0 ? text('acct.more', { n: more }) : '');
}

// The first press arms the button for 4 s; a second press within that time
// forgets the account.
function pressForget(ak) {
  const known = accounts();
  if (!known || !ak) return;
  if (forgetArmed.has(ak)) {
    clearTimeout(forgetArmed.get(ak));
    forgetArmed.delete(ak);
    const entry = known.read().list.find((e) => e.ak === ak);
    const label = known.label(entry, state.lang);
    known.forget(ak);
    toast(text('acct.forgot', { name: label }));
    repaint();
    return;
  }
  forgetArmed.set(
    ak,
    setTimeout(() => {
      forgetArmed.delete(ak);
      paintAccounts();
    }, FORGET_ARM_MS),
  );
  paintAccounts();
}

export default {
  actions: {
    save: () =>
      call('save_box').then(
        (path) => toast(text('toast.saved', { path })),
        // Without an account read the program has nothing to save: say what to do first.
        (e) => toast(state.box ? failureText('err.save', errorText(e)) : text('err.save.nobox'), true),
      ),
    forget: (el) => pressForget(el.dataset.ak),
  },
  dialogOpened(id) {
    if (id === 'dlg-box') repaint();
  },
  paint() {
    const box = state.box;
    setText(byId('box-heroes'), box ? String(box.heroes) : '—');
    setText(byId('box-arts'), box ? String(box.artifacts) : '—');
    setText(byId('box-relics'), box ? String(box.relics) : '—');
    setText(byId('box-when'), box ? ago(box.t) : '—');
    setProp(byId('read-progress'), 'hidden', !state.reading);
    setText(byId('read-progress-text'), state.progress || text('hero.reading'));
    paintAccounts();
  },
};
