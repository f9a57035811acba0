// Hero names for the pages, from the maker's site, cached in local storage
// for a day ("qh:names" = {t, m: {hero type -> name}}).

export const NAMES_KEY = 'qh:names';
export const NAMES_PATH = '/zive-da/api/v1/heroes';
export const NAMES_TTL_MS = 86400000;

// The site's answer as a map of hero type to name: the list is its heroes
// member, else its items member, else the answer itself.
export function namesFromAnswer(ans) {
  const list = Array.isArray(ans?.heroes) ? ans.heroes : Array.isArray(ans?.items) ? ans.items : Array.isArray(ans) ? ans : [];
  const m = {};
  for (const e of list) {
    if (!e || typeof e !== 'object' || e.id === undefined || e.id === null) continue;
    const name = [e.name_ru, e.name, e.name_en].find((x) => typeof x === 'string' && x !== '');
    if (name !== undefined) m[String(e.id)] = name;
  }
  return m;
}

export function makeNames(storage, opts = {}) {
  const now = opts.now || (() => Date.now());
  let map = {};
  let cachedAt = 0;
  try {
    const c = JSON.parse(storage.getItem(NAMES_KEY));
    if (c && typeof c === 'object' && c.m && typeof c.m === 'object') {
      map = c.m;
      cachedAt = Number(c.t) || 0;
    }
  } catch {
    /* no usable cache */
  }

  function heroName(type) {
    if (type === undefined || type === null || type === '' || type === 0) return '?';
    const n = Number(type);
    if (Number.isFinite(n)) {
      const base = n - (n % 10);
      if (Object.prototype.hasOwnProperty.call(map, String(base))) return map[String(base)];
    }
    if (Object.prototype.hasOwnProperty.call(map, String(type))) return map[String(type)];
    return '#' + type;
  }

  // Fetches the list unless the cache is younger than a day. `fetchJson`
  // answers the parsed JSON of a URL or throws.
  async function load(site, fetchJson) {
    if (now() - cachedAt < NAMES_TTL_MS && cachedAt > 0) return false;
    try {
      const m = namesFromAnswer(await fetchJson(site + NAMES_PATH));
      map = m;
      cachedAt = now();
      try {
        storage.setItem(NAMES_KEY, JSON.stringify({ t: cachedAt, m }));
      } catch {
        /* not kept */
      }
      return true;
    } catch {
      return false;
    }
  }

  return { heroName, load };
}
