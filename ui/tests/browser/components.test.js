import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, hold } from '../support/fakeShell.js';
import { linked, readyConfig, shellScript } from './fixtures.js';

const suite = browserSuite({ site: 'harness' });

const mount = (page, name, props, options) =>
  page.evaluate(([n, p, o]) => window.__harness.mount(n, p, o), [name, props ?? {}, options ?? {}]);
const unmount = (page) => page.evaluate(() => window.__harness.unmount());
const events = (page) => page.evaluate(() => window.__harness.events);

test('useTheme outside its provider says so', async (t) => {
  const app = await suite.open(t, { shell: null });
  await mount(app.page, 'ThemeProbe', {}, { provider: false });
  await app.page.getByText('useTheme debe usarse dentro de ThemeProvider', { exact: true }).waitFor();
  assert.deepEqual(await events(app.page), [{ error: 'useTheme debe usarse dentro de ThemeProvider' }]);
  // React reports an error caught by a boundary on the console; that one is expected here.
  app.problems.splice(0);
});

test('the theme switch offers the other theme and flips the whole page', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  await mount(page, 'ThemeProbe');
  await page.getByText('Tema: light').waitFor();
  await page.getByRole('button', { name: 'Cambiar a tema oscuro' }).click();
  await page.getByText('Tema: dark').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.className), 'dark');
  await page.getByRole('button', { name: 'Cambiar a tema claro' }).click();
  await page.getByText('Tema: light').waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
});

test('a disabled button of each kind is half transparent and ignores the pointer, in both themes', async (t) => {
  for (const theme of ['light', 'dark']) {
    await t.test(theme, async (t) => {
      const app = await suite.open(t, { shell: null, theme });
      const { page } = app;
      await mount(page, 'DisabledButtons');
      await page.getByText('Clics: 0').waitFor();
      const looks = await page.evaluate(() =>
        [...document.querySelectorAll('#root button')].map((b) => {
          const style = getComputedStyle(b);
          return [b.textContent, style.opacity, style.pointerEvents];
        }),
      );
      assert.deepEqual(looks, [
        ['btn-primary', '0.5', 'none'],
        ['btn-ghost', '0.5', 'none'],
        ['btn-soft', '0.5', 'none'],
      ]);
      for (const name of ['btn-primary', 'btn-ghost', 'btn-soft']) {
        await page.getByRole('button', { name }).click({ force: true });
      }
      assert.equal(await page.getByText('Clics: 0').count(), 1);
    });
  }
});

test('spinners and entering panels: moving, or still when the user asks for less motion', async (t) => {
  for (const [reducedMotion, expected] of [
    ['no-preference', { spin: ['1s', 'infinite'], scale: '0.35s' }],
    ['reduce', { spin: ['1e-05s', '1'], scale: '1e-05s' }],
  ]) {
    await t.test(reducedMotion, async (t) => {
      const app = await suite.open(t, { shell: null, reducedMotion });
      const { page } = app;
      await mount(page, 'Spinner', { className: 'size-12' });
      const spin = await page.evaluate(() => {
        const style = getComputedStyle(document.querySelector('#root span'));
        return [style.animationDuration, style.animationIterationCount];
      });
      const scale = await page.evaluate(() => {
        const probe = document.createElement('div');
        probe.className = 'animate-scale-in';
        document.body.append(probe);
        return getComputedStyle(probe).animationDuration;
      });
      assert.deepEqual({ spin, scale }, expected);
    });
  }
});

test('the step bar: earlier steps checked, the current one numbered and marked', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  const cases = [
    ['code', ['1\nTablet', '2\nPrograma', '3\nImpresora', '4\nPrueba'], 'Tablet'],
    ['pos', ['Tablet', '2\nPrograma', '3\nImpresora', '4\nPrueba'], 'Programa'],
    ['printer', ['Tablet', 'Programa', '3\nImpresora', '4\nPrueba'], 'Impresora'],
    ['test', ['Tablet', 'Programa', 'Impresora', '4\nPrueba'], 'Prueba'],
  ];
  for (const [step, items, current] of cases) {
    await mount(page, 'StepBar', { step });
    await until(async () => assert.deepEqual(await page.locator('li').allInnerTexts(), items, step));
    assert.match(await page.locator('[aria-current="step"]').innerText(), new RegExp(`${current}$`));
    assert.equal(await page.locator('li svg').count(), items.filter((i) => !i.includes('\n')).length);
  }
});

test('when the flow goes, its timers go with it and late answers change nothing', async (t) => {
  const app = await suite.open(t, {
    shell: shellScript({
      load_config: [hold()],
      link_status: [answer(linked)],
      support_incidents: [answer([])],
    }),
  });
  const { page, shell } = app;
  await mount(page, 'ConnectorApp');
  await until(async () => assert.equal(await shell.held('load_config'), 1));
  await unmount(page);
  await shell.release('load_config', answer(readyConfig));
  await app.advance(10000);
  assert.deepEqual((await shell.calls()).map((c) => c.name).sort(), ['link_status', 'load_config', 'support_incidents']);

  // The same once the flow is on the status screen with a poll on its way.
  await shell.script('load_config', answer(readyConfig));
  await shell.script('link_status', answer(linked), hold());
  await mount(page, 'ConnectorApp');
  await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();
  await app.advance(2000);
  assert.equal(await shell.held('link_status'), 1);
  const before = await shell.calls();
  await unmount(page);
  await shell.release('link_status', answer({ linked: false }));
  await app.advance(10000);
  assert.deepEqual(await shell.calls(), before.map((c) => (c.name === 'link_status' && c.state === 'pending' ? { ...c, state: 'answered' } : c)));
  assert.equal(await page.locator('#root').innerText(), '');
});
