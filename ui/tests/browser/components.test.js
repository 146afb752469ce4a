import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, hold } from '../support/fakeShell.js';
import { linked, readyConfig, shellScript } from './fixtures.js';
import { calibrateAnswer, lan, statusProps } from './status-fixtures.js';

const suite = browserSuite({ site: 'harness' });

const mount = (page, name, props, options) =>
  page.evaluate(([n, p, o]) => window.__harness.mount(n, p, o), [name, props ?? {}, options ?? {}]);
const unmount = (page) => page.evaluate(() => window.__harness.unmount());
const events = (page) => page.evaluate(() => window.__harness.events);

// The components that need no shell share one page: each case mounts afresh on it.
test('the shared components', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  // The theme a fresh provider reads: the one on the page goes, so the next mount starts anew.
  const storeTheme = async (theme) => {
    await unmount(page);
    await page.evaluate((v) => localStorage.setItem('quelba.theme', v), theme);
  };

  await t.test('useTheme outside its provider says so', async () => {
    await mount(page, 'ThemeProbe', {}, { provider: false });
    await page.getByText('useTheme debe usarse dentro de ThemeProvider', { exact: true }).waitFor();
    assert.deepEqual(await events(page), [{ error: 'useTheme debe usarse dentro de ThemeProvider' }]);
    // React reports an error caught by a boundary on the console; that one is expected here.
    app.problems.splice(0);
    await page.evaluate(() => window.__harness.events.splice(0));
  });

  await t.test('the theme switch offers the other theme and flips the whole page', async () => {
    await storeTheme('light');
    await mount(page, 'ThemeProbe');
    await page.getByText('Tema: light').waitFor();
    await page.getByRole('button', { name: 'Cambiar a tema oscuro' }).click();
    await page.getByText('Tema: dark').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.className), 'dark');
    await page.getByRole('button', { name: 'Cambiar a tema claro' }).click();
    await page.getByText('Tema: light').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
  });

  await t.test('a disabled button of each kind is half transparent and ignores the pointer, in both themes', async (t) => {
    for (const theme of ['light', 'dark']) {
      await t.test(theme, async () => {
        await storeTheme(theme);
        await mount(page, 'DisabledButtons');
        await page.getByText('Clics: 0').waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), theme === 'dark');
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

  await t.test('spinners and entering panels: moving, or still when the user asks for less motion', async (t) => {
    for (const [reducedMotion, expected] of [
      ['no-preference', { spin: ['1s', 'infinite'], scale: '0.35s' }],
      ['reduce', { spin: ['1e-05s', '1'], scale: '1e-05s' }],
    ]) {
      await t.test(reducedMotion, async () => {
        await page.emulateMedia({ reducedMotion });
        await mount(page, 'Spinner', { className: 'size-12' });
        const spin = await page.evaluate(() => {
          const style = getComputedStyle(document.querySelector('#root span'));
          return [style.animationDuration, style.animationIterationCount];
        });
        const scale = await page.evaluate(() => {
          const probe = document.createElement('div');
          probe.className = 'animate-scale-in';
          document.body.append(probe);
          const duration = getComputedStyle(probe).animationDuration;
          probe.remove();
          return duration;
        });
        assert.deepEqual({ spin, scale }, expected);
      });
    }
  });

  await t.test('the step bar: earlier steps checked, the current one numbered and marked', async () => {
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
});

test('the brand accent in both themes: brand 600 in light; in dark, brand 200 and 300 for text, outlines and pills', async (t) => {
  const app = await suite.open(t, {
    shell: {
      calibrate: [answer(calibrateAnswer())],
      live_snapshot: [answer({ at: '' })],
      firewall_status: [answer(true)],
      spool_report: [answer(null)],
    },
  });
  const { page } = app;
  const brand = { 200: 'rgb(230, 218, 198)', 300: 'rgb(212, 192, 159)', 600: 'rgb(140, 113, 80)', 900: 'rgb(70, 56, 41)' };
  const style = (locator, property) => locator.evaluate((el, p) => getComputedStyle(el)[p], property);
  // The colour of a 1 px ring drawn as a box shadow.
  const ringColour = async (locator) =>
    (await style(locator, 'boxShadow')).match(/(rgba?\([^)]*\)) 0px 0px 0px 1px/)?.[1];
  const cases = [
    {
      theme: 'light',
      ghost: brand[600],
      step: [brand[600], 'rgb(255, 255, 255)'],
      pillHover: brand[600],
      unlink: 'oklch(0.577 0.245 27.325)',
    },
    {
      theme: 'dark',
      ghost: brand[200],
      step: [brand[300], brand[900]],
      pillHover: brand[300],
      unlink: 'oklch(0.808 0.114 19.571)',
    },
  ];
  for (const c of cases) {
    await t.test(c.theme, async () => {
      await unmount(page);
      await page.evaluate((v) => localStorage.setItem('quelba.theme', v), c.theme);

      // A ghost button's text.
      const panel = { program: 'sicar', layout: { two_line: false }, onLayout: { $fn: 'onLayout' } };
      await mount(page, 'CalibrationPanel', panel);
      await page.getByRole('button', { name: 'Calibrar', exact: true }).click();
      const ghost = page.getByRole('button', { name: 'Volver al perfil de SICAR incluido' });
      await until(async () => assert.equal(await style(ghost, 'color'), c.ghost));

      // A total candidate's outline under the pointer.
      await page.getByRole('button', { name: 'Capturar y aprender' }).click();
      const pill = page.getByRole('button', { name: '$54.50', exact: true });
      await pill.hover();
      await until(async () => assert.equal(await ringColour(pill), c.pillHover));

      // The current step's number.
      await mount(page, 'StepBar', { step: 'pos' });
      const number = page.locator('[aria-current="step"] span').first();
      const numberColours = async () => [await style(number, 'backgroundColor'), await style(number, 'color')];
      await until(async () => assert.deepEqual(await numberColours(), c.step));

      // The unlink button keeps its own red over the ghost's brand text.
      await mount(page, 'StatusHome', statusProps({ link: { ...linked, lan: lan({ clients: 1 }) } }));
      const unlink = page.getByRole('button', { name: 'Desvincular la tablet' });
      await until(async () => assert.equal(await style(unlink, 'color'), c.unlink));
    });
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
  await app.advance(10000, 1000);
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
  await app.advance(10000, 1000);
  assert.deepEqual(await shell.calls(), before.map((c) => (c.name === 'link_status' && c.state === 'pending' ? { ...c, state: 'answered' } : c)));
  assert.equal(await page.locator('#root').innerText(), '');
});
