import assert from 'node:assert/strict';
import { test } from 'node:test';
import { startPoll } from '../../src/lib/poll.js';

// Lets the promise callbacks that an answer sets off run.
const settle = async () => {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
};

// A scripted command: each call waits until the test answers it (or fails it).
function heldCommand() {
  const calls = [];
  const ask = () =>
    new Promise((resolve, reject) => {
      calls.push({ resolve, reject });
    });
  return { calls, ask };
}

test('fast answers: a call at once and then one every period', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  let calls = 0;
  const stop = startPoll(() => {
    calls += 1;
    return Promise.resolve();
  }, 1000);
  await settle();
  assert.equal(calls, 1);
  for (const [ms, expected] of [
    [999, 1],
    [1, 2],
    [1000, 3],
    [1000, 4],
  ]) {
    t.mock.timers.tick(ms);
    await settle();
    assert.equal(calls, expected, `after ${ms} ms more`);
  }
  stop();
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(calls, 4, 'nothing after the stop');
});

test('a slow answer delays the next call instead of stacking calls', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const command = heldCommand();
  const stop = startPoll(command.ask, 1000);
  await settle();
  assert.equal(command.calls.length, 1);

  // Five periods pass while the first call waits: still one call.
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(command.calls.length, 1);

  // Its late answer sends the next call at once, and the period starts again from there.
  command.calls[0].resolve();
  await settle();
  assert.equal(command.calls.length, 2);
  command.calls[1].resolve();
  await settle();
  t.mock.timers.tick(999);
  await settle();
  assert.equal(command.calls.length, 2);
  t.mock.timers.tick(1);
  await settle();
  assert.equal(command.calls.length, 3);

  // An answer within the period waits for the period's end; a failure counts as an answer.
  t.mock.timers.tick(400);
  command.calls[2].reject('sin programa');
  await settle();
  assert.equal(command.calls.length, 3);
  t.mock.timers.tick(600);
  await settle();
  assert.equal(command.calls.length, 4);
  stop();
});

test('stopped while a call waits: its answer starts nothing', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const command = heldCommand();
  const stop = startPoll(command.ask, 1000);
  await settle();
  t.mock.timers.tick(1500);
  stop();
  command.calls[0].resolve();
  await settle();
  t.mock.timers.tick(5000);
  await settle();
  assert.equal(command.calls.length, 1);
});

test('a call that throws is taken as a failed answer and the poll goes on', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  let calls = 0;
  const stop = startPoll(() => {
    calls += 1;
    throw new Error('sin puente');
  }, 1000);
  await settle();
  for (let i = 0; i < 2; i += 1) {
    t.mock.timers.tick(1000);
    await settle();
  }
  assert.equal(calls, 3);
  stop();
});
