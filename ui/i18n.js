// Text lookup: the current language's text, else the Russian one, else the
// key itself; each {name} placeholder is replaced by the given value, or by
// nothing when the value is missing or null.

export const LANGS = ['ru', 'en'];

export function fill(text, vars) {
  return text.replace(/\{([a-z_]+)\}/gi, (_, name) => {
    const v = vars ? vars[name] : undefined;
    return v === undefined || v === null ? '' : String(v);
  });
}

// Tables of other scripts of the page (sections filled by other parts of the
// program) are added beside the frame's own; a later table wins per key.
export function makeTexts(base) {
  const tables = { ru: { ...(base.ru || {}) }, en: { ...(base.en || {}) } };
  function lookup(lang, key, vars) {
    const own = tables[lang] && Object.prototype.hasOwnProperty.call(tables[lang], key) ? tables[lang][key] : undefined;
    const ru = Object.prototype.hasOwnProperty.call(tables.ru, key) ? tables.ru[key] : undefined;
    const text = own !== undefined ? own : ru !== undefined ? ru : key;
    return fill(text, vars);
  }
  function add(more) {
    for (const l of LANGS) Object.assign(tables[l], (more && more[l]) || {});
  }
  return { lookup, add, tables };
}

// A text kept as its key and values, told again in the language of the
// moment whenever it is shown: {say: key, vars}, where a value may itself be
// such a text, or a list of them (joined with ", ").
export const says = (key, vars) => ({ say: key, ...(vars ? { vars } : {}) });
export function isSaid(v) {
  return !!v && typeof v === 'object' && !Array.isArray(v) && typeof v.say === 'string';
}
// The words of a said text through `lookup(key, vars)`; `name(v)` tells
// other objects (a name kept by its id; one it does not know: empty), and
// anything else is told as its text (null and undefined: empty).
export function speak(v, lookup, name) {
  if (isSaid(v)) {
    const vars = {};
    for (const [k, x] of Object.entries(v.vars && typeof v.vars === 'object' ? v.vars : {})) vars[k] = speak(x, lookup, name);
    return lookup(v.say, vars);
  }
  if (Array.isArray(v)) return v.map((x) => speak(x, lookup, name)).join(', ');
  if (v && typeof v === 'object') {
    const s = name ? name(v) : undefined;
    return s === undefined || s === null ? '' : String(s);
  }
  return v === null || v === undefined ? '' : String(v);
}

// Escapes a value for a text that carries markup; the frame itself only ever
// sets textContent, but any markup text must put outside values through this.
export function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// Rewrites every element under root that carries a text key; `lookup` is
// the lookup of makeTexts.
export function applyTexts(root, lang, lookup) {
  if (root.documentElement) root.documentElement.lang = lang;
  for (const el of root.querySelectorAll('[data-t]')) el.textContent = lookup(lang, el.dataset.t);
  for (const el of root.querySelectorAll('[data-t-aria]')) el.setAttribute('aria-label', lookup(lang, el.dataset.tAria));
  for (const el of root.querySelectorAll('[data-t-title]')) el.setAttribute('title', lookup(lang, el.dataset.tTitle));
}
