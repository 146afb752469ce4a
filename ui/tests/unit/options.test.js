import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  mergeMethodsWithReport,
  posPrograms,
  programName,
  readingMethodsFor,
  toPrinterOption,
} from '../../src/lib/options.js';

const program = (value) => posPrograms.find((p) => p.value === value);
const keys = (methods) => methods.map((m) => `${m.key}${m.available ? '' : '(x)'}`).join(' ');

test('the program list in its order', () => {
  assert.deepEqual(
    posPrograms.map((p) => [p.value, p.label]),
    [
      ['sicar', 'SICAR'],
      ['eleventa', 'eleventa'],
      ['mybusiness', 'MyBusiness POS'],
      ['abarrotes', 'Abarrotes PDV'],
      ['other', 'Otro'],
    ],
  );
  assert.equal(programName(program('other')), 'tu programa');
  assert.equal(programName(program('mybusiness')), 'MyBusiness POS');
});

test('methods without a diagnosis: available first, each group in table order', () => {
  const cases = [
    ['eleventa', 'display window ocr ticket'],
    ['sicar', 'window ocr ticket display(x)'],
    ['mybusiness', 'window ocr ticket display(x)'],
    ['abarrotes', 'window ocr ticket display(x)'],
    ['other', 'ocr ticket display(x) window(x)'],
  ];
  for (const [value, order] of cases) assert.equal(keys(readingMethodsFor(program(value))), order, value);
});

test('method texts name the program, or "tu programa" for another one', () => {
  const sicar = readingMethodsFor(program('sicar'));
  const display = sicar.find((m) => m.key === 'display');
  assert.equal(
    display.note,
    'No encontramos un visor configurado en SICAR. Si lo tiene, actívalo y vuelve a revisar.',
  );
  assert.equal(sicar.find((m) => m.key === 'window').title, 'Leer la ventana de SICAR');

  const other = readingMethodsFor(program('other'));
  const window = other.find((m) => m.key === 'window');
  assert.equal(window.title, 'Leer la ventana de tu programa');
  assert.equal(window.note, 'Solo con los programas que conocemos.');
  // The customer display's explanation keeps the plain label, even "Otro".
  assert.equal(
    other.find((m) => m.key === 'display').how,
    'Otro manda cada producto a un visor; el Connector se hace pasar por él.',
  );
  assert.equal(
    other.find((m) => m.key === 'display').note,
    'No encontramos un visor configurado en tu programa. Si lo tiene, actívalo y vuelve a revisar.',
  );
});

test('an available method carries no note; each method keeps its fixed facts', () => {
  for (const p of posPrograms) {
    for (const m of readingMethodsFor(p)) {
      assert.equal('note' in m, !m.available, `${p.value} ${m.key}`);
    }
  }
  const facts = Object.fromEntries(
    readingMethodsFor(program('eleventa')).map((m) => [m.key, [m.realtime, m.quality, m.title]]),
  );
  assert.deepEqual(facts, {
    display: [true, 'Exacto', 'Visor de cliente'],
    window: [true, 'Exacto', 'Leer la ventana de eleventa'],
    ocr: [true, 'Casi exacto', 'Leer la pantalla'],
    ticket: [false, 'Exacto, al cobrar', 'Solo el ticket impreso'],
  });
});

const probe = (available, note, sample = []) => ({ available, note, sample });

test('a diagnosis decides availability; the first available method comes first', () => {
  const cases = [
    {
      name: 'only OCR found',
      program: 'sicar',
      report: { display: probe(false, 'Sin visor.'), window_read: probe(false, 'Sin ventana.'), ocr: probe(true, 'Se lee.') },
      order: 'ocr ticket display(x) window(x)',
    },
    {
      name: 'everything found, display wins',
      program: 'sicar',
      report: { display: probe(true, 'COM3.'), window_read: probe(true, '12 textos.'), ocr: probe(true, 'Bien.') },
      order: 'display window ocr ticket',
    },
    {
      name: 'only the ticket remains',
      program: 'eleventa',
      report: { display: probe(false, 'a'), window_read: probe(false, 'b'), ocr: probe(false, 'c') },
      order: 'ticket display(x) window(x) ocr(x)',
    },
    {
      name: 'another program whose window could be read',
      program: 'other',
      report: { display: probe(false, 'a'), window_read: probe(true, 'b'), ocr: probe(true, 'c') },
      order: 'window ocr ticket display(x)',
    },
  ];
  for (const c of cases) assert.equal(keys(mergeMethodsWithReport(program(c.program), c.report)), c.order, c.name);
});

test('an available probe adds its note to the explanation, a missing one replaces the note', () => {
  const merged = mergeMethodsWithReport(program('sicar'), {
    display: probe(true, 'Visor en COM3.'),
    window_read: probe(false, 'No vimos la ventana.'),
    ocr: probe(true, 'Se leyeron 14 líneas.'),
  });
  const byKey = Object.fromEntries(merged.map((m) => [m.key, m]));
  assert.equal(byKey.display.how, 'SICAR manda cada producto a un visor; el Connector se hace pasar por él. Visor en COM3.');
  assert.equal('note' in byKey.display, false);
  assert.equal(byKey.window.note, 'No vimos la ventana.');
  assert.equal(byKey.window.how, 'Lee la lista de productos y el total directo de la ventana de venta.');
  assert.equal(
    byKey.ocr.how,
    'Marcas una vez dónde están la lista y el total; el Connector los lee cada medio segundo. Se leyeron 14 líneas.',
  );
  assert.equal(byKey.ticket.available, true);
  assert.equal('note' in byKey.ticket, false);
  assert.equal(byKey.ticket.how, 'La compra aparece en la tablet cuando se imprime el ticket.');
});

test('the printer classification', () => {
  const entry = (over) => ({
    name: 'TM-T20',
    port: 'usb://EPSON/TM-T20',
    is_default: false,
    offline: false,
    is_virtual: false,
    ticket_like: false,
    ...over,
  });
  const cases = [
    [{ ticket_like: true, is_default: true }, 'ready', 'Parece impresora de tickets · predeterminada'],
    [{ ticket_like: true }, 'ready', 'Parece impresora de tickets'],
    [{}, 'ready', 'No parece de tickets'],
    [{ offline: true }, 'offline', 'No parece de tickets · apagada o desconectada'],
    [{ is_virtual: true }, 'not-ticket', 'No es impresora de tickets'],
    [{ is_virtual: true, offline: true }, 'not-ticket', 'No es impresora de tickets · apagada o desconectada'],
    [{ is_virtual: true, ticket_like: true }, 'not-ticket', 'Parece impresora de tickets'],
    [
      { ticket_like: true, is_default: true, offline: true },
      'offline',
      'Parece impresora de tickets · predeterminada · apagada o desconectada',
    ],
  ];
  for (const [over, status, note] of cases) {
    const option = toPrinterOption(entry(over));
    assert.deepEqual([option.status, option.note], [status, note], JSON.stringify(over));
    assert.deepEqual([option.value, option.label, option.port], ['TM-T20', 'TM-T20', 'usb://EPSON/TM-T20']);
  }
});
