// The shared vocabulary of every page that shows shop offers (the overlay's
// offers list and card badges, the main window's purchases page): texts in
// both languages, names of the game's resources and items, money, value
// badges, content lines, steps, timers, limits, shop sections and the
// settings form of the offers feature. It values nothing itself: every
// number comes from the offers commands; this only formats and labels them.
//
// Pure functions of their arguments and the current language, except
// `setLang` and `settingsForm`. Published as `QHOffers` (also on the window).

const T = {
  ru: {
    good: 'выгодно',
    fair: 'нормально',
    skip: 'невыгодно',
    unknown: 'не оценено',
    partial: 'частично',
    free: 'бесплатно',
    base: 'к базе ×{x}',
    base_tip: 'Во сколько раз больше, чем рубины за те же деньги (база — {g} рубинов за $ из каталога «Рубины»)',
    base_default: 'Во сколько раз больше, чем рубины за те же деньги (база — {g} рубинов за $ по оценке сообщества, пока каталог «Рубины» не прочитан)',
    calc_tip: 'Ценность содержимого — по калькулятору сайта в режиме «{mode}»: ×{x} от цены',
    partial_tip: 'Оценено частично: у {what} нет оценки, они считаются как 0',
    limit: 'лимит {a}/{b}',
    limit_n: 'лимит {n}',
    ends: 'ещё {t}',
    d: 'д',
    h: 'ч',
    m: 'мин',
    in_game: 'за {x}',
    item_n: 'предмет #{id}',
    res_n: 'ресурс #{id}',
    steps: 'Шаги',
    steps_cap: 'Шаги: ценность каждого; все входят в цену набора',
    steps_n: 'шагов: {n}',
    step_n: 'Шаг {n}',
    step_day: 'день {n}',
    step_incl: 'входит в цену',
    step_buy: 'за {p}',
    steps_paid: 'Все шаги вместе: {p}',
    steps_more: 'ещё шагов: {n}',
    no_steps: 'Состав этого предложения лежит в шагах, которые помощник пока не прочитал.',
    s_title: 'Настройки предложений',
    s_currency: 'Цены',
    s_scale: 'Шкала ценности',
    s_mode: 'Режим калькулятора',
    s_auto: 'Открывать список в магазине',
    s_ingame: 'Показывать наборы за рубины и серебро',
    s_cards: 'Оценка на карточках магазина',
    s_cards_sub: 'Значок над кнопкой цены каждой карточки, которую помощник узнал на экране. Помощник ничего не нажимает.',
    s_consent: 'Хранить траты в личном кабинете на сайте',
    s_consent_sub: 'Выключено — история покупок только на этом ПК. Пока ничего не отправляется: переключатель лишь запоминает ваш выбор.',
    s_rate: '₽ по курсу калькулятора: {r} ₽ за $',
    band: { excellent: 'отлично', very_good: 'очень хорошо', reasonable: 'разумно', mediocre: 'посредственно', poor: 'плохо' },
    modes: { strict: 'Строго', mid: 'Средне', ok: 'Мягко' },
    s_cur: { both: '₽ и $', rub: '₽', usd: '$' },
    s_sc: { both: 'обе', calc: 'калькулятор', base: 'к базе' },
    cats: { limited: 'Ограниченные', daily: 'Ежедневные', packs: 'Наборы', gems: 'Рубины', bank: 'Банк', ingame: 'За рубины' },
    cats_full: {
      limited: 'Ограниченные предложения',
      daily: 'Ежедневные + Прогресс',
      packs: 'Наборы',
      gems: 'Рубины',
      bank: 'Банк',
      ingame: 'Наборы за рубины и серебро',
    },
  },
  en: {
    good: 'good deal',
    fair: 'fair',
    skip: 'poor deal',
    unknown: 'not valued',
    partial: 'partly',
    free: 'free',
    base: '×{x} vs base',
    base_tip: "How many times more than gems for the same money (base: {g} gems per $ from the catalog's gem packs)",
    base_default: "How many times more than gems for the same money (base: {g} gems per $, a community estimate until the catalog's gem packs are read)",
    calc_tip: "The contents' value by the site's calculator in the mode «{mode}»: ×{x} of the price",
    partial_tip: 'Partly valued: {what} have no value and count as 0',
    limit: 'limit {a}/{b}',
    limit_n: 'limit {n}',
    ends: '{t} left',
    d: 'd',
    h: 'h',
    m: 'min',
    in_game: 'for {x}',
    item_n: 'item #{id}',
    res_n: 'resource #{id}',
    steps: 'Steps',
    steps_cap: "Steps: the value of each; all included in the pack's price",
    steps_n: '{n} steps',
    step_n: 'Step {n}',
    step_day: 'day {n}',
    step_incl: 'included in the price',
    step_buy: 'for {p}',
    steps_paid: 'All steps together: {p}',
    steps_more: '{n} more steps',
    no_steps: "This offer's contents sit in steps the zeveru has not read yet.",
    s_title: 'Offer settings',
    s_currency: 'Prices',
    s_scale: 'Value scale',
    s_mode: 'Calculator mode',
    s_auto: 'Open the list in the shop',
    s_ingame: 'Show packs sold for gems and silver',
    s_cards: "Value on the shop's cards",
    s_cards_sub: 'A badge over the price button of every card the zeveru recognises on screen. The zeveru never taps anything.',
    s_consent: "Keep the spending in my account on the site",
    s_consent_sub: 'Off: the purchase history stays on this PC only. Nothing is sent yet: the switch only remembers your choice.',
    s_rate: "₽ at the calculator's rate: {r} ₽ per $",
    band: { excellent: 'excellent', very_good: 'very good', reasonable: 'reasonable', mediocre: 'mediocre', poor: 'poor' },
    modes: { strict: 'Strict', mid: 'Mid', ok: 'Lenient' },
    s_cur: { both: '₽ and $', rub: '₽', usd: '$' },
    s_sc: { both: 'both', calc: 'calculator', base: 'vs base' },
    cats: { limited: 'Limited', daily: 'Daily', packs: 'Packs', gems: 'Gems', bank: 'Bank', ingame: 'For gems' },
    cats_full: {
      limited: 'Limited offers',
      daily: 'Daily + Progress',
      packs: 'Packs',
      gems: 'Gems',
      bank: 'Bank',
      ingame: 'Packs for gems and silver',
    },
  },
};

// Content names: "r:" + resource id, "i:" + item id, or a kind without id.
const NAMES = {
  'r:1': ['Энергия', 'Energy'],
  'r:2': ['Серебро', 'Silver'],
  'r:3': ['Жетоны арены', 'Arena tokens'],
  'r:4': ['Рубины', 'Gems'],
  'r:300': ['Восполнения арены', 'Arena refills'],
  'r:8000': ['Баллы Plarium', 'Plarium Points'],
  'i:1': ['Восполнения энергии', 'Energy refills'],
  'i:2': ['Восполнения Классической арены', 'Classic Arena refills'],
  'i:3': ['Восполнения Групповой арены', 'Tag Team Arena refills'],
  'i:4': ['Восполнения ключей', 'Key refills'],
  'i:5': ['Восполнения Live-арены', 'Live Arena refills'],
  'i:6': ['Зелья энергии', 'Energy potions'],
  'i:1001': ['Загадочные осколки', 'Mystery Shards'],
  'i:1002': ['Древние осколки', 'Ancient Shards'],
  'i:1003': ['Сакральные осколки', 'Sacred Shards'],
  'i:1004': ['Тёмные осколки', 'Void Shards'],
  'i:1005': ['Первозданные осколки', 'Primal Shards'],
  'i:3001': ['Бустеры опыта (1 д.)', 'XP Boosts (1 day)'],
  'i:3002': ['Бустеры опыта (3 д.)', 'XP Boosts (3 days)'],
  'i:5001': ['Редкие тома', 'Rare Tomes'],
  'i:5002': ['Эпические тома', 'Epic Tomes'],
  'i:5003': ['Легендарные тома', 'Legendary Tomes'],
  'i:5004': ['Мифические тома', 'Mythical Tomes'],
  'i:5501': ['Пиво опыта', 'XP Brews'],
  'i:5502': ['Пиво опыта', 'XP Brews'],
  'i:5503': ['Пиво опыта', 'XP Brews'],
  'i:5504': ['Пиво опыта', 'XP Brews'],
  'i:5505': ['Пиво опыта', 'XP Brews'],
  'i:5506': ['Бочонки опыта', 'XP Barrels'],
  'i:6501': ['Курицы 2★', '2★ Chickens'],
  'i:6502': ['Курицы 3★', '3★ Chickens'],
  'i:6503': ['Курицы 4★', '4★ Chickens'],
  'i:6504': ['Курицы 5★', '5★ Chickens'],
  'i:6505': ['Пиры (курица 6★)', 'Feasts (6★ Chicken)'],
  'i:10000': ['Билеты мультибоя ×10', 'Multi-Battle tickets ×10'],
  'i:10001': ['Билеты мультибоя ×20', 'Multi-Battle tickets ×20'],
  'i:10002': ['Билеты мультибоя ×50', 'Multi-Battle tickets ×50'],
  'i:10500': ['Очки бинго', 'Bingo points'],
  'i:10650': ['Радужные кристаллы', 'Prism Crystals'],
  'i:10700': ['Самоцветы', 'Prism Jewels'],
  'i:12001': ['Тленные камни душ', 'Mortal Soulstones'],
  'i:12002': ['Нетленные камни душ', 'Immortal Soulstones'],
  'i:12003': ['Вечные камни душ', 'Eternal Soulstones'],
  heroes: ['Герои', 'Champions'],
  hero_parts: ['Части героев', 'Champion fragments'],
  selectable_heroes: ['Герой на выбор', 'Champion of choice'],
  skins: ['Облики', 'Skins'],
  artifacts: ['Артефакты', 'Artifacts'],
  frames: ['Рамки', 'Frames'],
  avatars: ['Аватары', 'Avatars'],
  souls: ['Души', 'Souls'],
  relics: ['Реликвии', 'Relics'],
  relic_stones: ['Камни реликвий', 'Relic stones'],
  effects: ['Эффекты', 'Effects'],
};

const POTION_TIER = { 1: ['Малые', 'Lesser'], 2: ['Средние', 'Greater'], 3: ['Большие', 'Superior'] };

const TYPES = {
  trigger: ['Спецпредложение', 'Special offer'],
  aggressive_discount: ['Скидка', 'Discount'],
  combo_offer: ['Цепочка', 'Chain offer'],
  retention_pack: ['Возвращение', 'Welcome back'],
  retention_pack_unlimited: ['Возвращение', 'Welcome back'],
  progress_pack: ['Прогресс', 'Progress'],
  starter_pack: ['Новичку', 'Starter'],
  shard_pack: ['Осколки', 'Shards'],
  summoning_pack: ['Призыв', 'Summon'],
  custom_offer: ['Особый', 'Special'],
  gift_offer: ['Подарок', 'Gift'],
  skill_tome_pack: ['Тома', 'Tomes'],
  ascension_pack: ['Вознесение', 'Ascension'],
  mythical_pack: ['Мифический', 'Mythical'],
  regular: ['Магазин', 'Shop'],
  starter: ['Новичку', 'Starter'],
  progression: ['Прогресс', 'Progress'],
  dynamic: ['Магазин', 'Shop'],
  retention: ['Возвращение', 'Welcome back'],
  fortress_key: ['Ключи', 'Keys'],
};
const UNKNOWN_TYPE = ['Предложение', 'Offer'];

const NOSTEPS = ['progression', 'retention', 'retention_pack', 'retention_pack_unlimited', 'progress_pack'];
const CATS = ['packs', 'bank', 'gems', 'daily', 'limited', 'ingame'];

const own = (o, k) => o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

function readLang() {
  let s = null;
  try {
    s = typeof localStorage !== 'undefined' ? localStorage.getItem('qh:lang') : null;
  } catch {
    s = null;
  }
  if (typeof s !== 'string') return 'ru';
  return s.replace(/^"|"$/g, '') === 'en' ? 'en' : 'ru';
}

let lang = readLang();
const li = () => (lang === 'en' ? 1 : 0);

function t(key, vars) {
  const v = own(T[lang], key) ? T[lang][key] : own(T.ru, key) ? T.ru[key] : key;
  if (typeof v !== 'string') return v && typeof v === 'object' ? { ...v } : v;
  return v.replace(/\{([a-z_]+)\}/gi, (m, name) => (vars && vars[name] !== undefined ? String(vars[name]) : m));
}

function esc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

function num(x, d) {
  const digits = Number.isInteger(d) && d > 0 ? d : 0;
  const n = Number(x);
  if (!Number.isFinite(n)) return '—';
  const s = n.toLocaleString(lang === 'en' ? 'en-US' : 'ru-RU', { minimumFractionDigits: digits, maximumFractionDigits: digits });
  return s.replace(/\u00a0/g, '\u202f');
}

function dec(x) {
  const n = Number(x);
  if (!Number.isFinite(n)) return '—';
  const s = n.toFixed(2);
  return lang === 'en' ? s : s.replace('.', ',');
}

// At most `d` decimals (locale format), no trailing zeros.
function numUpTo(x, d) {
  const s = Number(x).toLocaleString(lang === 'en' ? 'en-US' : 'ru-RU', { minimumFractionDigits: 0, maximumFractionDigits: d });
  return s.replace(/\u00a0/g, '\u202f');
}

function count(n) {
  const v = Number(n);
  if (!Number.isFinite(v)) return '—';
  const a = Math.abs(v);
  if (a >= 1e6) return numUpTo(v / 1e6, 2) + (lang === 'en' ? 'M' : ' млн');
  if (a >= 1e4) return String(Math.round(v / 1000)) + (lang === 'en' ? 'K' : ' тыс.');
  return num(v, Number.isInteger(v) ? 0 : 1);
}

function name(k) {
  const key = String(k);
  if (own(NAMES, key)) return NAMES[key][li()];
  const m = /^([ri]):(\d+)$/.exec(key);
  if (m && m[1] === 'r') {
    const id = Number(m[2]);
    const tier = id % 10;
    if (id >= 101 && id <= 143 && tier >= 1 && tier <= 3) {
      const kind = Math.floor(id / 10) % 100 === 14 ? [' тайные зелья', ' Arcane potions'] : [' зелья стихии', ' potions'];
      return POTION_TIER[tier][li()] + kind[li()];
    }
    return t('res_n', { id: m[2] });
  }
  if (m) return t('item_n', { id: m[2] });
  return key;
}

function money(price, cur) {
  if (!price || typeof price !== 'object' || !isNum(price.usd)) return '';
  const usd = lang === 'en' ? '$' + dec(price.usd) : dec(price.usd) + ' $';
  const rub = isNum(price.rub) ? num(price.rub) + ' ₽' : '';
  if (cur === 'usd' || !rub) return usd;
  if (cur === 'rub') return rub;
  return rub + ' · ' + usd;
}

function moneyUsd(usd, rate, cur) {
  const u = Number(usd);
  const r = Number(rate);
  if (usd === null || usd === undefined || !Number.isFinite(u)) return '';
  return money({ usd: u, rub: Number.isFinite(r) ? Math.round(u * r) : undefined }, cur);
}

function cost(c) {
  if (!c || typeof c !== 'object') return '';
  return Object.entries(c)
    .filter(([, v]) => isNum(v))
    .map(([id, v]) => count(v) + ' ' + name('r:' + id).toLowerCase())
    .join(', ');
}

function partialTip(e) {
  const lines = e && Array.isArray(e.lines) ? e.lines : [];
  const what = lines
    .filter((l) => l && typeof l === 'object' && (l.usd === null || l.usd === undefined))
    .map((l) => name(l.k).toLowerCase());
  return t('partial_tip', { what: what.length ? what.join(', ') : '?' });
}

function badge(e, mode) {
  const entry = e && typeof e === 'object' ? e : {};
  if (entry.free === true) return { cls: 'free', text: t('free'), tip: '' };
  if (!isNum(entry.ratio)) {
    return { cls: 'unknown', text: t('unknown'), tip: entry.partial === true && entry.known === true ? partialTip(entry) : '' };
  }
  const verdict = ['good', 'fair', 'skip'].includes(entry.verdict) ? entry.verdict : 'skip';
  const modes = t('modes');
  const label = own(modes, mode) ? modes[mode] : modes.mid;
  return {
    cls: verdict,
    text: '×' + dec(entry.ratio) + ' · ' + t(verdict),
    tip: t('calc_tip', { mode: label, x: dec(entry.ratio) }),
  };
}

function baseText(e, base) {
  if (!e || !isNum(e.x_base)) return null;
  const x = e.x_base.toFixed(1);
  const bands = t('band');
  const bandText = own(bands, e.band) ? bands[e.band] : '';
  const g = base && typeof base === 'object' && isNum(base.gems_per_usd) ? Math.round(base.gems_per_usd) : 40;
  const fromCatalog = !!(base && base.from_catalog === true);
  return {
    text: t('base', { x: lang === 'en' ? x : x.replace('.', ',') }),
    band: typeof e.band === 'string' ? e.band : '',
    band_text: bandText,
    tip: (bandText ? bandText + '. ' : '') + t(fromCatalog ? 'base_tip' : 'base_default', { g }),
  };
}

function line(l) {
  if (!l || typeof l !== 'object') return '';
  const k = String(l.k);
  const n = count(l.n);
  return name(k).toLowerCase() + (k.startsWith('r:') ? ' ' + n : ' ×' + n);
}

function summary(lines, max) {
  if (!Array.isArray(lines)) return '';
  return lines
    .slice(0, max === undefined ? 3 : max)
    .map(line)
    .join(' · ');
}

function stepLabel(st) {
  const s = st && typeof st === 'object' ? st : {};
  let text = t('step_n', { n: s.i });
  const meta = s.meta && typeof s.meta === 'object' && !Array.isArray(s.meta) ? s.meta : null;
  if (meta) {
    const k = Object.keys(meta).find((m) => m.toLowerCase().includes('day'));
    if (k !== undefined) text += ' · ' + t('step_day', { n: meta[k] });
  }
  return text;
}

function catName(c, full) {
  const table = t(full ? 'cats_full' : 'cats');
  return own(table, c) ? table[c] : String(c);
}

function title(e) {
  if (e && typeof e.title === 'string' && e.title) return e.title;
  if (e && own(TYPES, e.type)) return TYPES[e.type][li()];
  return UNKNOWN_TYPE[li()];
}

function timer(ends, nowS) {
  const end = Number(ends);
  if (!ends || !Number.isFinite(end)) return '';
  const s = Math.max(0, Math.floor(end - Number(nowS)));
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  let text;
  if (d > 0) text = d + t('d') + ' ' + h + t('h');
  else if (h > 0) text = h + t('h') + (m > 0 ? ' ' + m + t('m') : '');
  else text = m + ' ' + t('m');
  return t('ends', { t: text });
}

function limit(e) {
  if (!e || !isNum(e.limit) || e.limit === 0) return '';
  if (e.src === 'personal' || e.limit_once === true) return t('limit', { a: isNum(e.bought) ? e.bought : 0, b: e.limit });
  return t('limit_n', { n: e.limit });
}

function cat(e) {
  if (e && CATS.includes(e.cat)) return e.cat;
  if (e && e.src === 'personal') return 'limited';
  if (e && e.price !== undefined && e.price !== null) return 'packs';
  return 'ingame';
}

// ---- the settings form -------------------------------------------------------

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

function settingsForm(host, s, onChange, rate) {
  const set = s && typeof s === 'object' ? s : {};
  host.replaceChildren();
  const form = el('div', 'qo-set');
  form.append(el('h4', 'qo-set-h', t('s_title')));
  const segmented = (labelKey, key, choices, current, sub) => {
    const row = el('div', 'qo-row');
    const label = el('div', 'qo-label', t(labelKey));
    if (sub) label.append(el('small', 'qo-sub', sub));
    const seg = el('div', 'qo-seg');
    seg.setAttribute('role', 'group');
    for (const [value, text] of Object.entries(choices)) {
      const b = el('button', 'qo-seg-b', text);
      b.type = 'button';
      b.dataset.set = key;
      b.dataset.value = value;
      b.setAttribute('aria-pressed', String(value === current));
      b.addEventListener('click', () => {
        if (value !== current) onChange({ [key]: value });
      });
      seg.append(b);
    }
    row.append(label, seg);
    form.append(row);
  };
  const toggle = (labelKey, key, on, sub) => {
    const row = el('label', 'qo-row qo-switch');
    const label = el('div', 'qo-label', t(labelKey));
    if (sub) label.append(el('small', 'qo-sub', sub));
    const box = el('input', 'switch');
    box.type = 'checkbox';
    box.dataset.set = key;
    box.checked = on;
    box.addEventListener('change', () => onChange({ [key]: box.checked }));
    row.append(label, box);
    form.append(row);
  };
  const rateSub = rate !== undefined && rate !== null && Number.isFinite(Number(rate)) ? t('s_rate', { r: dec(rate) }) : '';
  segmented('s_currency', 'currency', t('s_cur'), set.currency, rateSub);
  segmented('s_scale', 'scale', t('s_sc'), set.scale);
  segmented('s_mode', 'mode', t('modes'), set.mode);
  toggle('s_cards', 'cards', set.cards !== false, t('s_cards_sub'));
  toggle('s_auto', 'auto_open', set.auto_open !== false);
  toggle('s_ingame', 'ingame', set.ingame === true);
  toggle('s_consent', 'consent', set.consent === true, t('s_consent_sub'));
  host.append(form);
}

export const QHOffers = {
  get lang() {
    return lang;
  },
  setLang(l) {
    lang = l === 'en' ? 'en' : 'ru';
  },
  langNow: readLang,
  t,
  esc,
  num,
  dec,
  count,
  name,
  money,
  moneyUsd,
  cost,
  badge,
  baseText,
  partialTip,
  line,
  summary,
  stepLabel,
  catName,
  title,
  timer,
  limit,
  cat,
  settingsForm,
  TYPES,
  CATS,
  NOSTEPS,
};

if (typeof window !== 'undefined') window.QHOffers = QHOffers;
