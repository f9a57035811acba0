import { test } from 'node:test';
import assert from 'node:assert/strict';
import { TEXTS } from '../../../ui/texts.js';
import { makeTexts, fill, escapeHtml, says, speak } from '../../../ui/i18n.js';

// The frame's keys, in table order.
const KEYS = `lang.name set.theme set.scale set.optscale set.oscale set.oscale.sub site.zoom.in site.zoom.out theme.raid
theme.quorvane brand.zeveru nav.label nav.home nav.optimizer nav.overlay nav.settings win.min win.close hero.ready
hero.ready.sub hero.found hero.found.sub hero.loading hero.loading.sub hero.updated hero.updated.sub hero.nogame hero.nogame.sub hero.offline
hero.offline.sub hero.reading hero.swap live.synced live.signin live.unknown box.sent box.none chain.running
chain.starting chain.minimized chain.off chain.signin chain.notopen act.read act.read.short act.optimizer act.sort
act.save act.reload act.browser act.browser.open home.activity home.activity.empty home.tools tile.optimizer
tile.optimizer.sub tile.box tile.box.sub tile.box.empty tile.pity tile.pity.sub tile.souls tile.souls.sub tile.overlay
tile.overlay.sub tile.routine tile.routine.sub page.sort page.pity site.loading site.fail.title site.fail.text
site.demo.title site.demo.text site.chip.synced site.chip.signed prog.done prog.fail ov.title ov.on ov.on.sub ov.widgets
ov.edit ov.edit.or ov.edit.hide ov.fullscreen ov.battle ov.battle.empty ov.th.hero ov.th.dealt ov.th.share ov.th.taken
w.res w.shards w.pity w.ready w.timers w.battle w.routine w.content w.offers w.click w.arena set.overlay set.window set.autostart
set.live set.live.sub ev.live live.heroes live.summons live.res live.acc live.first set.quiet set.quiet.sub set.close
set.close.tray set.close.quit set.lang set.account set.site set.site.open set.site.signin set.version set.update
set.update.sub upd.btn upd.none upd.found upd.loading upd.fail upd.ask upd.nokey set.diag set.diag.copy set.diag.logs set.notify
set.notify.note n.read n.sync n.programs n.errors d.game d.box d.site d.signin d.battle d.view d.capture d.copied d.copy.fail box.heroes
box.arts box.relics box.when box.privacy acct.title acct.n acct.lv acct.now acct.forget acct.sure acct.more acct.switch
acct.forgot acct.note ev.read ev.sent ev.synced ev.signin ev.signout ev.start ev.game ev.gamegone toast.needgame
toast.saved toast.edit toast.nobox toast.browser time.now time.min time.h yes no na`.split(/\s+/);

const placeholders = (s) => [...s.matchAll(/\{([a-z_]+)\}/gi)].map((m) => m[1]).sort();

test('both tables hold exactly the frame keys, in order, with the same placeholders', () => {
  assert.equal(KEYS.length, 186);
  for (const lang of ['ru', 'en']) {
    assert.deepEqual(Object.keys(TEXTS[lang]), KEYS, lang);
    for (const k of KEYS) assert.ok(TEXTS[lang][k].trim() !== '', `${lang} ${k} is empty`);
  }
  for (const k of KEYS) assert.deepEqual(placeholders(TEXTS.en[k]), placeholders(TEXTS.ru[k]), k);
});

test('texts the user must recognise are worded as agreed', () => {
  const cases = [
    ['hero.reading', 'Читаю аккаунт…', 'Reading the account…'],
    ['ev.live', 'Аккаунт обновлён вживую: {what}', 'Account updated live: {what}'],
    ['toast.needgame', 'Сначала запустите игру и дождитесь главного экрана', 'Start the game and wait for the main screen first'],
    ['upd.loading', 'Загрузка обновления… {p}%', 'Downloading the update… {p}%'],
    ['acct.forgot', 'Данные аккаунта «{name}» удалены с этого ПК', 'Data of “{name}” removed from this PC'],
    ['theme.quorvane', 'Quorvane (общее)', 'Quorvane (generic)'],
    ['time.min', '{n} мин назад', '{n} min ago'],
  ];
  for (const [k, ru, en] of cases) {
    assert.equal(TEXTS.ru[k], ru, k);
    assert.equal(TEXTS.en[k], en, k);
  }
  for (const k of ['live.synced', 'site.demo.title', 'set.update.sub']) {
    assert.match(TEXTS.ru[k], /quorvane\.app/, k);
    assert.match(TEXTS.en[k], /quorvane\.app/, k);
  }
});

test('the optimizer section speaks in the agreed words, in both languages', () => {
  const cases = [
    ['nav.optimizer', 'Оптимизатор', 'Optimizer'],
    ['page.sort', 'Сортировка шмота', 'Gear sorting'],
    ['page.pity', 'Гарант призыва', 'Summon mercy'],
    ['site.loading', 'Загружаю {host}…', 'Loading {host}…'],
    ['site.fail.title', 'Не удалось встроить сайт в окно', 'Could not embed the site'],
    [
      'site.fail.text',
      'Оптимизатор откроется в браузере. Аккаунт туда не передать автоматически: в «Мой аккаунт» нажмите «Сохранить файл» и загрузите его на сайте.',
      'The optimizer opens in your browser. The account cannot be handed over there: in “My account” press “Save file” and upload it on the site.',
    ],
    ['act.reload', 'Обновить', 'Reload'],
    ['act.browser', 'В браузере', 'In browser'],
    ['act.browser.open', 'Открыть в браузере', 'Open in browser'],
    ['toast.browser', 'Не удалось открыть браузер', 'Could not open the browser'],
    ['toast.nobox', 'Аккаунт ещё не считан — оптимизатор откроется с примером', 'No account read yet: the optimizer opens with a sample'],
    ['site.chip.synced', 'Синхронизировано: {name}, {time}', 'Synced: {name}, {time}'],
    ['site.chip.signed', 'Вход: {name} · ещё не синхронизировано', 'Signed in: {name} · not synced yet'],
    ['live.signin', 'Войдите на сайте, чтобы синхронизировать', 'Sign in on the site to sync'],
    ['ev.sent', 'Аккаунт передан в оптимизатор', 'Account handed to the optimizer'],
    ['ev.synced', 'Синхронизировано с аккаунтом {name}', 'Synced with account {name}'],
    ['ev.signin', 'Вход на сайте: {name}', 'Signed in on the site: {name}'],
    ['ev.signout', 'На сайте не выполнен вход', 'Not signed in on the site'],
  ];
  for (const [k, ru, en] of cases) {
    assert.equal(TEXTS.ru[k], ru, k);
    assert.equal(TEXTS.en[k], en, k);
  }
});

test('lookup falls back to Russian, then to the key; placeholders fill or vanish', () => {
  const tx = makeTexts({ ru: { a: 'А {n}', b: 'Б' }, en: { a: 'A {n}' } });
  const cases = [
    ['en', 'a', { n: 3 }, 'A 3'],
    ['en', 'b', {}, 'Б'],
    ['en', 'zzz', {}, 'zzz'],
    ['de', 'a', { n: 1 }, 'А 1'],
    ['en', 'a', { n: null }, 'A '],
    ['en', 'a', undefined, 'A '],
    ['ru', 'a', { n: 0 }, 'А 0'],
  ];
  for (const [lang, key, vars, want] of cases) assert.equal(tx.lookup(lang, key, vars), want, `${lang} ${key}`);
  tx.add({ en: { b: 'B' } });
  assert.equal(tx.lookup('en', 'b'), 'B');
});

test('filled values are never read as further placeholders and escape for markup', () => {
  assert.equal(fill('{a}-{b}', { a: '{b}', b: 'x' }), '{b}-x');
  assert.equal(escapeHtml('<img src=x onerror="a()">&\''), '&lt;img src=x onerror=&quot;a()&quot;&gt;&amp;&#39;');
});

test('a said text is told in the language asked for at the time, values and names included', () => {
  const tx = makeTexts({ ru: { done: 'Готово: {text}', none: 'ничего', n: 'боёв {n}' }, en: { done: 'Done: {text}', none: 'nothing', n: '{n} battles' } });
  const names = { ru: { mail: 'Почта' }, en: { mail: 'Mail' } };
  const kept = [
    says('done', { text: says('none') }),
    says('done', { text: [says('n', { n: 2 }), 'x'] }),
    says('done', { text: { task: 'mail' } }),
    says('done', { text: { task: 'gone' } }),
    says('n'),
    'outside <b>text</b>',
    null,
    { task: 'mail' },
  ];
  const told = (lang) =>
    kept.map((v) =>
      speak(
        v,
        (k, vars) => tx.lookup(lang, k, vars),
        (x) => (typeof x.task === 'string' ? names[lang][x.task] : undefined),
      ),
    );
  assert.deepEqual(told('ru'), ['Готово: ничего', 'Готово: боёв 2, x', 'Готово: Почта', 'Готово: ', 'боёв ', 'outside <b>text</b>', '', 'Почта']);
  assert.deepEqual(told('en'), ['Done: nothing', 'Done: 2 battles, x', 'Done: Mail', 'Done: ', ' battles', 'outside <b>text</b>', '', 'Mail']);
  // Kept as data: the same value tells the other language later.
  assert.deepEqual(JSON.parse(JSON.stringify(kept[1])), { say: 'done', vars: { text: [{ say: 'n', vars: { n: 2 } }, 'x'] } });
});
