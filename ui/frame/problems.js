// Failures as the page tells them: what failed and what the player can do,
// in the page language, with the program's or the system's own words after
// it in parentheses ("Read-only file system"). The words in parentheses are
// outside text: they only ever reach the page as text content.
//
// Also the program's notices about its own files (command "notices", event
// "notice"): a damaged file set aside, or left in place until its next
// change, a file that cannot be read, and a data folder that cannot be
// written. A file left in place that the program later keeps beside comes
// again as the same notice naming its copy. Each is told once in the events
// list, and once more when its file was kept beside (what was told is kept
// in local storage, so a reload of the page tells nothing again); all of
// this run's stay in the diagnostics.

import { state, store, says, spoken, activity, listen, call, byId, setData, setText, setProp } from './frame.js';

export const PROBLEM_TEXTS = {
  ru: {
    'err.with': '{what} ({cause})',
    'err.setting': 'Настройка не сохранена: не удалось записать файл настроек. Проверьте, что папка настроек доступна для записи и на диске есть место',
    'err.logs': 'Не удалось открыть папку логов. Откройте её в файловом менеджере: {path}',
    'err.logs.nopath': 'Не удалось открыть папку логов. Откройте папку logs в данных программы в файловом менеджере',
    'err.browser': 'Не удалось открыть ссылку в браузере. Проверьте, что в системе выбран браузер по умолчанию',
    'err.read': 'Аккаунт не считан. Дождитесь главного экрана игры и попробуйте ещё раз',
    'err.save': 'Файл аккаунта не сохранён. Проверьте, что папка документов доступна для записи и на диске есть место',
    'err.save.nobox': 'Сохранять пока нечего: сначала считайте аккаунт на главной',
    'err.edit': 'Режим расстановки не включился. Включите оверлей и попробуйте ещё раз',
    'd.reader.not-running': 'игра не запущена',
    'd.reader.loading': 'игра ещё загружается',
    'd.reader.access': 'нет доступа к памяти игры: разрешите чтение процесса (см. README)',
    'd.reader.unknown-build': 'игра обновилась, ждём данных помощника',
    'd.reader.no-account': 'аккаунт в игре не найден: войдите в игру',
    'd.reader.closed': 'игра закрыта',
    'd.reader.read': 'не удалось прочитать игру',
    'd.capture.fail': 'не удалось снять окно игры',
    'd.files': 'Файлы данных',
    'notice.damaged': 'Файл {file} был повреждён: он сохранён как {kept}, а вместо него взяты значения по умолчанию. Прежние данные можно восстановить из этой копии',
    'notice.left': 'Файл {file} повреждён: программа работает без него и не пишет поверх. Прежде чем записать его заново, она сохранит его рядом как {file}.bad',
    'notice.unwritable': 'В папку данных {folder} нельзя записывать: изменения не сохранятся. Проверьте права на папку и место на диске',
    'notice.unreadable': 'Файл {file} не удалось прочитать: программа работает без него и не пишет поверх. Уберите его или замените обычным файлом',
    'notice.unreadable-left': 'Файл {file} не удалось прочитать: программа работает со значениями по умолчанию и оставляет файл как есть. Когда вы измените настройку, она сначала сохранит его рядом под другим именем, а затем запишет новый',
    'notice.unreadable.kept': 'Файл {file} не удалось прочитать: прежде чем записать новый, программа сохранила его как {kept}. Прежнее содержимое можно восстановить из этой копии',
    'notice.left.kept': 'Файл {file} был повреждён: прежде чем записать новый, программа сохранила его как {kept}. Прежние данные можно восстановить из этой копии',
  },
  en: {
    'err.with': '{what} ({cause})',
    'err.setting': 'The setting was not saved: the settings file could not be written. Check that the settings folder is writable and the disk has free space',
    'err.logs': 'Could not open the logs folder. Open it in a file manager: {path}',
    'err.logs.nopath': "Could not open the logs folder. Open the logs folder in the program's data in a file manager",
    'err.browser': 'Could not open the link in a browser. Check that a default browser is set in the system',
    'err.read': "The account was not read. Wait for the game's main screen and try again",
    'err.save': 'The account file was not saved. Check that the documents folder is writable and the disk has free space',
    'err.save.nobox': 'Nothing to save yet: read the account on the home page first',
    'err.edit': 'Arrange mode did not start. Switch the overlay on and try again',
    'd.reader.not-running': 'the game is not running',
    'd.reader.loading': 'the game is still loading',
    'd.reader.access': "no access to the game's memory: allow reading the process (see README)",
    'd.reader.unknown-build': "the game was updated, waiting for the helper's data",
    'd.reader.no-account': 'no account in the game: log in',
    'd.reader.closed': 'the game was closed',
    'd.reader.read': 'could not read the game',
    'd.capture.fail': 'the game window could not be captured',
    'd.files': 'Data files',
    'notice.damaged': 'The file {file} was damaged: it was kept as {kept} and defaults are used instead. The earlier data can be restored from that copy',
    'notice.left': 'The file {file} is damaged: the program works without it and does not write over it. Before writing it anew, it keeps it beside as {file}.bad',
    'notice.unwritable': 'The data folder {folder} cannot be written: changes will not be saved. Check the folder permissions and free disk space',
    'notice.unreadable': 'The file {file} could not be read: the program works without it and does not write over it. Move it away or put a plain file in its place',
    'notice.unreadable-left': 'The file {file} could not be read: the program works with the defaults and leaves the file as it is. When you change a setting, it first keeps the file beside under another name, then writes a new one',
    'notice.unreadable.kept': 'The file {file} could not be read: before writing a new one, the program kept it as {kept}. What it held can be restored from that copy',
    'notice.left.kept': 'The file {file} was damaged: before writing a new one, the program kept it as {kept}. The earlier data can be restored from that copy',
  },
};

// The cause as it is shown: a rejection is a plain string, a broken
// transport may still hand over an Error.
export function causeText(cause) {
  if (cause === null || cause === undefined) return '';
  const s = typeof cause === 'string' ? cause : typeof cause.message === 'string' ? cause.message : String(cause);
  return s.trim();
}

// A failure as a said text (frame.js `says`): the page's text of `key`,
// then the cause in parentheses when there is one. Said texts follow a
// later change of the page language in the activity list.
export function failure(key, cause, vars) {
  const c = causeText(cause);
  return c ? says('err.with', { what: says(key, vars), cause: c }) : says(key, vars);
}

// The same as a text in the current language.
export function failureText(key, cause, vars) {
  return spoken(failure(key, cause, vars));
}

// The reader diagnostics' last problem, told by its kind (reader_diag's
// last_error_kind) in the page language. The reader's own words
// (last_error, "session open: game not running") are the program's log
// text in English: they stay in the copied diagnostics, not in the row.
export function readerProblemText(diag) {
  const kind = diag && typeof diag.last_error_kind === 'string' ? diag.last_error_kind : '';
  const key = Object.prototype.hasOwnProperty.call(PROBLEM_TEXTS.ru, `d.reader.${kind}`) ? `d.reader.${kind}` : 'd.reader.read';
  return failureText(key);
}

// ---- notices about the program's files ------------------------------------------------

const NOTICE_KINDS = {
  damaged: 'notice.damaged',
  left: 'notice.left',
  unwritable: 'notice.unwritable',
  unreadable: 'notice.unreadable',
  'unreadable-left': 'notice.unreadable-left',
};
// The same notices once their file was kept beside (a damaged one set aside
// at once is told so from the start).
const KEPT_KINDS = {
  left: 'notice.left.kept',
  unreadable: 'notice.unreadable.kept',
  'unreadable-left': 'notice.unreadable.kept',
};
// Ids of notices told already; an id names one notice of one run of the program.
const TOLD_MAX = 64;
const str = (v) => (typeof v === 'string' ? v : '');

// This run's notices in the order they came, by id; null until the program answered.
let notices = null;

// Kinds whose detail is the system's own words on why the folder cannot be
// written ("Read-only file system"). A damaged or unreadable file's detail
// is the program's own account of it in English (a parser's position, "not
// a plain file"), which the page's text already tells in its language.
const SYSTEM_DETAIL = new Set(['unwritable']);

// A notice as a said text (so the events list follows the page language).
export function noticeSaid(n) {
  const key = (str(n.kept) && KEPT_KINDS[n.kind]) || NOTICE_KINDS[n.kind] || 'notice.left';
  return failure(key, SYSTEM_DETAIL.has(n.kind) ? str(n.detail) : '', { file: str(n.file), kept: str(n.kept), folder: str(n.folder) });
}

// The diagnostics line's short form: what is damaged or unwritable, and where.
export function noticeShort(n) {
  if (n.kind === 'unwritable') return str(n.folder);
  if (str(n.kept)) return `${str(n.file)} → ${str(n.kept)}`;
  return str(n.file);
}

function isNotice(n) {
  return !!n && typeof n === 'object' && typeof n.id === 'string' && n.id !== '' && typeof n.kind === 'string';
}

// What was told of a notice: its id, and its id with "/kept" once a file
// told left in place was kept beside.
function toldKey(n) {
  return str(n.kept) && KEPT_KINDS[n.kind] ? `${n.id}/kept` : n.id;
}

function take(n) {
  if (!isNotice(n)) return;
  if (!notices) notices = new Map();
  const known = notices.get(n.id);
  if (known && (str(known.kept) || !str(n.kept))) return;
  notices.set(n.id, n);
  const told = store.get('notices', []);
  const list = Array.isArray(told) ? told.filter((id) => typeof id === 'string') : [];
  const key = toldKey(n);
  if (!list.includes(key)) {
    store.set('notices', [...list, key].slice(-TOLD_MAX));
    activity('error', noticeSaid(n), 'errors');
  }
  paintFiles();
}

function paintFiles() {
  const row = byId('diag-list') && byId('diag-list').querySelector('[data-diag="files"]');
  if (!row) return;
  const list = notices ? [...notices.values()] : null;
  setData(row.querySelector('.dot'), 'c', list === null ? 'grey' : list.length ? 'red' : 'green');
  const note = row.querySelector('.diag-note');
  setText(note, list ? list.map(noticeShort).join('; ') : '');
  setProp(note, 'title', list ? list.map((n) => spoken(noticeSaid(n))).join('\n') : '');
  note.toggleAttribute('data-problem', !!(list && list.length));
}

export default {
  texts: PROBLEM_TEXTS,
  mount() {
    listen('notice', take);
  },
  ready() {
    call('notices')
      .then((list) => {
        if (!notices) notices = new Map();
        if (Array.isArray(list)) for (const n of list) take(n);
        paintFiles();
      })
      .catch(() => {});
  },
  // The row is in the settings dialog: painted while it is open and when it opens.
  paint() {
    if (state.dialog === 'dlg-settings') paintFiles();
  },
  dialogOpened(id) {
    if (id === 'dlg-settings') paintFiles();
  },
};
