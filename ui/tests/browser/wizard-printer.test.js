// The printer and test ticket steps: the classified printer list, the search again, the test
// print and its question, inside the shell and in the demonstration.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, fail, failError, hold } from '../support/fakeShell.js';
import { button, copiedSupportReport, events, heading, injectedElements, mount, text, unmount } from '../support/harness.js';
import { epsonOption, printerEntries } from './fixtures.js';

const suite = browserSuite({ site: 'harness' });

const handlers = { onBack: { $fn: 'onBack' }, onDone: { $fn: 'onDone' }, onSkip: { $fn: 'onSkip' } };
const printerCards = (page) =>
  page.locator('button[aria-pressed]').evaluateAll((cards) =>
    cards.map((card) => ({
      text: card.innerText.replace(/\n+/g, ' | '),
      disabled: card.disabled,
      chosen: card.getAttribute('aria-pressed') === 'true',
    })),
  );
const entry = (name, over = {}) => ({
  name,
  port: `usb://${name}`,
  driver: 'Local Raw Printer',
  is_default: false,
  offline: false,
  ticket_like: true,
  is_virtual: false,
  ...over,
});
// The check list takes 3500 ms; its lines fall on 250 ms steps.
const searched = (app) => app.advance(3500, 250);

test('the search plays its check list, then lists every printer, choosing the first ready one', async (t) => {
  const app = await suite.open(t, { shell: { list_printers: [answer(printerEntries)] } });
  const { page, shell } = app;
  await mount(page, 'PrinterStep', handlers);
  await heading(page, 'Buscando impresoras…').waitFor();
  assert.deepEqual(await page.getByRole('listitem').allInnerTexts(), [
    'Buscando impresoras conectadas',
    'Revisando cuál imprime los tickets',
    'Probando que respondan',
    'Revisando el estado',
  ]);
  await app.advance(3250, 250);
  assert.equal(await heading(page, 'Buscando impresoras…').count(), 1);
  await app.advance(250, 250);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  await text(page, 'De la más recomendada a la menos. Ya elegimos la que parece de tickets.').waitFor();
  assert.equal(await shell.count('list_printers'), 1);
  assert.deepEqual((await shell.calls('list_printers'))[0].args, {});
  // The first is off line, so the second is chosen and nothing is recommended.
  assert.deepEqual(await printerCards(page), [
    {
      text: 'POS-80 | Desconectada | usb://POS/80 · Parece impresora de tickets · apagada o desconectada',
      disabled: true,
      chosen: false,
    },
    {
      text: 'EPSON TM-T20III | Lista | usb://EPSON/TM-T20III · Parece impresora de tickets · predeterminada',
      disabled: false,
      chosen: true,
    },
  ]);
  // The list as received goes into the support report.
  assert.deepEqual((await copiedSupportReport(app)).printers, printerEntries);
});

test('headings, pills and the recommended printer', async (t) => {
  const cases = [
    {
      name: 'one ready printer',
      list: [entry('TM-T20', { is_default: true })],
      heading: 'Encontramos 1 impresora',
      cards: [{ text: 'TM-T20 | Recomendada | Lista | usb://TM-T20 · Parece impresora de tickets · predeterminada', disabled: false, chosen: true }],
    },
    {
      name: 'a virtual printer, off line too, and an ordinary one',
      list: [entry('Office', { ticket_like: false }), entry('PDF', { is_virtual: true, offline: true, ticket_like: false })],
      heading: 'Encontramos 2 impresoras',
      cards: [
        { text: 'Office | Recomendada | Lista | usb://Office · No parece de tickets', disabled: false, chosen: true },
        { text: 'PDF | No es de tickets | usb://PDF · No es impresora de tickets · apagada o desconectada', disabled: true, chosen: false },
      ],
    },
    {
      name: 'none ready',
      list: [entry('POS-58', { offline: true }), entry('PDF', { is_virtual: true, ticket_like: false })],
      heading: 'Encontramos 2 impresoras',
      cards: [
        { text: 'POS-58 | Desconectada | usb://POS-58 · Parece impresora de tickets · apagada o desconectada', disabled: true, chosen: false },
        { text: 'PDF | No es de tickets | usb://PDF · No es impresora de tickets', disabled: true, chosen: false },
      ],
    },
    { name: 'an empty list', list: [], heading: 'No encontramos impresoras', cards: [] },
  ];
  const app = await suite.open(t, { shell: { list_printers: cases.map((c) => answer(c.list)) } });
  const { page } = app;
  await mount(page, 'PrinterStep', handlers);
  for (const c of cases) {
    await searched(app);
    await heading(page, c.heading).waitFor();
    assert.deepEqual(await printerCards(page), c.cards, c.name);
    assert.equal(await button(page, 'Conectar').isDisabled(), !c.cards.some((card) => card.chosen), c.name);
    await button(page, 'Buscar otra vez').click();
    await heading(page, 'Buscando impresoras…').waitFor();
  }
});

test('a failed search keeps the list as it was; searching again after unplugging chooses again', async (t) => {
  const app = await suite.open(t, {
    shell: {
      list_printers: [
        fail('CUPS no responde.'),
        answer([entry('TM-T20'), entry('XP-58')]),
        failError('CUPS no responde.'),
        answer([entry('TM-T20', { offline: true }), entry('XP-58')]),
      ],
    },
  });
  const { page, shell } = app;
  await mount(page, 'PrinterStep', handlers);
  await searched(app);
  await heading(page, 'No encontramos impresoras').waitFor();
  await text(page, 'Revisa que la impresora de tickets esté instalada en el sistema y prendida.').waitFor();
  assert.equal(await text(page, 'CUPS no responde.').count(), 0);

  await button(page, 'Buscar otra vez').click();
  await searched(app);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  await page.getByRole('button', { name: /^XP-58/ }).click();

  await button(page, 'Buscar otra vez').click();
  await searched(app);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  assert.deepEqual((await printerCards(page)).map((c) => c.chosen), [false, true], 'a failed search keeps the choice');

  await page.getByRole('button', { name: /^TM-T20/ }).click();
  await button(page, 'Buscar otra vez').click();
  await searched(app);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  assert.deepEqual(
    (await printerCards(page)).map((c) => [c.text.split(' | ')[0], c.disabled, c.chosen]),
    [
      ['TM-T20', true, false],
      ['XP-58', false, true],
    ],
  );
  assert.equal(await shell.count('list_printers'), 4);
});

test('confirming a printer, choosing another, skipping and going back', async (t) => {
  const app = await suite.open(t, { shell: { list_printers: [answer(printerEntries)] } });
  const { page } = app;
  await mount(page, 'PrinterStep', handlers);
  await searched(app);
  await button(page, 'Conectar').click();
  await text(page, 'Conectando con EPSON TM-T20III…').waitFor();
  await app.advance(1800, 300);
  await heading(page, 'Impresora conectada').waitFor();
  await text(page, 'EPSON TM-T20III está lista. Los tickets se siguen imprimiendo igual; el Connector solo lee una copia.').waitFor();
  await button(page, 'Elegir otra').click();
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  await button(page, 'Conectar').click();
  await app.advance(1800, 300);
  await button(page, 'Siguiente').click();
  assert.deepEqual(await events(page), [{ fn: 'onDone', args: [epsonOption] }]);

  await mount(page, 'PrinterStep', handlers);
  await searched(app);
  await button(page, 'No tengo impresora de tickets por ahora').click();
  await button(page, 'Atrás').click();
  assert.deepEqual((await events(page)).slice(1), [
    { fn: 'onSkip', args: [] },
    { fn: 'onBack', args: [] },
  ]);

  await mount(page, 'PrinterStep', { onBack: { $fn: 'onBack' }, onDone: { $fn: 'onDone' } });
  await searched(app);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  assert.equal(await button(page, 'No tengo impresora de tickets por ahora').count(), 0);
});

test('printer names are shown as text; a list answered after the step has gone changes nothing', async (t) => {
  const hostile = '<img src="/x.png" onerror="window.__markup = 1">';
  const app = await suite.open(t, {
    shell: { list_printers: [answer([entry(hostile, { port: '<b>usb</b>' })]), hold()] },
  });
  const { page, shell } = app;
  await mount(page, 'PrinterStep', handlers);
  await searched(app);
  await heading(page, 'Encontramos 1 impresora').waitFor();
  await page.getByText(`<b>usb</b> · Parece impresora de tickets`, { exact: true }).waitFor();
  await button(page, 'Conectar').click();
  await text(page, `Conectando con ${hostile}…`).waitFor();
  assert.equal(await injectedElements(page), 0);

  await mount(page, 'PrinterStep', handlers);
  await searched(app);
  await until(async () => assert.equal(await shell.held('list_printers'), 1));
  await unmount(page);
  await shell.release('list_printers', answer(printerEntries));
  await app.advance(1000);
  // The first visit's list stays the one in the support report.
  assert.deepEqual((await copiedSupportReport(app)).printers, [entry(hostile, { port: '<b>usb</b>' })]);
  assert.equal(await page.evaluate(() => window.__markup), undefined);
});

test('in the demonstration the four made-up printers, the first chosen, and no skip', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  await mount(page, 'PrinterStep', { onBack: { $fn: 'onBack' }, onDone: { $fn: 'onDone' } });
  await heading(page, 'Buscando impresoras…').waitFor();
  await searched(app);
  await heading(page, 'Encontramos 4 impresoras').waitFor();
  assert.deepEqual(await printerCards(page), [
    { text: 'EPSON TM-T20III | Recomendada | Lista | USB001 · Es la que usa tu programa para los tickets.', disabled: false, chosen: true },
    { text: 'XP-58 | Lista | Red · 192.168.1.40 · Responde, pero no ha impreso tickets hoy.', disabled: false, chosen: false },
    { text: 'POS-80 Printer | Desconectada | USB002 · Apagada o desconectada.', disabled: true, chosen: false },
    { text: 'Microsoft Print to PDF | No es de tickets | PORTPROMPT · No es impresora de tickets.', disabled: true, chosen: false },
  ]);
  assert.equal(await button(page, 'No tengo impresora de tickets por ahora').count(), 0);
  await page.getByRole('button', { name: /^XP-58/ }).click();
  await button(page, 'Buscar otra vez').click();
  await searched(app);
  assert.equal((await printerCards(page))[1].chosen, true, 'the demonstration keeps its list and choice');
});

const testHandlers = { onBack: { $fn: 'onBack' }, onDone: { $fn: 'onDone' }, onPrint: { $fn: 'onPrint' } };

test('the test ticket: printing, the question, the help and printing again', async (t) => {
  const app = await suite.open(t, { shell: { print_test: [hold()] } });
  const { page, shell } = app;
  await mount(page, 'TestTicketStep', { ...testHandlers, printer: epsonOption, register: 'Caja 2' });
  await heading(page, 'Imprime un ticket de prueba').waitFor();
  await text(page, 'Mandamos un ticket corto a EPSON TM-T20III para comprobar que la conexión funciona.').waitFor();
  await button(page, 'Imprimir prueba').click();
  await text(page, 'Imprimiendo en EPSON TM-T20III…').waitFor();
  await text(page, 'Y mandándolo a la tablet.').waitFor();
  assert.deepEqual((await shell.calls('print_test')).map((c) => c.args), [{ printer: 'EPSON TM-T20III' }]);
  await shell.release('print_test', answer(null));

  await heading(page, '¡Ticket de prueba enviado!').waitFor();
  await text(page, 'Lo mandamos a EPSON TM-T20III. ¿Salió el ticket en papel?').waitFor();
  await button(page, 'No apareció').click();
  assert.deepEqual(await page.getByRole('listitem').allInnerTexts(), [
    '• Revisa que la tablet y esta computadora estén en el mismo WiFi (no el de invitados).',
    '• Revisa que sea la tablet de esta caja (Caja 2).',
    '• Si el ticket no salió en papel, elige otra impresora.',
  ]);
  await shell.script('print_test', answer({ ok: true }));
  await button(page, 'Imprimir otra vez').click();
  await button(page, 'No apareció').waitFor();
  assert.equal(await shell.count('print_test'), 2);
  assert.equal(await page.getByRole('listitem').count(), 0);
  await button(page, 'Sí, ya salió. Listo').click();
  assert.deepEqual(await events(page), [{ fn: 'onDone', args: [] }]);
});

test('a refused test print: its text in red on the first view, cleared by printing again or by leaving', async (t) => {
  const refusal = 'OpenPrinter: <b>no existe</b> (HRESULT 0x80070709)';
  const app = await suite.open(t, { shell: { print_test: [fail(refusal), hold()] } });
  const { page, shell } = app;
  await mount(page, 'TestTicketStep', { ...testHandlers, printer: epsonOption, register: null });
  await button(page, 'Imprimir prueba').click();
  const alert = page.getByRole('alert');
  await alert.waitFor();
  assert.equal(await alert.innerText(), refusal);
  await heading(page, 'Imprime un ticket de prueba').waitFor();
  assert.equal(await injectedElements(page), 0);

  await button(page, 'Imprimir prueba').click();
  await text(page, 'Imprimiendo en EPSON TM-T20III…').waitFor();
  await shell.release('print_test', fail('La impresora no aceptó el trabajo.'));
  await text(page, 'La impresora no aceptó el trabajo.').waitFor();

  await button(page, 'Atrás').click();
  assert.deepEqual(await events(page), [{ fn: 'onBack', args: [] }]);
  await mount(page, 'TestTicketStep', { ...testHandlers, printer: epsonOption, register: null });
  await heading(page, 'Imprime un ticket de prueba').waitFor();
  assert.equal(await page.getByRole('alert').count(), 0);

  // Without a paired register the help names none.
  await shell.script('print_test', answer(null));
  await button(page, 'Imprimir prueba').click();
  await button(page, 'No apareció').click();
  await text(page, '• Revisa que sea la tablet de esta caja.').waitFor();
  assert.equal(await shell.count('print_test'), 3);
});

test('a test print answered after the step has gone changes nothing', async (t) => {
  const app = await suite.open(t, { shell: { print_test: [hold()] } });
  const { page, shell } = app;
  await mount(page, 'TestTicketStep', { ...testHandlers, printer: epsonOption });
  await button(page, 'Imprimir prueba').click();
  await until(async () => assert.equal(await shell.held('print_test'), 1));
  await unmount(page);
  await shell.release('print_test', answer(null));
  await app.advance(2000);
  assert.deepEqual(await events(page), []);
  assert.equal(await page.locator('#root').innerText(), '');
});

test('in the demonstration the print takes a moment, tells the demonstration, and asks about the tablet', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  const demoPrinter = { value: 'epson', label: 'EPSON TM-T20III', port: 'USB001', status: 'ready', note: '' };
  await mount(page, 'TestTicketStep', { ...testHandlers, printer: demoPrinter, register: 'Caja 1' });
  await text(page, 'Sale en EPSON TM-T20III y en la tablet aparece la compra con la encuesta, como lo verá el cliente.').waitFor();
  await button(page, 'Imprimir prueba').click();
  await app.advance(1500);
  assert.deepEqual(await events(page), []);
  await text(page, 'Imprimiendo en EPSON TM-T20III…').waitFor();
  await app.advance(100);
  await text(page, 'Salió en la impresora y llegó a la tablet por el WiFi. ¿Apareció?').waitFor();
  assert.deepEqual(await events(page), [{ fn: 'onPrint', args: [] }]);
  await button(page, 'No apareció').click();
  await text(page, '• Revisa que sea la tablet de esta caja (Caja 1).').waitFor();

  // Leaving while the simulated print runs drops it.
  await button(page, 'Imprimir otra vez').click();
  await app.advance(800);
  await unmount(page);
  await app.advance(2000);
  assert.equal((await events(page)).length, 1);
});
