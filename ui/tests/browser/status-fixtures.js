// Inputs and answers for the status screen and its panels, and the harness calls their tests
// share.
import assert from 'node:assert/strict';
import { epsonOption, linked, sicar, windowMethod } from './fixtures.js';

export const mount = (page, name, props, options) =>
  page.evaluate(([n, p, o]) => window.__harness.mount(n, p, o), [name, props ?? {}, options ?? {}]);
export const update = (page, props) => page.evaluate((p) => window.__harness.update(p), props);
export const unmount = (page) => page.evaluate(() => window.__harness.unmount());
export const events = (page) => page.evaluate(() => window.__harness.events);
export const clearEvents = (page) => page.evaluate(() => window.__harness.events.splice(0));

export const lan = (over = {}) => ({
  clients: 0,
  rtc_clients: 0,
  port: 47830,
  ips: ['192.168.1.10'],
  last_direct_ago_s: null,
  network: null,
  error: null,
  ...over,
});

// The status screen's inputs as the flow gives them inside the shell.
export function statusProps(over = {}) {
  return {
    program: sicar,
    method: windowMethod,
    printer: epsonOption,
    layout: null,
    link: { ...linked, lan: null },
    incidents: [],
    online: true,
    failing: [],
    tickets: [],
    onChange: { $fn: 'onChange' },
    onLink: { $fn: 'onLink' },
    onLayout: { $fn: 'onLayout' },
    onDisconnect: { $fn: 'onDisconnect' },
    ...over,
  };
}

export function incidentView(over = {}) {
  return {
    folio: 'R-7KQ2',
    code: 'PRINTER_TEST_FAILED',
    title: 'No se pudo imprimir la prueba',
    human: 'Revisa que la impresora esté prendida.',
    reason: 'cola detenida',
    context: {},
    kind: 'printer',
    log: [],
    first: '2026-03-02T17:59:59.000Z',
    last: '2026-03-02T17:59:59.000Z',
    count: 1,
    resolvedAt: null,
    sent: true,
    ...over,
  };
}

export const item = (name, amount_cents, qty = 1) => ({ name, qty, amount_cents });

// A live snapshot as the program writes it.
export function snapshot(over = {}) {
  return {
    at: '12:00:01',
    program: 'sicar',
    window: 'SICAR - Venta',
    method: 'ocr',
    read_ms: 84,
    error: null,
    raw: [],
    rows: ['Cant  Descripción  Importe', '2  Coca-Cola 600 ml  $36.00', '1  Sabritas  $18.50'],
    cart: {
      items: [item('Coca-Cola 600 ml', 3600, 2), item('Sabritas', 1850)],
      total_cents: 5450,
      payment_screen: false,
    },
    printer_jobs: 0,
    capture: null,
    last_ticket: null,
    paused: null,
    payment_hint: false,
    overlays: [],
    grid: null,
    foreground: true,
    shown: null,
    partial: false,
    unchanged: false,
    ...over,
  };
}

export function sentSale(status, over = {}) {
  return {
    status,
    items: [
      { name: 'Coca-Cola 600 ml', qty: 2, amount_cents: 3600 },
      { name: 'Sabritas', qty: 1, amount_cents: 1850 },
    ],
    total_cents: 5450,
    ticket_ref: null,
    ...over,
  };
}

export const learnedProfile = (learned) => ({
  name: 'aprendido',
  qty_kw: ['cant'],
  desc_kw: ['descripcion'],
  price_kw: ['precio'],
  amount_kw: ['importe'],
  total_kw: ['total'],
  stop_kw: [],
  two_line: false,
  require_total: false,
  qty_sum: false,
  learned,
});

// A calibrate answer: a small real PNG as the preview, the learned profile and its read.
export function calibrateAnswer({ image = tinyPng, learned, items, total = 5450, checks, candidates } = {}) {
  return {
    image,
    path: '/home/caja/.local/share/Mercavo Connector/captures/calibracion-sicar-20260302-120000.png',
    calibration: {
      profile: learnedProfile(learned ?? { desc_left: 0.1, desc_right: 0.6, amount_left: 0.8, total_at: null }),
      read: {
        cart: {
          items: items ?? [item('Coca-Cola 600 ml', 3600, 2), item('Sabritas', 1850)],
          total_cents: total,
        },
      },
      checks: checks ?? { status: 'ok', issues: [], row_warnings: [] },
      total_candidates: candidates ?? [
        ['$54.50', 0.85, 0.9],
        ['$100.00', 0.85, 0.95],
      ],
      header: ['Cant', 'Descripción', 'Importe'],
      note: 'Todo cuadra: 2 productos y total $54.50.',
    },
  };
}

// A 2 × 1 PNG (one red and one blue pixel).
export const tinyPng =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGP4z8DAwPAfAAcAAf9+CLHQAAAAAElFTkSuQmCC';

// Names as a point-of-sale window may hold them, each one a way text could turn into markup:
// an element with a handler, plain tags, entities, and a script that closes its container.
export const hostileNames = [
  '<img src=x onerror="window.__pwned=1">',
  '<b>negrita</b>',
  '&amp;lt;',
  '&#60;script&#62;',
  '</div><script>window.__pwned=2</script>',
];

// Checks that nothing in those names ran or became an element: no handler set its mark, no
// tag of theirs is inside `scope` (images other than those named in `images` count), and the
// page asked for no picture "x".
export async function assertNothingRan(app, scope, { images = 0 } = {}) {
  // A picture that was asked for has its answer, and its handler its turn, in real time.
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(await app.page.evaluate(() => window.__pwned), undefined, 'no handler or script ran');
  assert.equal(await scope.locator('b, script').count(), 0, 'no element made from a name');
  assert.equal(await scope.locator('img').count(), images, 'no picture made from a name');
  assert.deepEqual(
    app.requestedPaths().filter((path) => path.endsWith('/x')),
    [],
    'no request for a picture named in the text',
  );
}
