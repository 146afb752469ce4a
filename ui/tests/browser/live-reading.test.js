// The live reading panel in Chromium with the fake shell and Playwright's clock: its poll, what it
// shows of each reading, the test sale and the copy for support.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, fail, hold } from '../support/fakeShell.js';
import { linked, readyConfig, shellScript } from './fixtures.js';
import {
  assertNothingRan,
  events,
  hostileNames,
  item,
  mount,
  sentSale,
  snapshot,
  unmount,
  update,
} from './status-fixtures.js';

const suite = browserSuite({ site: 'harness' });

const money = (cents) => new Intl.NumberFormat('es-MX', { style: 'currency', currency: 'MXN' }).format(cents / 100);
const button = (page, name) => page.getByRole('button', { name, exact: true });
const text = (page, value) => page.getByText(value, { exact: true });
const panel = (page) => page.getByRole('region', { name: 'Lo que se está leyendo' });

// The panel's lines from its heading down to the texts switch (the tools below are their own).
async function readingLines(page) {
  const all = (await panel(page).innerText()).split(/\n+/);
  const end = all.findIndex((line) => line.startsWith('Ver textos leídos') || line === 'Ocultar textos leídos');
  return all.slice(1, end);
}

test('the poll: at once, then every second while the panel is on screen, and never again after', async (t) => {
  const app = await suite.open(t, { shell: { live_snapshot: [answer(snapshot())] } });
  const { page, shell } = app;
  await mount(page, 'LiveReadingPanel', { link: linked });
  await text(page, '12:00:01 · ocr · 84 ms').waitFor();
  assert.equal(await shell.count('live_snapshot'), 1);
  await app.advance(900);
  assert.equal(await shell.count('live_snapshot'), 1);
  await app.advance(100);
  assert.equal(await shell.count('live_snapshot'), 2);
  await app.advance(3000);
  assert.equal(await shell.count('live_snapshot'), 5);
  assert.deepEqual(
    (await shell.calls('live_snapshot')).map((c) => c.args),
    [{}, {}, {}, {}, {}],
  );

  // A failed poll keeps the last reading; the next good one replaces it.
  await shell.script('live_snapshot', fail('sin lectura'));
  await app.advance(2000);
  await text(page, '12:00:01 · ocr · 84 ms').waitFor();
  await shell.script('live_snapshot', answer(snapshot({ at: '12:00:09', read_ms: 91 })));
  await app.advance(1000);
  await text(page, '12:00:09 · ocr · 91 ms').waitFor();

  const before = await shell.count('live_snapshot');
  await unmount(page);
  await app.advance(5000);
  assert.equal(await shell.count('live_snapshot'), before);
});

test('a slow reading delays the next poll instead of stacking calls, and the late answer is shown', async (t) => {
  const app = await suite.open(t, { shell: { live_snapshot: [hold(), answer(snapshot({ at: '12:00:07' }))] } });
  const { page, shell } = app;
  await mount(page, 'LiveReadingPanel', { link: linked });
  await until(async () => assert.equal(await shell.held('live_snapshot'), 1));
  await app.advance(5000);
  assert.equal(await shell.count('live_snapshot'), 1, 'one call while the first waits');
  await text(page, 'Esperando la primera lectura…').waitFor();

  await shell.release('live_snapshot', answer(snapshot({ at: '12:00:01' })));
  // The answer, then straight away the next call, whose answer is the newer reading.
  await text(page, '12:00:07 · ocr · 84 ms').waitFor();
  assert.equal(await shell.count('live_snapshot'), 2);
  await app.advance(900);
  assert.equal(await shell.count('live_snapshot'), 2);
  await app.advance(100);
  assert.equal(await shell.count('live_snapshot'), 3);

  // Leaving while a call waits: its answer changes nothing and no call follows.
  await shell.script('live_snapshot', hold());
  await app.advance(1000);
  await until(async () => assert.equal(await shell.held('live_snapshot'), 1));
  await unmount(page);
  await shell.release('live_snapshot', answer(snapshot()));
  await app.advance(3000);
  assert.equal(await shell.count('live_snapshot'), 4);
});

test('what the reading box shows for each kind of reading', async (t) => {
  const app = await suite.open(t, { shell: { live_snapshot: [fail('sin lectura')] } });
  const { page, shell } = app;
  const sale = [`2 × Coca-Cola 600 ml`, money(3600), '1 × Sabritas', money(1850)];
  const cases = [
    {
      name: 'no answer yet',
      snapshot: null,
      lines: ['Esperando la primera lectura…', 'Elige el programa de venta para empezar a leer.', 'En la tablet: —'],
    },
    {
      name: 'the engine’s first, empty reading',
      snapshot: snapshot({ at: '', program: null, method: '', read_ms: 0, cart: null }),
      lines: ['Esperando la primera lectura…', 'Elige el programa de venta para empezar a leer.', 'En la tablet: —'],
    },
    {
      name: 'paused and failing: the pause is shown',
      snapshot: snapshot({ paused: 'Otra ventana tapa la venta', error: 'Sin texto' }),
      lines: [
        '12:00:01 · ocr · 84 ms',
        'Otra ventana tapa la venta',
        'La tablet sigue mostrando lo último bueno. Se reanuda sola al cerrar la ventana.',
        'En la tablet: —',
      ],
    },
    {
      name: 'failing on SICAR',
      snapshot: snapshot({ error: 'No se encontró la ventana de SICAR', method: '' }),
      lines: [
        '12:00:01 · — · 84 ms',
        'Deja SICAR abierto y visible con una venta a medias.',
        'No se encontró la ventana de SICAR',
        'En la tablet: —',
      ],
    },
    {
      name: 'failing on another program',
      snapshot: snapshot({ program: 'eleventa', error: 'Sin texto' }),
      lines: ['12:00:01 · ocr · 84 ms', 'Deja el programa abierto y visible con una venta a medias.', 'Sin texto', 'En la tablet: —'],
    },
    {
      name: 'no sale, the window named',
      snapshot: snapshot({ cart: null }),
      lines: [
        '12:00:01 · ocr · 84 ms',
        'Sin venta en pantalla (SICAR - Venta). Marca un producto en tu punto de venta y debe aparecer aquí.',
        'En la tablet: —',
      ],
    },
    {
      name: 'an empty cart with no total, no window',
      snapshot: snapshot({ window: null, cart: { items: [], total_cents: 0, payment_screen: false } }),
      lines: [
        '12:00:01 · ocr · 84 ms',
        'Sin venta en pantalla. Marca un producto en tu punto de venta y debe aparecer aquí.',
        'En la tablet: —',
      ],
    },
    {
      name: 'no items but a total',
      snapshot: snapshot({ cart: { items: [], total_cents: 2500, payment_screen: false } }),
      lines: ['12:00:01 · ocr · 84 ms', 'Total', money(2500), 'En la tablet: —'],
    },
    {
      name: 'no total read: the amounts are added',
      snapshot: snapshot({ cart: { items: [item('Pan', 1050), item('Chicle', 200)], total_cents: null } }),
      lines: ['12:00:01 · ocr · 84 ms', '1 × Pan', money(1050), '1 × Chicle', money(200), 'Total', money(1250), 'En la tablet: —'],
    },
    {
      name: 'on the payment screen, all rows shown',
      snapshot: snapshot({ cart: { ...snapshot().cart, payment_screen: true }, shown: [0, 8, 8] }),
      lines: ['12:00:01 · ocr · 84 ms', ...sale, 'Total · cobrando', money(5450), 'En la tablet: —'],
    },
    {
      name: 'a scrolled table that does not add up, with fractional quantities',
      snapshot: snapshot({
        cart: { items: [item('Jamón', 4725, 0.125), item('Queso', 9000, 1.5)], total_cents: 20000 },
        shown: [3, 8, 11],
        partial: true,
      }),
      lines: [
        '12:00:01 · ocr · 84 ms',
        '0.125 × Jamón',
        money(4725),
        '1.5 × Queso',
        money(9000),
        'Total',
        money(20000),
        'Mostrando 8 de 11 renglones (la tabla del programa se desplazó; la venta completa se arma con cada lectura).',
        'La lista no cuadra con el total de la pantalla (algo cambió fuera de la vista): la tablet muestra el total correcto y “Y más artículos en la caja”.',
        'En la tablet: —',
      ],
    },
  ];
  for (const c of cases) {
    await shell.script('live_snapshot', c.snapshot ? answer(c.snapshot) : fail('sin lectura'));
    await mount(page, 'LiveReadingPanel', { link: { ...linked, sent: null } });
    await until(async () => assert.deepEqual(await readingLines(page), c.lines, c.name));
  }
});

test('readings one after another on the open panel: each change shows, an unchanged one keeps it', async (t) => {
  const app = await suite.open(t, { shell: { live_snapshot: [answer(snapshot())] } });
  const { page, shell } = app;
  await mount(page, 'LiveReadingPanel', { link: { ...linked, sent: null } });
  const sale = (heading, total, ...rest) => [heading, '2 × Coca-Cola 600 ml', money(3600), '1 × Sabritas', money(1850), total, money(5450), ...rest, 'En la tablet: —'];
  const steps = [
    { name: 'the first', snapshot: snapshot(), lines: sale('12:00:01 · ocr · 84 ms', 'Total') },
    { name: 'the same again', snapshot: snapshot(), lines: sale('12:00:01 · ocr · 84 ms', 'Total') },
    { name: 'a new read of the same sale', snapshot: snapshot({ at: '12:00:02', read_ms: 90 }), lines: sale('12:00:02 · ocr · 90 ms', 'Total') },
    {
      name: 'the payment screen at the same time',
      snapshot: snapshot({ at: '12:00:02', read_ms: 90, cart: { ...snapshot().cart, payment_screen: true } }),
      lines: sale('12:00:02 · ocr · 90 ms', 'Total · cobrando'),
    },
    {
      name: 'a scrolled table',
      snapshot: snapshot({ at: '12:00:03', read_ms: 90, cart: { ...snapshot().cart, payment_screen: true }, shown: [0, 8, 11] }),
      lines: sale(
        '12:00:03 · ocr · 90 ms',
        'Total · cobrando',
        'Mostrando 8 de 11 renglones (la tabla del programa se desplazó; la venta completa se arma con cada lectura).',
      ),
    },
    {
      name: 'an item more',
      snapshot: snapshot({ at: '12:00:04', cart: { items: [item('Pan', 1050)], total_cents: 1050 } }),
      lines: ['12:00:04 · ocr · 84 ms', '1 × Pan', money(1050), 'Total', money(1050), 'En la tablet: —'],
    },
    {
      name: 'the window covered',
      snapshot: snapshot({ at: '12:00:05', paused: 'Otra ventana tapa la venta' }),
      lines: [
        '12:00:05 · ocr · 84 ms',
        'Otra ventana tapa la venta',
        'La tablet sigue mostrando lo último bueno. Se reanuda sola al cerrar la ventana.',
        'En la tablet: —',
      ],
    },
  ];
  for (const [i, step] of steps.entries()) {
    if (i > 0) {
      await shell.script('live_snapshot', answer(step.snapshot));
      await app.advance(1000);
      await until(async () => assert.equal(await shell.count('live_snapshot'), i + 1));
    }
    await until(async () => assert.deepEqual(await readingLines(page), step.lines, step.name));
  }
});

test('the tablet’s line and the test sale button follow the link', async (t) => {
  const app = await suite.open(t, {
    shell: { live_snapshot: [answer(snapshot())], live_test_sale: [answer(null)] },
  });
  const { page } = app;
  const tabletLine = () => page.getByText(/^En la tablet:/);
  const sale = button(page, 'Venta de prueba');
  const cases = [
    { link: null, line: 'En la tablet: —', label: 'Venta de prueba', enabled: false },
    { link: { linked: false, sent: sentSale('selling') }, line: `En la tablet: Vendiendo · 2 productos · ${money(5450)}`, label: 'Venta de prueba', enabled: false },
    {
      link: { ...linked, sent: sentSale('paid', { ticket_ref: 'F-10483' }), last_push_at: '12:00:00' },
      line: `En la tablet: Pagado · F-10483 · 2 productos · ${money(5450)} · último envío 12:00:00`,
      label: 'Venta de prueba',
      enabled: true,
    },
    {
      link: { ...linked, sent: sentSale('idle'), last_push_at: '11:59:00', last_push_error: 'HTTP 503' },
      line: 'En la tablet: En espera · último envío 11:59:00 · error: HTTP 503',
      label: 'Venta de prueba',
      enabled: true,
    },
    {
      link: { ...linked, test_running: true, sent: sentSale('selling', { items: [sentSale('x').items[0]], total_cents: 3600 }) },
      line: `En la tablet: Vendiendo · 1 productos · ${money(3600)}`,
      label: 'Mandando prueba…',
      enabled: false,
    },
  ];
  await mount(page, 'LiveReadingPanel', { link: null });
  for (const c of cases) {
    // The flow's poll hands the panel each new status; the panel keeps its own state meanwhile.
    await update(page, { link: c.link });
    await until(async () => assert.equal(await tabletLine().innerText(), c.line));
    const testButton = button(page, c.label);
    assert.equal(await testButton.isEnabled(), c.enabled, c.line);
  }
  // The state word is drawn apart from the rest of the line.
  assert.equal(await text(page, 'Vendiendo').count(), 1);

  await update(page, { link: linked });
  await sale.click();
  await text(page, 'Venta de prueba en camino: en la tablet aparecen los productos uno por uno, el total y la encuesta.').waitFor();
  await app.shell.script('live_test_sale', hold());
  await sale.click();
  // Pressing again clears the message while the call runs.
  await until(async () => assert.equal(await page.getByText(/^Venta de prueba en camino/).count(), 0));
  await app.shell.release('live_test_sale', fail('Ya hay una venta de prueba en curso.'));
  await text(page, 'Ya hay una venta de prueba en curso.').waitFor();
  assert.equal(await app.shell.count('live_test_sale'), 2);
  // The button turns into "Mandando prueba…" only through the link's flag.
  await sale.waitFor();
});

test('the read texts: the switch, the capture report, the rows as text and the last print job', async (t) => {
  const rows = ['Cant  Descripción  Importe', '<b>2</b>  Coca-Cola  $36.00'];
  const job = { at: '11:58:00', job_id: 42, datatype: 'RAW', bytes: 812, source: 'ESC/POS', errors: ['sin total', 'corte'] };
  const capture = {
    method: 'screen',
    width: 800,
    height: 600,
    rect: [0, 0, 800, 600],
    dpi: 96,
    minimized: false,
    covered_points: 0,
    covered_by: null,
    attempts: [],
  };
  const app = await suite.open(t, { shell: { live_snapshot: [hold(), answer(snapshot({ rows, capture, last_ticket: job }))] } });
  const { page, shell } = app;
  await mount(page, 'LiveReadingPanel', { link: linked });

  // Before any reading the switch counts none and shows nothing.
  await button(page, 'Ver textos leídos (0 renglones)').click();
  await button(page, 'Ocultar textos leídos').waitFor();
  assert.equal(await text(page, '(nada)').count(), 0);
  await button(page, 'Ocultar textos leídos').click();
  await shell.release('live_snapshot', answer(snapshot({ rows: [], capture: null })));
  await button(page, 'Ver textos leídos (0 renglones)').click();
  await text(page, '(nada)').waitFor();
  assert.equal(await text(page, 'Captura de la ventana').count(), 0);
  assert.equal(await page.getByText(/^Último ticket de la cola/).count(), 0);

  await app.advance(1000);
  await text(page, 'Captura de la ventana').waitFor();
  assert.equal(await page.locator('pre').innerText(), rows.join('\n'));
  assert.equal(await page.locator('#root b').count(), 0, 'read text is never markup');
  await text(
    page,
    'Último ticket de la cola (11:58:00): trabajo 42 · RAW · 812 bytes · leído con ESC/POS · sin total | corte',
  ).waitFor();
  await button(page, 'Ocultar textos leídos').click();
  await button(page, 'Ver textos leídos (2 renglones)').waitFor();
  assert.equal(await page.locator('pre').count(), 0);
});

test('names and texts read from the window are shown as they are, never run as markup', async (t) => {
  const [first, second, third] = hostileNames;
  const sale = snapshot({
    cart: { items: hostileNames.map((name, i) => item(name, 100 * (i + 1))), total_cents: null, payment_screen: false },
  });
  const app = await suite.open(t, { shell: { live_snapshot: [answer(sale)] } });
  const { page, shell } = app;
  await mount(page, 'LiveReadingPanel', { link: linked });

  // Each item line reads its quantity, then the name exactly as it came.
  const itemNames = async () =>
    (await panel(page).getByRole('list').first().getByRole('listitem').allInnerTexts()).map((line) =>
      line.split('\n')[0].replace(/^1 × /, ''),
    );
  await until(async () => assert.deepEqual(await itemNames(), hostileNames));
  await assertNothingRan(app, panel(page));

  // The reader's pause and error texts and the window's title, the same.
  const cases = [
    [snapshot({ paused: first }), first],
    [snapshot({ error: second }), second],
    [
      snapshot({ cart: null, window: third }),
      `Sin venta en pantalla (${third}). Marca un producto en tu punto de venta y debe aparecer aquí.`,
    ],
  ];
  for (const [reading, shown] of cases) {
    await shell.script('live_snapshot', answer(reading));
    await app.advance(1000);
    await text(page, shown).waitFor();
    await assertNothingRan(app, panel(page));
  }
});

test('copying the reading for support: what it holds, and nothing said when the clipboard refuses', async (t) => {
  const app = await suite.open(t, { shell: { live_snapshot: [hold()] } });
  const { page, context, origin, shell } = app;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const link = { ...linked, sent: sentSale('selling') };
  const copied = 'Lectura copiada. Pégala en el chat de soporte.';
  const clipboard = async () => page.evaluate(() => navigator.clipboard.readText());

  await mount(page, 'LiveReadingPanel', { link });
  await button(page, 'Copiar lectura').click();
  await text(page, copied).waitFor();
  const first = await clipboard();
  assert.deepEqual(JSON.parse(first), {
    app: 'Mercavo Connector',
    fecha: '2026-03-02T18:00:00.000Z',
    lectura: null,
    tablet: link,
  });
  assert.equal(first, JSON.stringify(JSON.parse(first), null, 2));
  assert.deepEqual(Object.keys(JSON.parse(first)), ['app', 'fecha', 'lectura', 'tablet']);

  // With a reading, the spool report and a ticket probe gathered by the page.
  const reading = snapshot();
  const spool = { printer: 'EPSON TM-T20III', datatype: 'RAW', driver: '', keep_printed_jobs: false };
  const ticket = { job_id: 7, lines: ['TOTAL 54.50'] };
  await unmount(page);
  await shell.script('live_snapshot', answer(reading));
  await mount(page, 'SeededReading', { link, report: { spool, ticket } });
  await text(page, '12:00:01 · ocr · 84 ms').waitFor();
  await app.advance(1500);
  await button(page, 'Copiar lectura').click();
  await text(page, copied).waitFor();
  const second = JSON.parse(await clipboard());
  assert.deepEqual(Object.keys(second), ['app', 'fecha', 'lectura', 'tablet', 'cola', 'ticket']);
  assert.deepEqual(second, { app: 'Mercavo Connector', fecha: '2026-03-02T18:00:01.500Z', lectura: reading, tablet: link, cola: spool, ticket });

  // A refusing clipboard: no message, no error.
  await mount(page, 'LiveReadingPanel', { link: null });
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
  });
  await button(page, 'Copiar lectura').click();
  await app.advance(500);
  assert.equal(await text(page, copied).count(), 0);
  assert.deepEqual(await events(page), []);
});

test('in the flow: the panel reads while the status screen shows, stops on a wizard step, starts afresh on return', async (t) => {
  const app = await suite.open(t, {
    shell: shellScript({
      load_config: [answer(readyConfig)],
      link_status: [answer(linked)],
      live_snapshot: [answer(snapshot())],
      firewall_status: [answer(true)],
    }),
  });
  const { page, shell } = app;
  await mount(page, 'ConnectorApp');
  await text(page, '12:00:01 · ocr · 84 ms').waitFor();
  await app.advance(3000);
  assert.equal(await shell.count('live_snapshot'), 4);
  await button(page, 'Ver textos leídos (3 renglones)').click();
  await button(page, 'Ocultar textos leídos').waitFor();

  await page.getByRole('listitem').filter({ hasText: 'Impresora' }).getByRole('button', { name: 'Cambiar' }).click();
  // The printer step plays its check list before it offers the skip.
  await app.advance(5000);
  const skip = button(page, 'No tengo impresora de tickets por ahora');
  await skip.waitFor();
  assert.equal(await shell.count('live_snapshot'), 4);

  await shell.script('live_snapshot', hold());
  await skip.click();
  await page.getByRole('heading', { name: 'Todo listo y sincronizado' }).waitFor();
  await until(async () => assert.equal(await shell.count('live_snapshot'), 5));
  // A fresh panel: no reading yet, texts hidden.
  await text(page, 'Esperando la primera lectura…').waitFor();
  await button(page, 'Ver textos leídos (0 renglones)').waitFor();
});
