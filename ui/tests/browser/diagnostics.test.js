// The support pieces: the capture report, the capture tools, the ticket probe panel with its
// countdown, and the support report copy.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, fail, failError, hold } from '../support/fakeShell.js';
import { button, copiedSupportReport, heading, injectedElements, mount, text, unmount, update } from '../support/harness.js';
import { captureReport, printTicketJob, spoolReport } from './report-fixtures.js';

const suite = browserSuite({ site: 'harness' });

const lines = async (locator) => (await locator.innerText()).split(/\n+/);

test('the capture report: what worked, the window, what covered it, each attempt in its colour', async (t) => {
  const cases = [
    {
      name: 'a capture that worked',
      report: captureReport,
      lines: [
        'Captura de la ventana',
        'Funcionó: XComposite (1024×700) · ventana 1024×700 en (40, 30) · 96 DPI',
        '✓ XComposite · 14 ms',
        '✗ Windows.Graphics.Capture · 0 ms · no está disponible en este sistema',
      ],
    },
    {
      name: 'nothing worked on a covered window',
      report: {
        ...captureReport,
        method: null,
        width: 0,
        height: 0,
        rect: [0, 0, 800, 600],
        dpi: 120,
        covered_points: 3,
        covered_by: 'Cobrar venta',
        attempts: [{ method: 'dxgi', ok: false, error: null, ms: 5 }],
      },
      lines: [
        'Captura de la ventana',
        'Ningún método funcionó · ventana 800×600 en (0, 0) · 120 DPI · tapada en 3 de 9 puntos por "Cobrar venta"',
        '✗ dxgi · 5 ms',
      ],
    },
    {
      name: 'a minimised window hides the covering',
      report: { ...captureReport, method: null, minimized: true, covered_points: 9, covered_by: 'Otra', attempts: [] },
      lines: ['Captura de la ventana', 'Ningún método funcionó · ventana 1024×700 en (40, 30) · 96 DPI · MINIMIZADA'],
    },
  ];
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  for (const c of cases) {
    await mount(page, 'CaptureReportView', { report: c.report });
    assert.deepEqual(await lines(page.locator('#root section')), c.lines, c.name);
  }
  await mount(page, 'CaptureReportView', { report: captureReport });
  const colours = await page
    .getByRole('listitem')
    .evaluateAll((items) => items.map((item) => item.className.match(/text-(emerald|amber)-700/)[1]));
  assert.deepEqual(colours, ['emerald', 'amber']);
});

test('capture tools: saving shows where, a failure its text, the folder opens; nothing in the demonstration', async (t) => {
  const path = '/home/caja/.config/com.norvale.mercavo.connector/captures/captura-sicar-20260302-120000.png';
  const app = await suite.open(t, {
    shell: {
      save_capture: [hold(), fail('Primero elige el programa de venta.')],
      open_captures: [answer(null), failError('No se pudo abrir la carpeta.')],
    },
  });
  const { page, shell } = app;
  await mount(page, 'CaptureTools', { program: 'sicar' });
  await text(page, 'La captura puede traer datos de la venta en pantalla. Mándala solo a Norvale.').waitFor();
  await button(page, 'Guardar captura').click();
  await button(page, 'Capturando…').waitFor();
  assert.equal(await button(page, 'Capturando…').isDisabled(), true);
  await shell.release('save_capture', answer(path));
  await text(page, `Guardada: ${path}`).waitFor();
  assert.equal(await button(page, 'Guardar captura').isDisabled(), false);

  await button(page, 'Abrir carpeta').click();
  await until(async () => assert.equal(await shell.count('open_captures'), 1));
  await text(page, `Guardada: ${path}`).waitFor();

  await button(page, 'Abrir carpeta').click();
  await text(page, 'No se pudo abrir la carpeta.').waitFor();
  await button(page, 'Guardar captura').click();
  await text(page, 'Primero elige el programa de venta.').waitFor();

  // No program given: the command is asked with none.
  await mount(page, 'CaptureTools', {});
  await button(page, 'Guardar captura').click();
  await text(page, 'Primero elige el programa de venta.').waitFor();
  assert.deepEqual(
    (await shell.calls()).map((c) => [c.name, c.args]),
    [
      ['save_capture', { program: 'sicar' }],
      ['open_captures', {}],
      ['open_captures', {}],
      ['save_capture', { program: 'sicar' }],
      ['save_capture', { program: null }],
    ],
  );
});

test('capture tools: an older answer never replaces a newer one, and none lands after they have gone', async (t) => {
  const app = await suite.open(t, {
    shell: { save_capture: [hold()], open_captures: [fail('No hay explorador de archivos.')] },
  });
  const { page, shell } = app;
  await mount(page, 'CaptureTools', { program: 'sicar' });
  await button(page, 'Guardar captura').click();
  await button(page, 'Abrir carpeta').click();
  await text(page, 'No hay explorador de archivos.').waitFor();
  await shell.release('save_capture', answer('/tmp/<b>captura</b>.png'));
  await button(page, 'Guardar captura').waitFor();
  await text(page, 'No hay explorador de archivos.').waitFor();
  assert.equal(await text(page, 'Guardada: /tmp/<b>captura</b>.png').count(), 0);

  await shell.script('save_capture', hold());
  await button(page, 'Guardar captura').click();
  await unmount(page);
  await shell.release('save_capture', answer('/tmp/c.png'));
  await app.advance(500);
  assert.equal(await page.locator('#root').innerText(), '');

  const plain = await suite.open(t, { shell: null });
  await mount(plain.page, 'CaptureTools', { program: 'sicar' });
  await mount(plain.page, 'CaptureTools', { program: 'sicar' });
  assert.equal(await plain.page.locator('#root').innerHTML(), '');
});

const probeShell = (over = {}) => ({ spool_report: [answer(spoolReport)], ticket_probe: [hold()], ...over });

test('the queue line and the hint about keeping printed jobs', async (t) => {
  const hint =
    'Si la lectura falla porque el ticket se imprime muy rápido: en el sistema, la configuración de CUPS (cupsd.conf) → “PreserveJobFiles Yes”. Es una opción del sistema (no de tu punto de venta); no la cambiamos solos.';
  const cases = [
    { name: 'a raw queue that keeps its jobs', spool: answer(spoolReport), lines: ['EPSON TM-T20III · cola RAW · Local Raw Printer'] },
    {
      name: 'an unreadable queue that keeps nothing',
      spool: answer({
        ...spoolReport,
        datatype: '',
        driver: '',
        keep_printed_jobs: false,
        spool_dir_readable: { Err: 'Permiso denegado (código 13)' },
      }),
      lines: [
        'EPSON TM-T20III · cola — · controlador desconocido · la carpeta de la cola pide permisos de administrador',
        hint,
      ],
    },
    { name: 'no report', spool: fail('No se pudo abrir la impresora.'), lines: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const app = await suite.open(t, { shell: probeShell({ spool_report: [c.spool] }) });
      const { page, shell } = app;
      await mount(page, 'TicketProbePanel', { printer: 'EPSON TM-T20III', program: 'sicar' });
      await heading(page, 'Ticket de la impresora').waitFor();
      await until(async () => assert.equal(await shell.count('spool_report'), 1));
      await until(async () =>
        assert.deepEqual(await page.locator('#root section > p').allInnerTexts(), c.lines),
      );
      assert.deepEqual((await shell.calls('spool_report'))[0].args, { printer: 'EPSON TM-T20III' });
      await button(page, 'Probar lectura del ticket').waitFor();
    });
  }
});

test('the probe: a minute to print, counted on the clock, and what was read', async (t) => {
  const app = await suite.open(t, { shell: probeShell() });
  const { page, shell } = app;
  await mount(page, 'TicketProbePanel', { printer: 'EPSON TM-T20III', program: null });
  await button(page, 'Probar lectura del ticket').click();
  const counting = (n) => button(page, `Imprime o reimprime un ticket ahora… ${n} s`);
  await counting(60).waitFor();
  assert.equal(await counting(60).isDisabled(), true);
  assert.deepEqual((await shell.calls('ticket_probe')).map((c) => c.args), [{ printer: 'EPSON TM-T20III', program: null }]);
  await app.advance(900);
  assert.equal(await counting(60).count(), 1);
  await app.advance(100);
  await counting(59).waitFor();
  await app.advance(28_000, 1000);
  await counting(31).waitFor();
  await shell.release('ticket_probe', answer(printTicketJob));
  await button(page, 'Probar lectura del ticket').waitFor();
  const result = page.locator('#root section > div');
  assert.deepEqual(await lines(result), [
    'Formato: RAW texto · trabajo 42 · 512 bytes · leído con SPL',
    '1 × Coca-Cola 600 ml',
    '$22.00',
    '1.5 × Pan blanco grande',
    '$48.00',
    'Total · folio 10483',
    '$70.00',
    'ABARROTES LUPITA',
    'Coca-Cola 600 ml   $22.00',
    'TOTAL $70.00',
    'Guardado para soporte: /home/caja/.config/com.norvale.mercavo.connector/captures/ticket-20260302-120005-trabajo42.spl',
  ]);
  // The countdown stopped with the answer.
  await app.advance(3000, 1000);
  await button(page, 'Probar lectura del ticket').waitFor();

  const copied = await copiedSupportReport(app);
  assert.deepEqual(Object.keys(copied), ['app', 'fecha', 'spool', 'ticket']);
  assert.deepEqual([copied.spool, copied.ticket], [spoolReport, printTicketJob]);
});

test('probe results without a cart, without lines, with a folio but no total, and a failed probe', async (t) => {
  const noJob = 'No llegó ningún trabajo a "EPSON TM-T20III" en 60 s. Imprime o reimprime un ticket desde tu punto de venta.';
  const cases = [
    {
      name: 'no cart',
      response: answer({ ...printTicketJob, cart: null, source: null, errors: ['sin texto', 'OCR vacío'], saved: [] }),
      lines: ['Formato: RAW texto · trabajo 42 · 512 bytes', 'sin texto · OCR vacío', 'ABARROTES LUPITA', 'Coca-Cola 600 ml   $22.00', 'TOTAL $70.00'],
    },
    {
      name: 'no lines',
      response: answer({ ...printTicketJob, cart: null, lines: [], saved: [] }),
      lines: ['Formato: RAW texto · trabajo 42 · 512 bytes · leído con SPL', '(sin texto)'],
    },
    {
      name: 'a folio but no total',
      response: answer({
        ...printTicketJob,
        cart: { items: [{ name: 'Arroz 1 kg', qty: 2, amount_cents: 6800 }], total_cents: null, folio: 'A-7' },
        lines: [],
        saved: ['/a.spl', '/b.png'],
      }),
      lines: [
        'Formato: RAW texto · trabajo 42 · 512 bytes · leído con SPL',
        '2 × Arroz 1 kg',
        '$68.00',
        'Total · folio A-7',
        'no encontrado',
        '(sin texto)',
        'Guardado para soporte: /a.spl · /b.png',
      ],
    },
  ];
  const app = await suite.open(t, { shell: probeShell({ ticket_probe: cases.map((c) => c.response) }) });
  const { page, shell } = app;
  await mount(page, 'TicketProbePanel', { printer: 'EPSON TM-T20III', program: 'sicar' });
  for (const c of cases) {
    await button(page, 'Probar lectura del ticket').click();
    await button(page, 'Probar lectura del ticket').waitFor();
    assert.deepEqual(await lines(page.locator('#root section > div')), c.lines, c.name);
  }

  // A failed probe: its text in amber, the result gone, the countdown stopped at once.
  await shell.script('ticket_probe', failError(noJob));
  await button(page, 'Probar lectura del ticket').click();
  await text(page, noJob).waitFor();
  assert.match(await text(page, noJob).getAttribute('class'), /text-amber-700/);
  await button(page, 'Probar lectura del ticket').waitFor();
  assert.equal(await page.locator('#root section > div').count(), 0);
});

test('two probes at once: any answer stops the countdown, but an older one never replaces a newer one', async (t) => {
  const first = { ...printTicketJob, job_id: 1, lines: ['primero'], cart: null, saved: [] };
  const second = { ...printTicketJob, job_id: 2, lines: ['segundo'], cart: null, saved: [] };
  const app = await suite.open(t, { shell: probeShell() });
  const { page, shell } = app;
  await mount(page, 'TicketProbePanel', { printer: 'EPSON TM-T20III', program: 'sicar' });
  const probeButton = page.locator('#root section > button');

  // The countdown reaches 0 on its own while the first probe still waits.
  await button(page, 'Probar lectura del ticket').click();
  await app.advance(60_000, 1000);
  await button(page, 'Probar lectura del ticket').click();
  await app.advance(5000, 1000);
  assert.equal(await probeButton.innerText(), 'Imprime o reimprime un ticket ahora… 55 s');
  assert.equal(await shell.held('ticket_probe'), 2);

  // The first probe answers: its job shows and the second probe's countdown stops.
  await shell.release('ticket_probe', answer(first));
  await text(page, 'primero').waitFor();
  assert.equal(await probeButton.innerText(), 'Probar lectura del ticket');
  await shell.release('ticket_probe', answer(second));
  await text(page, 'segundo').waitFor();

  // The other way round: the newer probe answers first, the older one's late answer is dropped.
  await shell.script('ticket_probe', hold());
  await button(page, 'Probar lectura del ticket').click();
  await app.advance(60_000, 1000);
  await button(page, 'Probar lectura del ticket').click();
  await until(async () => assert.equal(await shell.held('ticket_probe'), 2));
  assert.equal(await page.locator('#root section > div').count(), 0, 'a new probe clears the last result');
  await shell.release('ticket_probe', fail('No llegó ningún trabajo.'), { newest: true });
  await text(page, 'No llegó ningún trabajo.').waitFor();
  await shell.release('ticket_probe', answer(first));
  await app.advance(1000);
  await text(page, 'No llegó ningún trabajo.').waitFor();
  assert.equal(await text(page, 'primero').count(), 0);
  assert.equal((await copiedSupportReport(app)).ticket.job_id, 2);
});

test('the queue follows the printer shown; answers after the panel has gone change nothing', async (t) => {
  const norte = { ...spoolReport, printer: 'XP-58', driver: 'Generic' };
  const app = await suite.open(t, { shell: probeShell({ spool_report: [hold(), answer(norte), hold()] }) });
  const { page, shell } = app;
  await mount(page, 'TicketProbePanel', { printer: 'EPSON TM-T20III', program: 'sicar' });
  await until(async () => assert.equal(await shell.held('spool_report'), 1));
  await update(page, { printer: 'XP-58', program: 'sicar' });
  await text(page, 'XP-58 · cola RAW · Generic').waitFor();
  await shell.release('spool_report', answer(spoolReport));
  await app.advance(500);
  await text(page, 'XP-58 · cola RAW · Generic').waitFor();
  assert.equal(await text(page, 'EPSON TM-T20III · cola RAW · Local Raw Printer').count(), 0);
  assert.deepEqual(
    (await shell.calls('spool_report')).map((c) => c.args.printer),
    ['EPSON TM-T20III', 'XP-58'],
  );

  // A probe and a queue report still on their way when the panel goes.
  await button(page, 'Probar lectura del ticket').click();
  await update(page, { printer: 'TM-T88', program: 'sicar' });
  await until(async () => assert.equal(await shell.held('spool_report'), 1));
  await unmount(page);
  await shell.release('ticket_probe', answer(printTicketJob));
  await shell.release('spool_report', answer({ ...spoolReport, printer: 'TM-T88' }));
  await app.advance(2000, 1000);
  const copied = await copiedSupportReport(app);
  assert.deepEqual(Object.keys(copied), ['app', 'fecha', 'spool']);
  assert.equal(copied.spool.printer, 'XP-58');
});

test('outside text in the queue and the print job is shown as text', async (t) => {
  const hostile = '<img src="/x.png" onerror="window.__markup = 1">';
  const job = {
    ...printTicketJob,
    format: `<b>${hostile}</b>`,
    errors: [hostile],
    lines: [hostile, '<script>window.__markup = 2</script>'],
    cart: { items: [{ name: hostile, qty: 1, amount_cents: 100 }], total_cents: 100, folio: '<i>1</i>' },
    saved: [hostile],
  };
  const app = await suite.open(t, {
    shell: probeShell({ spool_report: [answer({ ...spoolReport, printer: hostile, driver: '<b>x</b>' })], ticket_probe: [answer(job)] }),
  });
  const { page } = app;
  await mount(page, 'TicketProbePanel', { printer: hostile, program: 'sicar' });
  await text(page, `${hostile} · cola RAW · <b>x</b>`).waitFor();
  await button(page, 'Probar lectura del ticket').click();
  await text(page, `Total · folio <i>1</i>`).waitFor();
  await text(page, `${hostile}\n<script>window.__markup = 2</script>`).waitFor();
  await text(page, `Guardado para soporte: ${hostile}`).waitFor();
  await page.getByText(` <b>${hostile}</b> · trabajo 42`, { exact: false }).waitFor();
  assert.equal(await injectedElements(page), 0);
  assert.equal(await page.evaluate(() => window.__markup), undefined);
});

test('the support copy: only what was gathered, and a clipboard that refuses shows nothing', async (t) => {
  const app = await suite.open(t, { shell: probeShell({ spool_report: [hold()] }) });
  const { page, shell } = app;
  await mount(page, 'TicketProbePanel', { printer: 'EPSON TM-T20III', program: 'sicar' });
  await until(async () => assert.equal(await shell.held('spool_report'), 1));
  // Right after start, before the queue report is in: who and when, nothing else.
  const early = await copiedSupportReport(app);
  assert.deepEqual(early, { app: 'Mercavo Connector 0.1.0', fecha: '2026-03-02T18:00:00.000Z' });

  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
  });
  await button(page, 'Copiar informe').click();
  await app.advance(500);
  assert.deepEqual(await page.locator('#root').innerText(), 'Copiar informe');
});
