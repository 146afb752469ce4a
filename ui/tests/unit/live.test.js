import assert from 'node:assert/strict';
import { test } from 'node:test';
import { formatCents } from '../../src/lib/formats.js';
import {
  canSendTestSale,
  cartTotal,
  emptySaleText,
  errorAdvice,
  lastTicketLine,
  readingHeading,
  readingReport,
  readingState,
  sameReadingBox,
  sameSnapshot,
  shownLine,
  tabletDetails,
  tabletStateText,
} from '../../src/lib/live.js';

const item = (name, amount_cents, qty = 1) => ({ name, qty, amount_cents });
const snap = (over = {}) => ({
  at: '12:00:01',
  program: 'sicar',
  window: 'SICAR - Punto de venta',
  method: 'ocr',
  read_ms: 84,
  error: null,
  paused: null,
  cart: { items: [item('Coca-Cola', 1800)], total_cents: 1800, payment_screen: false },
  ...over,
});

test('what the reading box shows first, in order', () => {
  const cases = [
    ['no snapshot', null, 'noProgram'],
    ['no program', snap({ program: null }), 'noProgram'],
    ['empty program', snap({ program: '' }), 'noProgram'],
    ['paused and failing: the pause wins', snap({ paused: 'Otra ventana tapa la venta', error: 'sin texto' }), 'paused'],
    ['failing', snap({ error: 'sin texto' }), 'error'],
    ['no cart', snap({ cart: null }), 'empty'],
    ['an empty cart with no total', snap({ cart: { items: [], total_cents: 0 } }), 'empty'],
    ['an empty cart with a null total', snap({ cart: { items: [], total_cents: null } }), 'empty'],
    ['no items but a total', snap({ cart: { items: [], total_cents: 2500 } }), 'sale'],
    ['a sale', snap(), 'sale'],
  ];
  for (const [name, snapshot, state] of cases) assert.equal(readingState(snapshot), state, name);
});

test('the total: the cart’s own, else the sum of its amounts, else zero', () => {
  const cases = [
    [{ items: [item('a', 1050), item('b', 200)], total_cents: null }, 1250],
    [{ items: [item('a', 1050), item('b', 200)], total_cents: 999 }, 999],
    [{ items: [], total_cents: 2500 }, 2500],
    [{ items: [item('a', 1050), item('b', null)] }, 1050],
    [null, 0],
  ];
  for (const [cart, total] of cases) assert.equal(cartTotal(cart), total, JSON.stringify(cart));
});

test('the heading, the error advice and the empty sale', () => {
  assert.equal(readingHeading(null), 'Esperando la primera lectura…');
  assert.equal(readingHeading(snap({ at: '' })), 'Esperando la primera lectura…');
  assert.equal(readingHeading(snap()), '12:00:01 · ocr · 84 ms');
  assert.equal(readingHeading(snap({ method: '' })), '12:00:01 · — · 84 ms');
  assert.equal(errorAdvice('sicar'), 'Deja SICAR abierto y visible con una venta a medias.');
  assert.equal(errorAdvice('eleventa'), 'Deja el programa abierto y visible con una venta a medias.');
  assert.equal(
    emptySaleText(snap()),
    'Sin venta en pantalla (SICAR - Punto de venta). Marca un producto en tu punto de venta y debe aparecer aquí.',
  );
  assert.equal(
    emptySaleText(snap({ window: null })),
    'Sin venta en pantalla. Marca un producto en tu punto de venta y debe aparecer aquí.',
  );
});

test('the scrolled-table line only when more rows exist than are shown', () => {
  const cases = [
    [null, null],
    [[8, 8, 8], null],
    [[0, 8, 7], null],
    [[2, 8, 11], 'Mostrando 8 de 11 renglones (la tabla del programa se desplazó; la venta completa se arma con cada lectura).'],
  ];
  for (const [shown, line] of cases) assert.equal(shownLine(shown), line, JSON.stringify(shown));
});

test('the tablet’s line: its state, what it was sent, the last push and its error', () => {
  const sent = (status, over = {}) => ({ status, items: [item('a', 100), item('b', 200)], total_cents: 300, ticket_ref: null, ...over });
  const cases = [
    ['nothing sent', { linked: true, sent: null }, '—', ''],
    ['no link', null, '—', ''],
    ['selling', { sent: sent('selling') }, 'Vendiendo', ` · 2 productos · ${formatCents(300)}`],
    ['one item has no singular', { sent: sent('selling', { items: [item('a', 100)], total_cents: 100 }) }, 'Vendiendo', ` · 1 productos · ${formatCents(100)}`],
    ['paid with its ticket', { sent: sent('paid', { ticket_ref: 'F-10483' }) }, 'Pagado · F-10483', ` · 2 productos · ${formatCents(300)}`],
    ['paid without a ticket', { sent: sent('paid') }, 'Pagado', ` · 2 productos · ${formatCents(300)}`],
    ['idle: no count', { sent: sent('idle') }, 'En espera', ''],
    ['unknown state', { sent: sent('odd') }, 'En espera', ` · 2 productos · ${formatCents(300)}`],
    [
      'idle, pushed, then failing',
      { sent: sent('idle'), last_push_at: '11:59:58', last_push_error: 'HTTP 503' },
      'En espera',
      ' · último envío 11:59:58 · error: HTTP 503',
    ],
  ];
  for (const [name, link, state, details] of cases) {
    assert.equal(tabletStateText(link?.sent ?? null), state, name);
    assert.equal(tabletDetails(link), details, name);
  }
});

test('the test sale needs a linked tablet and no test already running', () => {
  const cases = [
    [null, false],
    [{ linked: false }, false],
    [{ linked: true, test_running: true }, false],
    [{ linked: true, test_running: false }, true],
    [{ linked: true }, true],
  ];
  for (const [link, can] of cases) assert.equal(canSendTestSale(link), can, JSON.stringify(link));
});

test('the last print job line', () => {
  const job = { at: '11:58:00', job_id: 42, datatype: 'RAW', bytes: 812, source: null, errors: [] };
  assert.equal(lastTicketLine(null), null);
  assert.equal(lastTicketLine(job), 'Último ticket de la cola (11:58:00): trabajo 42 · RAW · 812 bytes');
  assert.equal(
    lastTicketLine({ ...job, source: 'ESC/POS', errors: ['sin total', 'corte parcial'] }),
    'Último ticket de la cola (11:58:00): trabajo 42 · RAW · 812 bytes · leído con ESC/POS · sin total | corte parcial',
  );
});

test('the reading copied for support: members in order, absent ones left out', () => {
  const now = new Date('2026-03-02T18:00:00.123Z');
  const link = { linked: true, sent: { status: 'idle' } };
  const cases = [
    {
      name: 'before any snapshot, nothing gathered',
      input: { snapshot: null, link: null, report: {} },
      keys: ['app', 'fecha', 'lectura', 'tablet'],
      lectura: null,
    },
    {
      name: 'spool but no ticket',
      input: { snapshot: snap(), link, report: { program: {}, spool: { printer: 'TM' } } },
      keys: ['app', 'fecha', 'lectura', 'tablet', 'cola'],
    },
    {
      name: 'everything',
      input: { snapshot: snap(), link, report: { ticket: { job_id: 1 }, spool: { printer: 'TM' } } },
      keys: ['app', 'fecha', 'lectura', 'tablet', 'cola', 'ticket'],
    },
  ];
  for (const c of cases) {
    const text = readingReport({ ...c.input, now });
    const parsed = JSON.parse(text);
    assert.deepEqual(Object.keys(parsed), c.keys, c.name);
    assert.equal(parsed.app, 'Mercavo Connector');
    assert.equal(parsed.fecha, '2026-03-02T18:00:00.123Z');
    assert.deepEqual(parsed.lectura, c.input.snapshot);
    assert.deepEqual(parsed.tablet, c.input.link);
    assert.equal(text, JSON.stringify(parsed, null, 2), 'indented by two spaces');
  }
});

test('an unchanged answer is the same snapshot; a new read time only leaves the box as drawn', () => {
  const cases = [
    // [what differs, same snapshot, same reading box]
    ['nothing', snap(), true, true],
    ['the read time', snap({ at: '12:00:02' }), false, true],
    ['the read duration', snap({ read_ms: 91 }), false, true],
    ['the method', snap({ method: 'window' }), false, true],
    ['an amount', snap({ cart: { items: [item('Coca-Cola', 1900)], total_cents: 1800, payment_screen: false } }), false, false],
    ['the payment screen', snap({ cart: { items: [item('Coca-Cola', 1800)], total_cents: 1800, payment_screen: true } }), false, false],
    ['the pause', snap({ paused: 'Otra ventana tapa la venta' }), false, false],
    ['the error', snap({ error: 'falló' }), false, false],
    ['the program', snap({ program: 'eleventa' }), false, false],
    ['the window title', snap({ window: 'Otra' }), false, false],
    ['the rows shown', snap({ shown: [8, 8, 11] }), false, false],
    ['the partial list', snap({ partial: true }), false, false],
    ['the rows read', snap({ rows: ['Total 18.00'] }), false, true],
  ];
  for (const [what, other, snapshot, box] of cases) {
    assert.equal(sameSnapshot(snap(), other), snapshot, what);
    assert.equal(sameReadingBox(snap(), other), box, what);
  }
  assert.equal(sameSnapshot(null, snap()), false);
  assert.equal(sameReadingBox(snap(), null), false);
  assert.equal(sameReadingBox(null, null), true);
});
