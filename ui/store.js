// The pages' local storage: every name is stored under "qh:". Storage that
// cannot be read or written counts as empty and is ignored.

export const PREFIX = 'qh:';

export function makeStore(storage) {
  function raw(name) {
    try {
      return storage ? storage.getItem(PREFIX + name) : null;
    } catch {
      return null;
    }
  }
  function put(name, text) {
    try {
      if (storage) storage.setItem(PREFIX + name, text);
    } catch {
      /* full or blocked storage: the value is simply not kept */
    }
  }
  return {
    raw,
    // A JSON value; unreadable or missing gives the default.
    get(name, dflt) {
      const s = raw(name);
      if (s === null) return dflt;
      try {
        const v = JSON.parse(s);
        return v === null || v === undefined ? dflt : v;
      } catch {
        return dflt;
      }
    },
    set(name, value) {
      put(name, JSON.stringify(value));
    },
    // A plain word; a JSON-quoted word is read too. `allowed` limits it.
    plain(name, allowed, dflt) {
      let s = raw(name);
      if (s === null) return dflt;
      if (s.length >= 2 && s.startsWith('"') && s.endsWith('"')) {
        try {
          s = JSON.parse(s);
        } catch {
          return dflt;
        }
      }
      if (typeof s !== 'string') return dflt;
      return !allowed || allowed.includes(s) ? s : dflt;
    },
    setPlain(name, word) {
      put(name, String(word));
    },
    has(name) {
      return raw(name) !== null;
    },
  };
}
