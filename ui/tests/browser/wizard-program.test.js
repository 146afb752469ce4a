// The program step: the program list, the diagnosis while its check list plays, the ranked
// reading methods and the details of what the diagnosis saw.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, fail, hold } from '../support/fakeShell.js';
import { button, copiedSupportReport, events, heading, injectedElements, mount, text, unmount } from '../support/harness.js';
import { sicar } from './fixtures.js';
import { diagnosis, probe } from './report-fixtures.js';

const suite = browserSuite({ site: 'harness' });

const onDone = { $fn: 'onDone' };
const other = { value: 'other', label: 'Otro' };
const pressed = (page) => page.locator('button[aria-pressed="true"]').allInnerTexts();
const checkLines = (page) => page.getByRole('listitem').allInnerTexts();
const currentLine = async (page) => {
  const line = page.locator('li[aria-current="step"]');
  return (await line.count()) ? line.innerText() : null;
};
// The method cards, each as its title and pills, then its explanation, then its accuracy.
const methodCards = (page) =>
  page.locator('button[aria-pressed]').evaluateAll((cards) =>
    cards.map((card) => ({
      text: card.innerText.replace(/\n+/g, ' | '),
      disabled: card.disabled,
      chosen: card.getAttribute('aria-pressed') === 'true',
    })),
  );

async function diagnoseFrom(app, program, { step = 250, ms = 4500 } = {}) {
  await button(app.page, program).click();
  await button(app.page, 'Revisar y conectar').click();
  await app.advance(ms, step);
}

test('the program list: five programs in two columns, the current one chosen, the hint inside the shell', async (t) => {
  const app = await suite.open(t, { shell: {} });
  const { page } = app;
  await mount(page, 'ProgramStep', { initial: null, onDone });
  await heading(page, '¿Con qué programa cobras?').waitFor();
  await text(page, 'Elige el punto de venta de esta caja. Lo revisamos sin instalar nada en él.').waitFor();
  await text(page, 'Antes, abre el programa con una venta a medias para que lo podamos revisar.').waitFor();
  assert.deepEqual(await page.locator('button[aria-pressed]').allInnerTexts(), [
    'SICAR',
    'eleventa',
    'MyBusiness POS',
    'Abarrotes PDV',
    'Otro',
  ]);
  assert.deepEqual(await pressed(page), []);
  assert.equal(await button(page, 'Revisar y conectar').isDisabled(), true);
  await button(page, 'Abarrotes PDV').click();
  assert.deepEqual(await pressed(page), ['Abarrotes PDV']);
  assert.equal(await button(page, 'Revisar y conectar').isDisabled(), false);

  // The program given starts chosen, compared by its key.
  await mount(page, 'ProgramStep', { initial: { value: 'mybusiness', label: 'otro nombre' }, onDone });
  assert.deepEqual(await pressed(page), ['MyBusiness POS']);
});

test('the check list: a line every 750 ms, never done before 4250 ms, waiting for a slow diagnosis', async (t) => {
  const app = await suite.open(t, { shell: { diagnose_program: [answer(diagnosis()), hold()] } });
  const { page, shell } = app;
  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await button(page, 'Revisar y conectar').click();
  await heading(page, 'Revisando SICAR…').waitFor();
  await text(page, 'Solo revisamos; no cambiamos nada.').waitFor();
  assert.deepEqual(await checkLines(page), [
    'Buscando SICAR en esta computadora',
    'Buscando un visor de cliente configurado',
    'Probando leer la ventana de venta',
    'Probando leer la pantalla',
    'Revisando cómo imprime los tickets',
  ]);
  assert.deepEqual((await shell.calls('diagnose_program')).map((c) => c.args), [{ program: 'sicar' }]);
  const lines = await checkLines(page);
  for (let i = 0; i < 5; i += 1) {
    assert.equal(await currentLine(page), lines[i], `line ${i + 1} in progress`);
    await app.advance(750, 250);
  }
  assert.equal(await currentLine(page), null, 'every line done');
  // The diagnosis answered at once, yet the list runs its full time.
  await app.advance(250, 250);
  assert.equal(await heading(page, 'Revisando SICAR…').count(), 1);
  await app.advance(250, 250);
  await heading(page, 'Así podemos leer tus ventas').waitFor();

  // "Volver a revisar" with a diagnosis that takes longer: the list waits, its lines all done.
  await button(page, 'Volver a revisar').click();
  await app.advance(8000, 500);
  assert.equal(await heading(page, 'Revisando SICAR…').count(), 1);
  assert.equal(await currentLine(page), null);
  await shell.release('diagnose_program', answer(diagnosis({ window_title: 'SICAR - Venta 2', advice: [] })));
  await heading(page, 'Así podemos leer tus ventas').waitFor();
  // The new report replaces the first one.
  await text(page, 'Encontramos SICAR: “SICAR - Venta 2” (java).').waitFor();
  assert.equal(await text(page, 'Abre una venta a medias para ver los productos.').count(), 0);
  assert.equal((await copiedSupportReport(app)).program.window_title, 'SICAR - Venta 2');
});

test('the results of a diagnosis: the window, the advice, the ranked methods, the details', async (t) => {
  const app = await suite.open(t, { shell: { diagnose_program: [answer(diagnosis())], save_capture: [answer('/tmp/c.png')] } });
  const { page, shell } = app;
  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await diagnoseFrom(app, 'SICAR');
  await heading(page, 'Así podemos leer tus ventas').waitFor();
  await text(page, 'De la más recomendada a la menos. Ya elegimos la mejor que funciona en esta computadora.').waitFor();
  await text(page, 'Encontramos SICAR: “SICAR - Punto de Venta” (java).').waitFor();
  await text(page, 'Abre una venta a medias para ver los productos.').waitFor();
  await text(page, 'Deja la ventana de SICAR sin minimizar.').waitFor();
  assert.deepEqual(await methodCards(page), [
    {
      text: 'Leer la ventana de SICAR | Recomendada | En tiempo real | Lee la lista de productos y el total directo de la ventana de venta. Se leyeron 14 textos. | Exacto',
      disabled: false,
      chosen: true,
    },
    {
      text: 'Leer la pantalla | En tiempo real | Marcas una vez dónde están la lista y el total; el Connector los lee cada medio segundo. La pantalla se lee bien. | Casi exacto',
      disabled: false,
      chosen: false,
    },
    {
      text: 'Solo el ticket impreso | Al cobrar | La compra aparece en la tablet cuando se imprime el ticket. | Exacto, al cobrar',
      disabled: false,
      chosen: false,
    },
    {
      text: 'Visor de cliente | No disponible | Ningún puerto serie tiene un visor configurado.',
      disabled: true,
      chosen: false,
    },
  ]);

  // The details, in their order.
  assert.equal(await text(page, 'Ocultar lo que leímos').count(), 0);
  await button(page, 'Ver lo que leímos').click();
  const details = page.locator('div.rounded-2xl').filter({ has: page.getByRole('heading', { name: 'Ventanas abiertas' }) });
  // One block a line (paragraphs read with blank lines between them).
  assert.equal(
    (await details.innerText()).replace(/\n+/g, '\n'),
    [
      'Ventana (UI Automation)',
      'Se leyeron 14 textos.',
      'Coca-Cola 600 ml   $22.00\nTOTAL   $70.00',
      'Pantalla (OCR de Tesseract)',
      'La pantalla se lee bien.',
      'Coca Cola 600 ml 22.00',
      'Captura de la ventana',
      'Funcionó: XComposite (1024×700) · ventana 1024×700 en (40, 30) · 96 DPI',
      '✓ XComposite · 14 ms',
      '✗ Windows.Graphics.Capture · 0 ms · no está disponible en este sistema',
      'Visor de cliente',
      'Ningún puerto serie tiene un visor configurado.',
      'ttyS0: libre · ttyUSB0: error (permiso denegado)',
      'Java del programa (Java Access Bridge)',
      '/opt/sicar/jre/bin/java · 64 bits · 1.8.0_401 · Access Bridge no activado · sin jabswitch.exe',
      'Activa Java Access Bridge y reinicia SICAR.',
      'Ventanas abiertas',
      'SICAR - Punto de Venta · Terminal',
    ].join('\n'),
  );
  await button(page, 'Ocultar lo que leímos').click();
  assert.equal(await details.count(), 0);

  // The capture tools work on the chosen program; the copy holds the report as received.
  await text(page, 'La captura puede traer datos de la venta en pantalla. Mándala solo a Norvale.').waitFor();
  await button(page, 'Guardar captura').click();
  await text(page, 'Guardada: /tmp/c.png').waitFor();
  assert.deepEqual((await shell.calls('save_capture')).map((c) => c.args), [{ program: 'sicar' }]);
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  await button(page, 'Copiar informe para Norvale').click();
  const copied = await until(async () => JSON.parse(await page.evaluate(() => navigator.clipboard.readText())));
  assert.deepEqual(Object.keys(copied), ['app', 'fecha', 'program']);
  assert.deepEqual(copied.program, diagnosis());
  assert.equal(copied.fecha, new Date(await page.evaluate(() => Date.now())).toISOString());
});

test('the window box follows what the diagnosis found', async (t) => {
  const cases = [
    [{ window_title: 'Caja', process: '' }, 'green', 'Encontramos SICAR: “Caja”.'],
    [
      { window_title: null, process: 'sicar' },
      'amber',
      'SICAR está corriendo (sicar), pero no vimos su ventana. Ábrelo en pantalla y vuelve a revisar.',
    ],
    [
      { window_title: null, process: null, found: false },
      'amber',
      'No encontramos SICAR abierto. Ábrelo con una venta a medias y vuelve a revisar.',
    ],
  ];
  const app = await suite.open(t, { shell: { diagnose_program: cases.map(([over]) => answer(diagnosis(over))) } });
  const { page } = app;
  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await button(page, 'Revisar y conectar').click();
  for (const [, tone, line] of cases) {
    await app.advance(4500, 250);
    const box = text(page, line);
    await box.waitFor();
    assert.match(await box.getAttribute('class'), new RegExp(`bg-${tone === 'green' ? 'emerald' : 'amber'}-50`));
    await button(page, 'Volver a revisar').click();
  }
});

test('only the ticket left: it comes first, recommended and chosen; the others cannot be chosen', async (t) => {
  const onlyTicket = diagnosis({
    display: probe(false, 'Sin visor.'),
    window_read: probe(false, 'Sin texto en la ventana.'),
    ocr: probe(false, 'La ventana está minimizada.'),
  });
  const app = await suite.open(t, { shell: { diagnose_program: [answer(onlyTicket)] } });
  const { page } = app;
  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await diagnoseFrom(app, 'SICAR');
  await heading(page, 'Así podemos leer tus ventas').waitFor();
  assert.deepEqual(await methodCards(page), [
    {
      text: 'Solo el ticket impreso | Recomendada | Al cobrar | La compra aparece en la tablet cuando se imprime el ticket. | Exacto, al cobrar',
      disabled: false,
      chosen: true,
    },
    { text: 'Visor de cliente | No disponible | Sin visor.', disabled: true, chosen: false },
    { text: 'Leer la ventana de SICAR | No disponible | Sin texto en la ventana.', disabled: true, chosen: false },
    { text: 'Leer la pantalla | No disponible | La ventana está minimizada.', disabled: true, chosen: false },
  ]);
  await page.getByRole('button', { name: /^Leer la pantalla/ }).click({ force: true });
  assert.equal((await methodCards(page))[0].chosen, true);

  // Confirmed, the ticket method says when the tablet sees the sale.
  await button(page, 'Conectar').click();
  await text(page, 'Conectando con SICAR…').waitFor();
  await text(page, 'Esto tarda unos segundos.').waitFor();
  await app.advance(1800, 300);
  await heading(page, 'Conectado con SICAR').waitFor();
  await text(page, 'La compra aparecerá en la tablet al imprimirse el ticket.').waitFor();
});

test('a failed diagnosis: the methods by the table alone, no window box, details, copy or capture', async (t) => {
  const app = await suite.open(t, { shell: { diagnose_program: [fail('El diagnóstico se cayó.')] } });
  const { page, shell } = app;
  await mount(page, 'ProgramStep', { initial: null, onDone });
  await button(page, 'Otro').click();
  await button(page, 'Revisar y conectar').click();
  await heading(page, 'Revisando tu programa…').waitFor();
  assert.equal((await checkLines(page))[0], 'Buscando el programa de venta en esta computadora');
  assert.deepEqual((await shell.calls('diagnose_program')).map((c) => c.args), [{ program: 'other' }]);
  await app.advance(4500, 250);
  await heading(page, 'Así podemos leer tus ventas').waitFor();
  assert.deepEqual(
    (await methodCards(page)).map((c) => [c.text.split(' | ')[0], c.disabled, c.chosen]),
    [
      ['Leer la pantalla', false, true],
      ['Solo el ticket impreso', false, false],
      ['Visor de cliente', true, false],
      ['Leer la ventana de tu programa', true, false],
    ],
  );
  assert.match((await methodCards(page))[0].text, /^Leer la pantalla \| Recomendada \|/);
  assert.equal(await text(page, 'El diagnóstico se cayó.').count(), 0);
  for (const gone of ['Ver lo que leímos', 'Copiar informe para Norvale', 'Guardar captura', 'Abrir carpeta']) {
    assert.equal(await button(page, gone).count(), 0, gone);
  }
  assert.equal(await page.locator('p.rounded-xl').count(), 0, 'no window box and no advice');
});

test('confirming, choosing another way, and back to the program list', async (t) => {
  const app = await suite.open(t, { shell: { diagnose_program: [answer(diagnosis())] } });
  const { page } = app;
  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await diagnoseFrom(app, 'SICAR');
  await button(page, 'Conectar').click();
  await app.advance(1800, 300);
  await heading(page, 'Conectado con SICAR').waitFor();
  await text(page, 'En tiempo real: la tablet mostrará los productos mientras se marcan.').waitFor();
  await button(page, 'Elegir otra forma').click();
  await page.getByRole('button', { name: /^Solo el ticket impreso/ }).click();
  await button(page, 'Conectar').click();
  await app.advance(1800, 300);
  await button(page, 'Siguiente').click();
  const [call] = await events(page);
  assert.equal(call.fn, 'onDone');
  assert.deepEqual(call.args[0], sicar);
  assert.deepEqual(call.args[1], {
    key: 'ticket',
    title: 'Solo el ticket impreso',
    how: 'La compra aparece en la tablet cuando se imprime el ticket.',
    realtime: false,
    quality: 'Exacto, al cobrar',
    available: true,
  });

  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await diagnoseFrom(app, 'SICAR');
  await button(page, 'Cambiar de programa').click();
  await heading(page, '¿Con qué programa cobras?').waitFor();
  assert.deepEqual(await pressed(page), ['SICAR']);
});

test('outside text in a diagnosis is shown as text, never as markup', async (t) => {
  const hostile = '<img src="/x.png" onerror="window.__markup = 1">';
  const report = diagnosis({
    window_title: `<b>${hostile}</b>`,
    process: '<i>java</i>',
    advice: [hostile],
    window_read: probe(true, `<script>window.__markup = 2</script>`, [hostile]),
    ocr: probe(false, hostile),
    com_status: [{ port: '<b>ttyS0</b>', status: 'error', detail: hostile }],
    windows: [hostile],
    capture: { ...diagnosis().capture, covered_points: 2, covered_by: hostile, attempts: [{ method: hostile, ok: false, error: hostile, ms: 1 }] },
    java: { ...diagnosis().java, exe: hostile, recommendation: `<b>${hostile}</b>` },
  });
  const app = await suite.open(t, { shell: { diagnose_program: [answer(report)] } });
  const { page } = app;
  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await diagnoseFrom(app, 'SICAR');
  await text(page, `Encontramos SICAR: “<b>${hostile}</b>” (<i>java</i>).`).waitFor();
  await text(page, hostile).first().waitFor();
  await button(page, 'Ver lo que leímos').click();
  await text(page, `<b>${hostile}</b>`).waitFor();
  await text(page, `Ningún método funcionó`).count();
  await text(page, `✗ ${hostile} · 1 ms · ${hostile}`).waitFor();
  await page.getByText(` · tapada en 2 de 9 puntos por "${hostile}"`, { exact: false }).waitFor();
  await text(page, `<b>ttyS0</b>: error (${hostile})`).waitFor();
  assert.equal(await injectedElements(page), 0);
  assert.equal(await page.evaluate(() => window.__markup), undefined);
});

test('a diagnosis answered after the step has gone changes nothing, not even the support report', async (t) => {
  const app = await suite.open(t, { shell: { diagnose_program: [hold()] } });
  const { page, shell } = app;
  await mount(page, 'ProgramStep', { initial: sicar, onDone });
  await diagnoseFrom(app, 'SICAR', { ms: 5000 });
  assert.equal(await shell.held('diagnose_program'), 1);
  await unmount(page);
  await shell.release('diagnose_program', answer(diagnosis()));
  await app.advance(1000);
  assert.deepEqual(await events(page), []);
  assert.deepEqual(Object.keys(await copiedSupportReport(app)), ['app', 'fecha']);
});

test('in the demonstration the list plays but nothing is diagnosed', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  await mount(page, 'ProgramStep', { initial: null, onDone });
  await heading(page, '¿Con qué programa cobras?').waitFor();
  assert.equal(await text(page, 'Antes, abre el programa con una venta a medias para que lo podamos revisar.').count(), 0);
  await button(page, 'eleventa').click();
  await button(page, 'Revisar y conectar').click();
  await heading(page, 'Revisando eleventa…').waitFor();
  await app.advance(4500, 250);
  await heading(page, 'Así podemos leer tus ventas').waitFor();
  assert.deepEqual(
    (await methodCards(page)).map((c) => c.text.split(' | ')[0]),
    ['Visor de cliente', 'Leer la ventana de eleventa', 'Leer la pantalla', 'Solo el ticket impreso'],
  );
  for (const gone of ['Ver lo que leímos', 'Copiar informe para Norvale', 'Guardar captura']) {
    assert.equal(await button(page, gone).count(), 0, gone);
  }
  assert.equal(await page.locator('p.rounded-xl').count(), 0);
  assert.equal(await page.evaluate(() => '__MERCAVO_SHELL__' in window), false);
});

// A computed colour's lightness (0 to 1) and opacity, whatever space the browser reports it in.
function lightnessAndAlpha(colour) {
  const [, space, body] = colour.match(/^(\w+)\((.*)\)$/);
  const [channels, alpha] = body.split('/').map((part) => part.trim());
  const values = channels.split(/[\s,]+/).map(Number);
  const opacity = alpha === undefined ? (space === 'rgba' ? values[3] : 1) : Number(alpha);
  if (space === 'oklch' || space === 'oklab') return { lightness: values[0], alpha: opacity };
  const [r, g, b] = values.map((v) => v / 255);
  return { lightness: 0.2126 * r + 0.7152 * g + 0.0722 * b, alpha: opacity };
}

test('both themes: boxes and the chosen card are solid and dark-lettered in light, translucent and light-lettered in dark', async (t) => {
  for (const theme of ['light', 'dark']) {
    await t.test(theme, async (t) => {
      const app = await suite.open(t, { theme, shell: { diagnose_program: [answer(diagnosis())] } });
      const { page } = app;
      await mount(page, 'ProgramStep', { initial: sicar, onDone });
      await diagnoseFrom(app, 'SICAR');
      await heading(page, 'Así podemos leer tus ventas').waitFor();
      const looks = await page.evaluate(() => {
        const look = (element) => {
          const style = getComputedStyle(element);
          return { fill: style.backgroundColor, ink: style.color };
        };
        const green = [...document.querySelectorAll('p')].find((p) => p.textContent.startsWith('Encontramos'));
        const amber = [...document.querySelectorAll('p')].find((p) => p.textContent.startsWith('Abre una venta'));
        return {
          dark: document.documentElement.classList.contains('dark'),
          green: look(green),
          amber: look(amber),
          chosen: look(document.querySelector('button[aria-pressed="true"]')),
        };
      });
      assert.equal(looks.dark, theme === 'dark');
      for (const name of ['green', 'amber', 'chosen']) {
        const fill = lightnessAndAlpha(looks[name].fill);
        const ink = lightnessAndAlpha(looks[name].ink);
        if (theme === 'light') {
          assert.equal(fill.alpha, 1, `${name} fill`);
          assert.ok(ink.lightness < fill.lightness, `${name}: dark letters on a light fill`);
        } else {
          assert.ok(fill.alpha < 0.5, `${name}: translucent fill`);
          assert.ok(ink.lightness > 0.75, `${name}: light letters`);
        }
      }
    });
  }
});
