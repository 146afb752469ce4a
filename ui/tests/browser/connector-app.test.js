import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, fail, failError, hold } from '../support/fakeShell.js';
import { epsonOption, incident, linked, notLinked, printerEntries, readyConfig, shellScript, sicar } from './fixtures.js';

const suite = browserSuite();

const heading = (page, name) => page.getByRole('heading', { name, exact: true });
const button = (page, name) => page.getByRole('button', { name, exact: true });
const currentStep = (page) => page.locator('[aria-current="step"]');
const stepItems = (page) => page.locator('nav li');

// The program step from its list to its hand-over: the check list, the first ranked method, the
// pause and the success panel.
async function passProgramStep(app, program) {
  await button(app.page, program).click();
  await button(app.page, 'Revisar y conectar').click();
  await app.advance(4500, 250);
  await heading(app.page, 'Así podemos leer tus ventas').waitFor();
  await button(app.page, 'Conectar').click();
  await app.advance(1800, 300);
  await button(app.page, 'Siguiente').click();
}

// The printer step once its list is shown: the printer, the pause and the success panel.
async function passPrinterStep(app, printer) {
  await app.page.getByRole('button', { name: printer }).click();
  await button(app.page, 'Conectar').click();
  await app.advance(1800, 300);
  await heading(app.page, 'Impresora conectada').waitFor();
  await button(app.page, 'Siguiente').click();
}

async function savedConfigs(app) {
  return (await app.shell.calls('save_config')).map((c) => c.args.config);
}

test('first start: a blank page until both start-up answers are in, then the code step', async (t) => {
  const app = await suite.open(t, { shell: shellScript({ load_config: [hold()], link_status: [hold()] }) });
  const { page, shell } = app;
  // Both start-up calls leave together, before either answers.
  await until(async () => assert.deepEqual((await shell.calls()).map((c) => c.name).sort(), ['link_status', 'load_config', 'support_incidents']));
  await shell.release('link_status', answer(notLinked));
  await app.advance(300);
  assert.equal(await page.locator('#root').innerText(), '');
  assert.equal(await page.locator('nav').count(), 0);

  await shell.release('load_config', answer(null));
  await heading(page, 'Conecta la tablet de esta caja').waitFor();
  assert.equal(await currentStep(page).innerText(), '1\nTablet');
  assert.equal(await page.getByText('Conéctala otra vez').count(), 0);

  await button(page, 'Solo revisar esta computadora (sin tablet)').click();
  await heading(page, '¿Con qué programa cobras?').waitFor();
  assert.equal(await currentStep(page).innerText(), '2\nPrograma');
  // The finished step shows its check mark, not its number.
  assert.equal(await stepItems(page).first().innerText(), 'Tablet');
  assert.equal(await shell.count('save_config'), 0);
  // The two larger icons are carried but never asked for.
  await until(() =>
    assert.deepEqual(
      app.requestedPaths().filter((p) => p.endsWith('.png')),
      ['/connector-192.png'],
    ),
  );
});

test('the opening screen follows the stored configuration and the link', async (t) => {
  const cases = [
    {
      name: 'both start-up calls fail',
      shell: { load_config: [fail('sin archivo')], link_status: [failError('sin red')] },
      heading: 'Conecta la tablet de esta caja',
    },
    {
      name: 'linked but never set up',
      shell: { link_status: [answer(linked)] },
      heading: '¿Con qué programa cobras?',
      bar: ['Tablet', '2\nPrograma', '3\nImpresora', '4\nPrueba'],
    },
    {
      name: 'ready but without a program, linked',
      shell: { load_config: [answer({ ...readyConfig, program: null })], link_status: [answer(linked)] },
      heading: '¿Con qué programa cobras?',
      noProgramChosen: true,
    },
    {
      name: 'ready but without a program, not linked',
      shell: { load_config: [answer({ ...readyConfig, program: null })] },
      heading: 'Conecta la tablet de esta caja',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const app = await suite.open(t, { shell: shellScript(c.shell) });
      await heading(app.page, c.heading).waitFor();
      if (c.bar) assert.deepEqual(await stepItems(app.page).allInnerTexts(), c.bar);
      if (c.noProgramChosen) assert.equal(await app.page.locator('[aria-pressed="true"]').count(), 0);
      await app.advance(4000, 500);
      assert.equal(await app.shell.count('save_config'), 0);
    });
  }
});

test('a ready configuration opens on the status screen and is written back once, unchanged', async (t) => {
  const app = await suite.open(t, { shell: shellScript({ load_config: [answer(readyConfig)], link_status: [answer(linked)] }) });
  await heading(app.page, 'Todo listo y sincronizado').waitFor();
  assert.equal(await app.page.locator('nav').count(), 0);
  await app.page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();
  await until(async () => assert.deepEqual(await savedConfigs(app), [readyConfig]));
  // Polls change the link and the incidents, never the configuration.
  await app.shell.script('support_incidents', answer([incident()]));
  await app.advance(8000, 500);
  await heading(app.page, 'Hay un problema').waitFor();
  assert.equal(await app.shell.count('save_config'), 1);
});

test('the wizard walked forward and back, saved only on reaching the status screen', async (t) => {
  const app = await suite.open(t, {
    shell: shellScript({
      link_connect: [fail('<b>Código</b> inválido o vencido.'), answer(linked)],
      list_printers: [answer(printerEntries)],
      print_test: [answer(null)],
    }),
  });
  const { page, shell } = app;
  const code = page.getByRole('textbox', { name: 'Código de la tablet' });

  await code.fill('ZZZ999');
  await button(page, 'Conectar').click();
  // The program's error is shown as it came, markup and all, as text.
  await page.getByText('<b>Código</b> inválido o vencido.', { exact: true }).waitFor();
  await code.fill('ABC123');
  await button(page, 'Conectar').click();
  await heading(page, 'Conectado con la tablet de Caja 2').waitFor();
  assert.deepEqual(
    (await shell.calls('link_connect')).map((c) => c.args),
    [{ code: 'ZZZ999' }, { code: 'ABC123' }],
  );
  await button(page, 'Siguiente').click();

  await heading(page, '¿Con qué programa cobras?').waitFor();
  await passProgramStep(app, 'SICAR');

  await app.advance(3500, 250);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  assert.deepEqual(await stepItems(page).allInnerTexts(), ['Tablet', 'Programa', '3\nImpresora', '4\nPrueba']);
  await passPrinterStep(app, /^EPSON TM-T20III/);

  await heading(page, 'Imprime un ticket de prueba').waitFor();
  await page.getByText('Mandamos un ticket corto a EPSON TM-T20III', { exact: false }).waitFor();
  await button(page, 'Atrás').click();
  await app.advance(3500, 250);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  assert.equal(await shell.count('list_printers'), 2, 'the printer step starts afresh');
  await button(page, 'Atrás').click();
  await heading(page, '¿Con qué programa cobras?').waitFor();
  assert.equal(await button(page, 'SICAR').getAttribute('aria-pressed'), 'true', 'the chosen program stays');
  await passProgramStep(app, 'SICAR');
  await app.advance(3500, 250);
  await passPrinterStep(app, /^EPSON TM-T20III/);
  await button(page, 'Imprimir prueba').click();
  await button(page, 'Sí, ya salió. Listo').click();

  await heading(page, 'Todo listo y sincronizado').waitFor();
  assert.deepEqual((await shell.calls('print_test')).map((c) => c.args), [{ printer: 'EPSON TM-T20III' }]);
  await until(async () =>
    assert.deepEqual(await savedConfigs(app), [
      { ready: true, program: sicar, method: readyConfig.method, printer: epsonOption, layout: null },
    ]),
  );

  // Back into the wizard from the status screen: nothing is written until it ends again.
  await page.getByRole('listitem').filter({ hasText: 'Programa' }).getByRole('button', { name: 'Cambiar' }).click();
  await heading(page, '¿Con qué programa cobras?').waitFor();
  await passProgramStep(app, 'eleventa');
  await app.advance(3500, 250);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  await app.advance(4000, 500);
  assert.equal(await shell.count('save_config'), 1);
  await button(page, 'No tengo impresora de tickets por ahora').click();
  await heading(page, 'Todo listo y sincronizado').waitFor();
  await page.getByText('Sin impresora · elígela cuando la conectes').waitFor();
  await until(async () => {
    const saved = await savedConfigs(app);
    assert.equal(saved.length, 2);
    assert.deepEqual([saved[1].program.value, saved[1].method.key, saved[1].printer], ['eleventa', 'display', null]);
  });
});

test('from the status screen, pairing again leads straight back to it', async (t) => {
  const unlinked = { linked: false, lost_reason: 'connector_unlinked' };
  const app = await suite.open(t, {
    shell: shellScript({
      load_config: [answer(readyConfig)],
      link_status: [answer(unlinked)],
      link_connect: [answer(linked)],
    }),
  });
  const { page, shell } = app;
  await heading(page, 'Todo listo y sincronizado').waitFor();
  await page.getByText('Desconectada · vuelve a conectarla').waitFor();
  await page.getByRole('listitem').filter({ hasText: 'Tablet' }).getByRole('button', { name: 'Conectar' }).click();
  await heading(page, 'Conecta la tablet de esta caja').waitFor();
  await page.getByText('Desconectaste esta computadora de la tablet.', { exact: true }).waitFor();
  // The program's link answers keep saying "unlinked" until the pairing lands.
  await page.getByRole('textbox', { name: 'Código de la tablet' }).fill('QWE456');
  await button(page, 'Conectar').click();
  await button(page, 'Siguiente').click();
  await heading(page, 'Todo listo y sincronizado').waitFor();
  await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();
  await until(async () => assert.equal(await shell.count('save_config'), 2));
});

test('the lost-link notice follows the link’s reason, any unknown reason reading as unknown', async (t) => {
  const unknown = 'La tablet ya no reconoce a esta computadora. Conéctala otra vez con un código nuevo.';
  const cases = [
    ['tablet_moved', 'La tablet cambió de caja, así que se desconectó. Si sigue en esta caja, vuelve a conectarla con un código nuevo.'],
    ['tablet_revoked', 'La tablet se desvinculó de Mercavo (o se volvió a vincular). Conéctala otra vez con un código nuevo.'],
    ['tablet_unlinked', 'Se desconectó desde la tablet. Para volver a conectarla, genera un código en la tablet.'],
    ['connector_unlinked', 'Desconectaste esta computadora de la tablet.'],
    ['replaced', 'La tablet se conectó con otra computadora (o esta computadora con otra tablet).'],
    ['unknown', unknown],
    ['tablet_melted', unknown],
    ['constructor', unknown],
  ];
  const app = await suite.open(t, { shell: shellScript({ link_status: [answer({ linked: false, lost_reason: cases[0][0] })] }) });
  for (const [reason, text] of cases) {
    await app.shell.script('link_status', answer({ linked: false, lost_reason: reason }));
    await app.advance(2000);
    await until(async () => assert.equal(await app.page.getByText(text, { exact: true }).count(), 1, reason));
  }
  await app.shell.script('link_status', answer(notLinked));
  await app.advance(2000);
  await until(async () => assert.equal(await app.page.getByText('código nuevo', { exact: false }).count(), 0));
});

test('polls: link status every 2 s from 2 s on, incidents at once and every 4 s; a failed poll keeps the last answer', async (t) => {
  const app = await suite.open(t, {
    shell: shellScript({
      load_config: [answer(readyConfig)],
      link_status: [answer(linked)],
      support_incidents: [answer([incident()])],
    }),
  });
  const { page, shell } = app;
  await heading(page, 'Hay un problema').waitFor();
  const counts = async () => [await shell.count('link_status'), await shell.count('support_incidents')];
  assert.deepEqual(await counts(), [1, 1]);
  await app.advance(1900);
  assert.deepEqual(await counts(), [1, 1]);
  await app.advance(100);
  assert.deepEqual(await counts(), [2, 1]);
  await app.advance(2000);
  assert.deepEqual(await counts(), [3, 2]);

  await shell.script('link_status', fail('sin conexión'));
  await shell.script('support_incidents', failError('sin conexión'));
  await app.advance(4000, 500);
  assert.deepEqual(await counts(), [5, 3]);
  await heading(page, 'Hay un problema').waitFor();
  await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();

  await shell.script('link_status', answer({ ...linked, store: 'Sucursal Norte' }));
  await shell.script('support_incidents', answer([incident({ resolved_at: '2026-03-02T12:00:05-06:00' })]));
  await app.advance(4000, 500);
  await page.getByText('Abarrotes Lupita · Sucursal Norte · Caja 2').waitFor();
  await heading(page, 'Todo listo y sincronizado').waitFor();
});

test('the same link status, polled on: the tablet turns silent five minutes after it was last heard from', async (t) => {
  // Heard from ten seconds before the page's clock starts, and never again.
  const app = await suite.open(t, {
    shell: shellScript({ load_config: [answer(readyConfig)], link_status: [answer(linked)] }),
  });
  const { page } = app;
  const tabletRow = () => page.getByRole('listitem').filter({ hasText: 'Tablet' }).innerText();
  await heading(page, 'Todo listo y sincronizado').waitFor();
  await until(async () => assert.equal(await tabletRow(), 'Tablet\nCaja 2 · Sucursal Centro · tablet en línea'));
  await app.advance(289_900, 2_000);
  assert.equal(await tabletRow(), 'Tablet\nCaja 2 · Sucursal Centro · tablet en línea');
  await app.advance(100);
  await until(async () =>
    assert.equal(await tabletRow(), 'Tablet\nCaja 2 · Sucursal Centro · la tablet no se ha reportado'),
  );
});

test('an unlink answer held until after the tablet was paired again does not undo the pairing', async (t) => {
  const unlinked = { linked: false, lost_reason: 'connector_unlinked' };
  const app = await suite.open(t, {
    shell: shellScript({
      load_config: [answer(readyConfig)],
      link_status: [answer(linked)],
      link_disconnect: [answer(null)],
      link_connect: [answer(linked)],
    }),
  });
  const { page, shell } = app;
  page.on('dialog', (dialog) => void dialog.accept());
  await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();

  // The unlinking's own status call hangs; the flow's polls bring the unlinked status.
  await shell.script('link_status', hold(), answer(unlinked));
  await button(page, 'Desvincular la tablet').click();
  await until(async () => assert.equal(await shell.held('link_status'), 1));
  const unlinkCall = (await shell.count('link_status')) - 1;
  await app.advance(2000);
  await page.getByText('Desconectada · vuelve a conectarla').waitFor();

  // Off the status screen to pair again, and back on it with the new link.
  await shell.script('link_status', hold());
  await page.getByRole('listitem').filter({ hasText: 'Tablet' }).getByRole('button', { name: 'Conectar' }).click();
  await page.getByRole('textbox', { name: 'Código de la tablet' }).fill('QWE456');
  await button(page, 'Conectar').click();
  await button(page, 'Siguiente').click();
  await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();

  // The old call's answer arrives at last: the new screen keeps the new link.
  await shell.release('link_status', answer(unlinked));
  await until(async () => assert.equal((await shell.calls('link_status'))[unlinkCall].state, 'answered'));
  await app.advance(500);
  assert.equal(await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').count(), 1);
  assert.equal(await page.getByText('Sin tablet conectada').count(), 0);
  assert.equal(await button(page, 'Desvincular la tablet').count(), 1);
});

test('a slow answer never replaces a newer one', async (t) => {
  const app = await suite.open(t, {
    shell: shellScript({
      load_config: [answer(readyConfig)],
      link_status: [answer(linked)],
      support_incidents: [answer([])],
    }),
  });
  const { page, shell } = app;
  await heading(page, 'Todo listo y sincronizado').waitFor();

  // The first poll of each kind hangs, the next ones answer.
  await shell.script('link_status', hold(), answer({ ...linked, store: 'Sucursal Norte' }));
  await shell.script('support_incidents', hold(), answer([incident()]));
  await app.advance(8000, 500);
  await page.getByText('Abarrotes Lupita · Sucursal Norte · Caja 2').waitFor();
  await heading(page, 'Hay un problema').waitFor();

  await shell.release('link_status', answer(notLinked));
  await shell.release('support_incidents', answer([]));
  await app.advance(300);
  await page.getByText('Abarrotes Lupita · Sucursal Norte · Caja 2').waitFor();
  await heading(page, 'Hay un problema').waitFor();

  // A poll that left before the tablet was paired again does not undo the pairing.
  await shell.script('link_status', answer({ linked: false, lost_reason: 'replaced' }));
  await app.advance(2000);
  await page.getByText('Sin tablet conectada').waitFor();
  await shell.script('link_status', hold());
  await shell.script('link_connect', answer(linked));
  await page.getByRole('listitem').filter({ hasText: 'Tablet' }).getByRole('button', { name: 'Conectar' }).click();
  await app.advance(2000);
  assert.equal(await shell.held('link_status'), 1);
  await page.getByRole('textbox', { name: 'Código de la tablet' }).fill('QWE456');
  await button(page, 'Conectar').click();
  await button(page, 'Siguiente').click();
  await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();
  await shell.release('link_status', answer({ linked: false, lost_reason: 'replaced' }));
  await app.advance(300);
  await page.getByText('Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();
  assert.equal(await page.getByText('Sin tablet conectada').count(), 0);
});

test('outside text is shown as text, never as markup', async (t) => {
  const hostile = '<img src="/x.png" onerror="window.__markup = 1">';
  const app = await suite.open(t, {
    shell: shellScript({
      load_config: [answer({ ...readyConfig, printer: { ...epsonOption, label: `<b>${epsonOption.label}</b>` } })],
      link_status: [answer({ ...linked, org: hostile, store: '<i>Centro</i>' })],
      support_incidents: [answer([incident({ title: '<script>window.__markup = 2</script>', human: hostile })])],
    }),
  });
  const { page } = app;
  await page.getByText('<script>window.__markup = 2</script>', { exact: true }).waitFor();
  await page.getByText(`${hostile} · <i>Centro</i> · Caja 2`, { exact: true }).waitFor();
  await page.getByText(`<b>${epsonOption.label}</b>`, { exact: true }).waitFor();
  assert.equal(await page.locator('#root img, #root b, #root i, #root script').count(), 0);
  assert.equal(await page.evaluate(() => window.__markup), undefined);
});

test('without a mount point the page draws nothing and says why', async (t) => {
  const app = await suite.open(t, { shell: shellScript(), navigate: false });
  await app.page.route(`${app.origin}/`, async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace('<div id="root"></div>', '');
    await route.fulfill({ response, body });
  });
  await app.page.goto(`${app.origin}/`);
  await until(() => assert.deepEqual(app.problems.splice(0), ['page error: No se encontró #root']));
  assert.equal(await app.page.locator('body').innerText(), '');
  assert.equal(await app.shell.count(), 0);
});
