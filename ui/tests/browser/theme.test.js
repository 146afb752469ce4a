import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer } from '../support/fakeShell.js';
import { shellScript } from './fixtures.js';

const suite = browserSuite();

const rootState = (page) =>
  page.evaluate(() => ({
    dark: document.documentElement.classList.contains('dark'),
    scheme: document.documentElement.style.colorScheme,
    stored: (() => {
      try {
        return localStorage.getItem('quelba.theme');
      } catch {
        return 'unreadable';
      }
    })(),
    background: getComputedStyle(document.body).backgroundColor,
  }));

test('inside the shell the stored theme applies: only "dark" is dark, and the choice is written back', async (t) => {
  const cases = [
    ['dark', { dark: true, scheme: 'dark', stored: 'dark', background: 'rgb(22, 22, 24)' }],
    ['Dark', { dark: false, scheme: 'light', stored: 'light', background: 'rgb(245, 245, 247)' }],
    ['oscuro', { dark: false, scheme: 'light', stored: 'light', background: 'rgb(245, 245, 247)' }],
    [undefined, { dark: false, scheme: 'light', stored: 'light', background: 'rgb(245, 245, 247)' }],
  ];
  for (const [stored, expected] of cases) {
    await t.test(`stored ${stored}`, async (t) => {
      const app = await suite.open(t, { shell: shellScript(), theme: stored });
      await app.page.getByRole('heading', { name: 'Conecta la tablet de esta caja' }).waitFor();
      assert.deepEqual(await rootState(app.page), expected);
      // No control changes the theme inside the shell.
      assert.equal(await app.page.getByRole('button', { name: /tema/ }).count(), 0);
    });
  }
});

test('a storage that refuses leaves the page light and working', async (t) => {
  const app = await suite.open(t, { shell: shellScript(), storageFails: true });
  await app.page.getByRole('heading', { name: 'Conecta la tablet de esta caja' }).waitFor();
  assert.deepEqual(await rootState(app.page), {
    dark: false,
    scheme: 'light',
    stored: 'unreadable',
    background: 'rgb(245, 245, 247)',
  });
});

test('the class on the root element alone turns every colour token dark; the brand stays', async (t) => {
  const app = await suite.open(t, { shell: shellScript() });
  const { page } = app;
  await page.getByRole('heading', { name: 'Conecta la tablet de esta caja' }).waitFor();
  const tokens = ['canvas', 'surface', 'ink', 'muted', 'faint', 'hairline', 'line', 'glow', 'scroll-thumb', 'brand-500', 'brand-600'];
  // Hex colours in their long form, however the stylesheet spells them.
  const long = (hex) => (hex.length <= 5 ? `#${[...hex.slice(1)].map((c) => c + c).join('')}` : hex);
  const read = async () => {
    const values = await page.evaluate(
      (names) =>
        Object.fromEntries(
          names.map((n) => [n, getComputedStyle(document.documentElement).getPropertyValue(`--color-${n}`).trim().toLowerCase()]),
        ),
      tokens,
    );
    return Object.fromEntries(Object.entries(values).map(([k, v]) => [k, long(v)]));
  };
  const light = {
    canvas: '#f5f5f7',
    surface: '#ffffff',
    ink: '#1d1d1f',
    muted: '#6e6e73',
    faint: '#00000009',
    hairline: '#0000000d',
    line: '#0000000f',
    glow: '#2b46c417',
    'scroll-thumb': '#0000002e',
    'brand-500': '#a68a64',
    'brand-600': '#8c7150',
  };
  const dark = {
    ...light,
    canvas: '#161618',
    surface: '#1f1f23',
    ink: '#f5f5f7',
    muted: '#a8a8b3',
    faint: '#ffffff14',
    hairline: '#ffffff1a',
    line: '#ffffff26',
    glow: '#3f51d129',
    'scroll-thumb': '#ffffff33',
  };
  assert.deepEqual(await read(), light);
  await page.evaluate(() => document.documentElement.classList.add('dark'));
  assert.deepEqual(await read(), dark);
  await page.evaluate(() => document.documentElement.classList.remove('dark'));
  assert.deepEqual(await read(), light);
});

test('in a plain browser: the demonstration, its theme switch, and no command', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  await page.getByText('MAQUETA', { exact: true }).waitFor();
  await page.getByRole('heading', { name: 'Conecta la tablet de esta caja' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Solo revisar esta computadora (sin tablet)' }).count(), 0);

  const toggle = page.locator('button[aria-label^="Cambiar a tema"]');
  assert.deepEqual(
    [await toggle.getAttribute('aria-label'), await toggle.getAttribute('title')],
    ['Cambiar a tema oscuro', 'Tema oscuro'],
  );
  await page.getByRole('button', { name: 'Cambiar a tema oscuro' }).click();
  await until(async () =>
    assert.deepEqual(await rootState(page), { dark: true, scheme: 'dark', stored: 'dark', background: 'rgb(22, 22, 24)' }),
  );
  assert.equal(await toggle.getAttribute('title'), 'Tema claro');
  // The choice outlives a reload.
  await page.reload();
  await page.getByRole('button', { name: 'Cambiar a tema claro' }).click();
  await until(async () => assert.equal((await rootState(page)).stored, 'light'));
  assert.equal(await page.evaluate(() => '__MERCAVO_SHELL__' in window), false);
});
