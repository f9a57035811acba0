// The game accounts seen on this PC, shared by the pages of both windows
// through local storage ("qh:accounts"), and each account's own values
// ("qh:" + name + "@" + account key). The pages never see the game's account
// id: an account is known by its account key only.

const HEX16 = /^[0-9a-f]{16}$/;
const HEX64 = /^[0-9a-f]{64}$/;
const NAME_MAX = 40;
const QUIET_MS = 60000;

export function makeAccounts(storage, opts = {}) {
  const now0 = opts.now || (() => Date.now());
  const keepDelete = opts.keepDelete || null; // (key) => void, only inside the program

  const KEY = 'qh:accounts';
  const ACCOUNT_KEYS = ['pity', 'summon-log', 'arena'];
  const MAX_SHOWN = 5;

  function getRaw(k) {
    try {
      return storage.getItem(k);
    } catch {
      return null;
    }
  }
  function setRaw(k, v) {
    try {
      storage.setItem(k, v);
    } catch {
      /* a failed write is ignored */
    }
  }
  function removeRaw(k) {
    try {
      storage.removeItem(k);
    } catch {
      /* ignored */
    }
  }

  function akOf(a) {
    const h = typeof a === 'string' ? a : a && typeof a === 'object' ? a.id_hash : null;
    return typeof h === 'string' && HEX64.test(h) ? h.slice(0, 16) : null;
  }

  function fresh() {
    return { v: 1, cur: null, list: [], migrated: false };
  }

  function read(raw = getRaw(KEY)) {
    let o;
    try {
      o = JSON.parse(raw);
    } catch {
      return fresh();
    }
    if (!o || typeof o !== 'object' || o.v !== 1 || !Array.isArray(o.list)) return fresh();
    return {
      v: 1,
      cur: typeof o.cur === 'string' ? o.cur : null,
      list: o.list.filter((e) => e && typeof e === 'object' && !Array.isArray(e) && typeof e.ak === 'string'),
      migrated: o.migrated === true,
    };
  }

  // The list for the readers that change nothing and hand out copies
  // (current, list, count): parsed again only when the stored text is not
  // the one parsed last. The pages ask for the current account at every
  // paint of every widget, many times a second; each ask parsed the whole
  // text, garbage the page's engine then had to collect.
  let sharedRaw = null;
  let shared = null;
  function readShared() {
    const raw = getRaw(KEY);
    if (shared === null || raw !== sharedRaw) {
      shared = read(raw);
      sharedRaw = raw;
    }
    return shared;
  }

  function write(o) {
    setRaw(KEY, JSON.stringify(o));
  }

  function key(k, ak) {
    return 'qh:' + k + (ak ? '@' + ak : '');
  }

  function get(k, dflt, ak) {
    const s = getRaw(key(k, ak));
    if (s === null) return dflt;
    try {
      const v = JSON.parse(s);
      return v === undefined ? dflt : v;
    } catch {
      return dflt;
    }
  }

  function set(k, value, ak) {
    setRaw(key(k, ak), JSON.stringify(value));
  }

  function see(a, now) {
    const t = now === undefined ? now0() : now;
    const ak = akOf(a);
    if (!ak) return null;
    const o = read();
    let changed = false;
    if (!o.migrated) {
      if (o.list.length === 0) {
        for (const name of ACCOUNT_KEYS) {
          const bare = getRaw(key(name));
          if (bare !== null) {
            if (getRaw(key(name, ak)) === null) setRaw(key(name, ak), bare);
            removeRaw(key(name));
          }
        }
      }
      o.migrated = true;
      changed = true;
    }
    let entry = o.list.find((e) => e.ak === ak);
    const isNew = !entry;
    if (isNew) {
      const top = o.list.reduce((m, e) => (Number.isFinite(e.n) && e.n > m ? e.n : m), 0);
      entry = { ak, n: top + 1, t0: t, t };
      o.list.push(entry);
      changed = true;
    }
    if (a && typeof a === 'object') {
      if (typeof a.level === 'number' && entry.level !== a.level) {
        entry.level = a.level;
        changed = true;
      }
      if (typeof a.name === 'string' && a.name.trim() !== '') {
        const name = Array.from(a.name.trim()).slice(0, NAME_MAX).join('');
        if (entry.name !== name) {
          entry.name = name;
          changed = true;
        }
      }
    }
    const prev = o.cur;
    if (prev !== ak) changed = true;
    if (!(t - (Number(entry.t) || 0) < QUIET_MS)) changed = true;
    if (changed) {
      entry.t = t;
      o.cur = ak;
      write(o);
    }
    return { ak, entry: { ...entry }, prev, switched: !!prev && prev !== ak, isNew };
  }

  function current() {
    const o = readShared();
    const e = o.cur ? o.list.find((x) => x.ak === o.cur) : null;
    return e ? { ...e } : null;
  }

  function list() {
    return readShared()
      .list.map((e) => ({ ...e }))
      .sort((x, y) => (Number(y.t) || 0) - (Number(x.t) || 0))
      .slice(0, MAX_SHOWN);
  }

  function count() {
    return readShared().list.length;
  }

  function label(e, lang) {
    if (!e) return '';
    if (typeof e.name === 'string' && e.name) return e.name;
    return (lang === 'en' ? 'Account ' : 'Аккаунт ') + (Number.isFinite(e.n) ? e.n : 1);
  }

  function forget(ak, now) {
    void now;
    const suffix = '@' + ak;
    const doomed = [];
    try {
      for (let i = 0; i < storage.length; i++) {
        const k = storage.key(i);
        if (k && k.startsWith('qh:') && k.endsWith(suffix)) doomed.push(k);
      }
    } catch {
      /* unreadable storage: nothing to remove */
    }
    for (const k of doomed) removeRaw(k);
    if (keepDelete && typeof ak === 'string' && HEX16.test(ak)) {
      for (const k of ['pity:' + ak, 'summon-log:' + ak]) {
        try {
          Promise.resolve(keepDelete(k)).catch(() => {});
        } catch {
          /* ignored: the kept file stays */
        }
      }
    }
    const o = read();
    o.list = o.list.filter((e) => e.ak !== ak);
    if (o.cur === ak) o.cur = null;
    write(o);
    return { ok: true };
  }

  return { KEY, ACCOUNT_KEYS, MAX_SHOWN, akOf, read, see, current, list, count, label, key, get, set, forget };
}

if (typeof window !== 'undefined' && !window.QHAccounts) {
  let storage = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  const bridge = window.qzBridge && typeof window.qzBridge.invoke === 'function' ? window.qzBridge : null;
  window.QHAccounts = makeAccounts(storage || { getItem: () => null, setItem() {}, removeItem() {}, length: 0, key: () => null }, {
    keepDelete: bridge ? (k) => bridge.invoke('keep_delete', { key: k }) : null,
  });
}
