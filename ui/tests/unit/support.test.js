import assert from 'node:assert/strict';
import { test } from 'node:test';
import { incidentKind, toIncidentView } from '../../src/lib/incidents.js';
import { createLatestGate } from '../../src/lib/latest.js';
import { setSupportReport } from '../../src/lib/supportReport.js';
import * as report from '../../src/lib/supportReport.js';

test('incident kinds by the code prefix', () => {
  const cases = [
    ['TABLET_PUSH_FAILED', 'tablet'],
    ['TABLET_UNREACHABLE', 'tablet'],
    ['PRINTER_TEST_FAILED', 'printer'],
    ['PRINTER', 'printer'],
    ['DIAGNOSE_CRASHED', 'program'],
    ['PROGRAM_WINDOW_NOT_FOUND', 'program'],
    ['THREAD_PANIC', 'program'],
    ['X_PRINTER', 'program'],
    ['printer_lower', 'program'],
    [undefined, 'program'],
  ];
  for (const [code, kind] of cases) assert.equal(incidentKind(code), kind, String(code));
});

test('an incident as the screens show it', () => {
  const now = new Date('2026-03-02T18:00:00Z');
  const view = toIncidentView(
    {
      folio: 'R-AB2C',
      code: 'PRINTER_TEST_FAILED',
      title: 'No se pudo imprimir',
      human: 'Revisa la impresora.',
      reason: 'cola detenida',
      context: { Impresora: 'TM-T20' },
      log: [
        { at: '11:59:58', level: 'INFO', text: 'Imprimiendo' },
        { at: '11:59:59', level: 'ERROR', text: 'falló' },
      ],
      count: 3,
      first_at: '2026-03-02T11:00:00-06:00',
      last_at: '2026-03-02T11:59:59-06:00',
      resolved_at: null,
      sent: true,
    },
    now,
  );
  assert.equal(view.kind, 'printer');
  assert.deepEqual(view.log, [
    { at: now, level: 'INFO', text: '11:59:58 Imprimiendo' },
    { at: now, level: 'ERROR', text: '11:59:59 falló' },
  ]);
  assert.equal(view.first.toISOString(), '2026-03-02T17:00:00.000Z');
  assert.equal(view.last.toISOString(), '2026-03-02T17:59:59.000Z');
  assert.equal(view.resolvedAt, null);
  assert.deepEqual(
    [view.folio, view.code, view.title, view.human, view.reason, view.count, view.sent],
    ['R-AB2C', 'PRINTER_TEST_FAILED', 'No se pudo imprimir', 'Revisa la impresora.', 'cola detenida', 3, true],
  );
  assert.deepEqual(view.context, { Impresora: 'TM-T20' });

  const resolved = toIncidentView({ code: 'X', resolved_at: '2026-03-02T12:00:00-06:00', log: [] }, now);
  assert.equal(resolved.resolvedAt.toISOString(), '2026-03-02T18:00:00.000Z');
  assert.equal(toIncidentView({ code: 'X' }, now).resolvedAt, null);
  assert.deepEqual(toIncidentView({ code: 'X' }, now).log, []);
});

test('only the newest answer is taken, in whatever order the answers come', () => {
  // Each row: the order in which tickets are begun (b) and answers arrive (a#), and which answers
  // are taken.
  const cases = [
    [['b', 'b', 'a1', 'a2'], [1, 2]],
    [['b', 'b', 'a2', 'a1'], [2]],
    [['b', 'b', 'b', 'a3', 'a1', 'a2'], [3]],
    [['b', 'a1', 'b', 'a2'], [1, 2]],
    [['b', 'b', 's', 'a1', 'a2'], []],
    [['b', 's', 'b', 'a1', 'a2'], [2]],
    [['b', 'a1', 'a1'], [1]],
  ];
  for (const [script, expected] of cases) {
    const gate = createLatestGate();
    const tickets = [];
    const taken = [];
    for (const move of script) {
      if (move === 'b') tickets.push(gate.begin());
      else if (move === 's') gate.supersede();
      else {
        const n = Number(move.slice(1));
        if (gate.take(tickets[n - 1])) taken.push(n);
      }
    }
    assert.deepEqual(taken, expected, script.join(' '));
  }
});

test('the support record: the last answer of each kind, each member where it was first set', () => {
  const before = report.supportReport;
  setSupportReport('program', { found: false });
  setSupportReport('printers', []);
  setSupportReport('program', { found: true });
  assert.deepEqual(Object.keys(report.supportReport), ['program', 'printers']);
  assert.deepEqual(report.supportReport.program, { found: true });
  // A reader that kept the earlier record keeps it whole.
  assert.deepEqual(before, {});
});
