import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answerWatch, UNCHANGED } from '../../../ui/bridge.js';

// A bridge whose text calls answer from a script: a text, or {error}.
function scripted(answers) {
  const asked = [];
  return {
    asked,
    invokeText(cmd, args) {
      asked.push([cmd, args]);
      const next = answers.shift();
      return next && typeof next === 'object' ? Promise.reject(next.error) : Promise.resolve(next);
    },
  };
}

// The answers as the page gets them, parsing counted.
async function run(watch, steps) {
  const realParse = JSON.parse;
  let parses = 0;
  JSON.parse = (...a) => {
    parses++;
    return realParse(...a);
  };
  const seen = [];
  try {
    for (const step of steps) {
      if (step === 'forget') {
        watch.forget();
        continue;
      }
      seen.push(await watch.ask('game_state').then((v) => (v === UNCHANGED ? 'same' : v), (e) => `rejected: ${e}`));
    }
  } finally {
    JSON.parse = realParse;
  }
  return { seen, parses };
}

test('a poll answer that is the last one taken again is not parsed; a change, an error or a forget takes the next one anew', async () => {
  const cases = [
    // Answers in the order they arrive, and what the page gets.
    [['null', 'null', 'null'], [null, 'same', 'same'], 1],
    [['{"a":1}', '{"a":1}', '{"a":2}', '{"a":1}'], [{ a: 1 }, 'same', { a: 2 }, { a: 1 }], 3],
    // After a rejection the same text counts as new: the page showed the error meanwhile.
    [['1', { error: 'gone' }, '1', '1'], [1, 'rejected: gone', 1, 'same'], 2],
    // forget(): the page took its state from elsewhere (an event).
    [['"x"', 'forget', '"x"', '"x"'], ['x', 'x', 'same'], 2],
  ];
  for (const [script, want, parses] of cases) {
    const answers = script.filter((s) => s !== 'forget');
    const watch = answerWatch(scripted(answers), () => assert.fail('the text call is there'));
    const got = await run(watch, script);
    assert.deepEqual(got.seen, want, JSON.stringify(script));
    assert.equal(got.parses, parses, `parses of ${JSON.stringify(script)}`);
  }
});

test('the last value taken stays at hand, and the command and its arguments go through as given', async () => {
  const bridge = scripted(['{"heroes":[]}', '{"heroes":[]}']);
  const watch = answerWatch(bridge, null);
  const first = await watch.ask('battle_state', { ak: 'a' });
  assert.equal(await watch.ask('battle_state'), UNCHANGED);
  assert.equal(watch.value, first, 'the very object taken');
  assert.deepEqual(bridge.asked, [
    ['battle_state', { ak: 'a' }],
    ['battle_state', {}],
  ]);
});

test('without text calls (the preview, a demo) every answer is taken as it comes', async () => {
  const values = [{ a: 1 }, { a: 1 }];
  for (const bridge of [null, { invoke: () => Promise.resolve(1) }]) {
    const queue = [...values];
    const watch = answerWatch(bridge, () => Promise.resolve(queue.shift()));
    assert.deepEqual(await watch.ask('x'), { a: 1 });
    const again = await watch.ask('x');
    assert.notEqual(again, UNCHANGED);
    assert.equal(watch.value, again);
  }
});
