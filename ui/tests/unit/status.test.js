import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  demoStatusRows,
  demoTicketLine,
  directTablets,
  firewallConcerns,
  openIncidents,
  presenceChangesInMs,
  shellStatusRows,
  statusSubtitle,
  statusTitle,
  statusTone,
  tabletPresenceSuffix,
  unlinkQuestion,
} from '../../src/lib/status.js';

const sicar = { value: 'sicar', label: 'SICAR' };
const method = { key: 'window', title: 'Leer la ventana de SICAR' };
const printer = { value: 'TM-T20', label: 'TM-T20', port: 'usb://x', status: 'ready', note: '' };
const linked = { linked: true, org: 'Lupita', store: 'Centro', register: 'Caja 2', last_push_error: null, lan: null };

const row = (rows, label) => rows.find((r) => r.label === label);

test('the title and the tile follow the open incidents, then the internet', () => {
  const cases = [
    [0, true, 'Todo listo y sincronizado', 'green'],
    [0, false, 'Funcionando sin internet', 'amber'],
    [1, true, 'Hay un problema', 'red'],
    [1, false, 'Hay un problema', 'red'],
    [2, true, 'Hay 2 problemas', 'red'],
    [11, true, 'Hay 11 problemas', 'red'],
  ];
  for (const [n, online, title, tone] of cases) {
    assert.equal(statusTitle(n, online), title, `${n} ${online}`);
    assert.equal(statusTone(n, online), tone, `${n} ${online}`);
  }
});

test('only unresolved incidents are open, in the order received; an absent list has none', () => {
  const a = { folio: 'A', resolvedAt: null };
  const b = { folio: 'B', resolvedAt: new Date() };
  const c = { folio: 'C', resolvedAt: null };
  assert.deepEqual(openIncidents([a, b, c]), [a, c]);
  assert.deepEqual(openIncidents(undefined), []);
  assert.deepEqual(openIncidents(null), []);
});

// The program gives the moment the backend last heard from the tablet in Unix milliseconds;
// the page works out its age from its own clock.
const now = Date.parse('2026-03-02T18:00:00.000Z');

test('the tablet presence suffix follows the age on this clock, changing at five minutes', () => {
  const cases = [
    ['never heard from', null, ''],
    ['absent', undefined, ''],
    ['not a number', 'ayer', ''],
    ['just now', now, ' · tablet en línea'],
    ['ten seconds ago', now - 10_000, ' · tablet en línea'],
    ['just under five minutes', now - 299_999, ' · tablet en línea'],
    ['five minutes', now - 300_000, ' · la tablet no se ha reportado'],
    ['six minutes', now - 360_000, ' · la tablet no se ha reportado'],
    ['a day', now - 86_400_000, ' · la tablet no se ha reportado'],
    ['ahead of this clock by a minute (clocks differ): just seen', now + 60_000, ' · tablet en línea'],
    ['ahead by a day: still just seen', now + 86_400_000, ' · tablet en línea'],
  ];
  for (const [name, seen, suffix] of cases) assert.equal(tabletPresenceSuffix(seen, now), suffix, name);
});

test('how long until the presence changes on its own, with no new status', () => {
  const cases = [
    ['seen ten seconds ago', { ...linked, tablet_last_seen_ms: now - 10_000 }, 290_000],
    ['seen just under five minutes ago', { ...linked, tablet_last_seen_ms: now - 299_999 }, 1],
    ['seen ahead of this clock', { ...linked, tablet_last_seen_ms: now + 60_000 }, 360_000],
    ['already silent', { ...linked, tablet_last_seen_ms: now - 300_000 }, null],
    ['never heard from', { ...linked, tablet_last_seen_ms: null }, null],
    ['a failed push shows no presence', { ...linked, tablet_last_seen_ms: now, last_push_error: 'HTTP 503' }, null],
    ['not linked', { linked: false, tablet_last_seen_ms: now }, null],
    ['no status', null, null],
  ];
  for (const [name, link, ms] of cases) assert.equal(presenceChangesInMs(link, now), ms, name);
});

test('direct tablets count both channels; an absent count is none', () => {
  const cases = [
    [{ clients: 0, rtc_clients: 1 }, 1],
    [{ clients: 2 }, 2],
    [{ clients: 1, rtc_clients: 2 }, 3],
    [{ clients: 0, rtc_clients: null }, 0],
    [null, 0],
  ];
  for (const [lan, n] of cases) assert.equal(directTablets(lan), n, JSON.stringify(lan));
});

test('the tablet row inside the shell', () => {
  const cases = [
    {
      name: 'linked, seen a moment ago',
      link: { ...linked, tablet_last_seen_ms: now - 1200 },
      expect: { text: 'Caja 2 · Centro · tablet en línea', fine: true, edit: undefined },
    },
    {
      name: 'linked, never reported',
      link: { ...linked, tablet_last_seen_ms: null },
      expect: { text: 'Caja 2 · Centro', fine: true, edit: undefined },
    },
    {
      name: 'linked, a push failed: the error replaces the presence',
      link: { ...linked, tablet_last_seen_ms: now - 1200, last_push_error: 'HTTP 503' },
      expect: { text: 'Caja 2 · Centro · sin conexión con Mercavo', fine: false, edit: undefined },
    },
    {
      name: 'linked, an empty push error is no error',
      link: { ...linked, tablet_last_seen_ms: now - 400_000, last_push_error: '' },
      expect: { text: 'Caja 2 · Centro · la tablet no se ha reportado', fine: true, edit: undefined },
    },
    {
      name: 'lost',
      link: { linked: false, lost_reason: 'tablet_moved' },
      expect: { text: 'Desconectada · vuelve a conectarla', fine: false, edit: 'code', editLabel: 'Conectar' },
    },
    {
      name: 'never linked',
      link: { linked: false, lost_reason: null },
      expect: { text: 'Sin conectar', fine: false, edit: 'code', editLabel: 'Conectar' },
    },
    {
      name: 'no status at all',
      link: null,
      expect: { text: 'Sin conectar', fine: false, edit: 'code', editLabel: 'Conectar' },
    },
  ];
  for (const c of cases) {
    const tablet = row(shellStatusRows({ program: sicar, method, printer, link: c.link, nowMs: now }), 'Tablet');
    assert.deepEqual(
      { text: tablet.text, fine: tablet.fine, edit: tablet.edit, ...(tablet.editLabel && { editLabel: tablet.editLabel }) },
      c.expect,
      c.name,
    );
  }
});

test('the program and printer rows, each part empty when missing', () => {
  const full = shellStatusRows({ program: sicar, method, printer, link: null });
  assert.deepEqual(
    full.map((r) => r.label),
    ['Tablet', 'Programa', 'Impresora'],
  );
  assert.deepEqual(row(full, 'Programa'), { label: 'Programa', text: 'SICAR · Leer la ventana de SICAR', fine: true, edit: 'pos' });
  assert.deepEqual(row(full, 'Impresora'), { label: 'Impresora', text: 'TM-T20', fine: true, edit: 'printer' });

  const bare = shellStatusRows({ program: null, method: null, printer: null, link: null });
  assert.equal(row(bare, 'Programa').text, ' · ');
  assert.deepEqual(row(bare, 'Impresora'), {
    label: 'Impresora',
    text: 'Sin impresora · elígela cuando la conectes',
    fine: false,
    edit: 'printer',
  });
});

test('the WiFi row: only with a linked link that carries its direct channels', () => {
  const cases = [
    [{ clients: 1, rtc_clients: 0, port: 47830, ips: ['10.0.0.5'] }, 'Directo · 1 tablet conectada', true],
    [{ clients: 0, rtc_clients: 1, port: 47830, ips: ['10.0.0.5'] }, 'Directo · 1 tablet conectada', true],
    [{ clients: 2, rtc_clients: 1, port: 47830, ips: [] }, 'Directo · 3 tablets conectadas', true],
    [{ clients: 0, port: 47830, ips: ['10.0.0.5', '192.168.1.4'] }, 'Esperando la tablet en 10.0.0.5:47830 · si no, por internet', false],
    [{ clients: 0, rtc_clients: 0, port: 47830, ips: [] }, 'Esperando la tablet en —:47830 · si no, por internet', false],
    [{ clients: 0, port: null, ips: ['10.0.0.5'] }, 'No disponible · por internet', false],
  ];
  for (const [lan, text, fine] of cases) {
    const wifi = row(shellStatusRows({ program: sicar, method, printer, link: { ...linked, lan } }), 'WiFi');
    assert.deepEqual(wifi, { label: 'WiFi', text, fine }, JSON.stringify(lan));
  }
  assert.equal(row(shellStatusRows({ link: { ...linked, lan: null } }), 'WiFi'), undefined);
  assert.equal(row(shellStatusRows({ link: { linked: false, lan: { clients: 1 } } }), 'WiFi'), undefined);
});

test('the demonstration rows follow its failures and its internet', () => {
  const cases = [
    {
      name: 'all well, on line',
      input: { failing: [], online: true },
      rows: [
        ['Tablet', 'Tablet de la Caja 1 · conectada', true, undefined],
        ['Programa', 'SICAR · Leer la ventana de SICAR', true, 'pos'],
        ['Impresora', 'TM-T20', true, 'printer'],
        ['Red local', 'WiFi de la tienda · directo', true, undefined],
        ['Internet', 'Conectado · respaldo y encuestas', true, undefined],
      ],
    },
    {
      name: 'everything failing, off line',
      input: { failing: ['printer', 'program', 'tablet'], online: false },
      rows: [
        ['Tablet', 'No responde · los tickets esperan', false, undefined],
        ['Programa', 'No vemos SICAR · usando el ticket', false, 'pos'],
        ['Impresora', 'TM-T20 · no responde', false, 'printer'],
        ['Red local', 'WiFi de la tienda · directo', true, undefined],
        ['Internet', 'Sin internet · todo sigue funcionando', false, undefined],
      ],
    },
  ];
  for (const c of cases) {
    const rows = demoStatusRows({ program: sicar, method, printer, ...c.input });
    assert.deepEqual(
      rows.map((r) => [r.label, r.text, r.fine, r.edit]),
      c.rows,
      c.name,
    );
  }
  const unnamed = demoStatusRows({ program: null, method: null, printer, failing: ['program'], online: true });
  assert.equal(row(unnamed, 'Programa').text, 'No vemos el programa · usando el ticket');
});

test('the subtitle and the unlink question', () => {
  assert.equal(statusSubtitle({ ...linked }, true), 'Lupita · Centro · Caja 2');
  assert.equal(statusSubtitle({ linked: false, org: 'Lupita' }, true), 'Sin tablet conectada');
  assert.equal(statusSubtitle(null, true), 'Sin tablet conectada');
  assert.equal(statusSubtitle(null, false), 'Demo · Tienda principal · Caja 1');
  assert.equal(
    unlinkQuestion(linked),
    '¿Desvincular la tablet de Caja 2? Dejará de mostrar las compras hasta que la vuelvas a conectar con un código.',
  );
  assert.equal(
    unlinkQuestion({ linked: true, register: '' }),
    '¿Desvincular la tablet de la caja? Dejará de mostrar las compras hasta que la vuelvas a conectar con un código.',
  );
});

test('the firewall notice speaks without a recent direct contact or on a public network', () => {
  const cases = [
    [{ clients: 0, last_direct_ago_s: 180, network: null }, { noDirect: false, publicNetwork: false }],
    [{ clients: 0, last_direct_ago_s: 181, network: null }, { noDirect: true, publicNetwork: false }],
    [{ clients: 0, last_direct_ago_s: null }, { noDirect: true, publicNetwork: false }],
    [{ clients: 0 }, { noDirect: true, publicNetwork: false }],
    [{ clients: 0, rtc_clients: 1, last_direct_ago_s: null }, { noDirect: false, publicNetwork: false }],
    [{ clients: 1, last_direct_ago_s: 9000 }, { noDirect: false, publicNetwork: false }],
    [{ clients: 1, last_direct_ago_s: 0, network: 'Private, Public' }, { noDirect: false, publicNetwork: true }],
    [{ clients: 1, last_direct_ago_s: 0, network: 'Private' }, { noDirect: false, publicNetwork: false }],
    [{ clients: 1, last_direct_ago_s: 0, network: 'public' }, { noDirect: false, publicNetwork: false }],
    [{ clients: 0, last_direct_ago_s: null, network: 'Public' }, { noDirect: true, publicNetwork: true }],
  ];
  for (const [lan, expected] of cases) assert.deepEqual(firewallConcerns(lan), expected, JSON.stringify(lan));
});

test('a demonstration ticket: folio, hours and minutes on the 24-hour clock, total of whole pesos', () => {
  const line = demoTicketLine({
    folio: 10483,
    // 14:05:09 on the clock of the machine that runs the test.
    at: new Date(2026, 2, 2, 14, 5, 9),
    items: [
      { name: 'Coca-Cola 600 ml', price: 18, qty: 2 },
      { name: 'Sabritas', price: 1250, qty: 1 },
    ],
  });
  assert.equal(line.right, new Intl.NumberFormat('es-MX', { style: 'currency', currency: 'MXN' }).format(1286));
  assert.equal(line.left, 'Folio 10483 · 14:05');
});
