import assert from 'node:assert/strict';
import { test } from 'node:test';
import { errorText, inShell, invokeCommand, isInsideShell } from '../../src/lib/bridge.js';
import { applyTheme, readTheme, THEME_KEY, writeTheme } from '../../src/lib/themeStore.js';

function withShell(invoke, body) {
  globalThis.__MERCAVO_SHELL__ = { invoke };
  return Promise.resolve(body()).finally(() => delete globalThis.__MERCAVO_SHELL__);
}

test('outside the shell nothing is invoked and the page knows it', async () => {
  assert.equal(inShell, false);
  assert.equal(isInsideShell(), false);
  await assert.rejects(invokeCommand('link_status'), (e) => typeof e === 'string');
});

test('a command goes to the shell with its arguments and comes back unchanged', async () => {
  const calls = [];
  await withShell(
    (name, args, options) => {
      calls.push([name, args, options]);
      return Promise.resolve({ linked: true });
    },
    async () => {
      assert.equal(isInsideShell(), true);
      assert.deepEqual(await invokeCommand('link_status'), { linked: true });
      await invokeCommand('print_test', { printer: 'TM-T20' });
    },
  );
  assert.deepEqual(calls, [
    ['link_status', {}, undefined],
    ['print_test', { printer: 'TM-T20' }, undefined],
  ]);
});

test('errors reach the screens as bare texts', async () => {
  const cases = [
    ['plain text', () => Promise.reject('Código inválido'), 'Código inválido'],
    ['an Error', () => Promise.reject(new Error('Command nope not found')), 'Command nope not found'],
    ['thrown at once', () => { throw new Error('sin canal'); }, 'sin canal'],
    ['thrown text', () => { throw 'sin canal'; }, 'sin canal'],
    ['an error-like object', () => Promise.reject({ message: 'otra ventana' }), 'otra ventana'],
    ['a number', () => Promise.reject(42), '42'],
  ];
  for (const [name, invoke, text] of cases) {
    await withShell(invoke, () =>
      assert.rejects(invokeCommand('x'), (e) => {
        assert.equal(e, text, name);
        return true;
      }),
    );
  }
  assert.equal(errorText(new TypeError('mal')), 'mal');
});

function storage(initial, { failRead = false, failWrite = false } = {}) {
  const values = new Map(initial === undefined ? [] : [[THEME_KEY, initial]]);
  return {
    values,
    getItem(key) {
      if (failRead) throw new Error('denied');
      return values.has(key) ? values.get(key) : null;
    },
    setItem(key, value) {
      if (failWrite) throw new Error('denied');
      values.set(key, String(value));
    },
  };
}

test('the stored theme: only "dark" is dark', () => {
  const cases = [
    ['dark', 'dark'],
    ['light', 'light'],
    ['Dark', 'light'],
    ['DARK', 'light'],
    [' dark', 'light'],
    ['', 'light'],
    [undefined, 'light'],
  ];
  for (const [stored, theme] of cases) assert.equal(readTheme(storage(stored)), theme, String(stored));
  assert.equal(readTheme(storage('dark', { failRead: true })), 'light');
  assert.equal(readTheme(null), 'light');
});

test('writing the theme, a refusing storage ignored', () => {
  const s = storage(undefined);
  writeTheme(s, 'dark');
  assert.equal(s.values.get('quelba.theme'), 'dark');
  assert.doesNotThrow(() => writeTheme(storage(undefined, { failWrite: true }), 'dark'));
  assert.doesNotThrow(() => writeTheme(null, 'dark'));
});

test('the theme on the root element', () => {
  const classes = new Set(['other']);
  const root = {
    classList: { toggle: (name, on) => (on ? classes.add(name) : classes.delete(name)) },
    style: {},
  };
  applyTheme(root, 'dark');
  assert.deepEqual([[...classes].sort(), root.style.colorScheme], [['dark', 'other'], 'dark']);
  applyTheme(root, 'light');
  assert.deepEqual([[...classes], root.style.colorScheme], [['other'], 'light']);
});
