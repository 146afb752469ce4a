import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  configToSave,
  flowReducer,
  initialFlow,
  lostLinkNotice,
  lostReasonText,
  openingState,
  wizardSteps,
} from '../../src/lib/flow.js';

const sicar = { value: 'sicar', label: 'SICAR' };
const ocr = { key: 'ocr', title: 'Leer la pantalla', how: 'x', realtime: true, quality: 'Casi exacto', available: true };
const epson = { value: 'TM-T20', label: 'TM-T20', port: 'usb', status: 'ready', note: 'n' };
const linked = { linked: true, register: 'Caja 1' };

test('the wizard steps', () => {
  assert.deepEqual(
    wizardSteps.map((s) => [s.key, s.label]),
    [
      ['code', 'Tablet'],
      ['pos', 'Programa'],
      ['printer', 'Impresora'],
      ['test', 'Prueba'],
    ],
  );
});

test('the opening screen from the stored configuration and the link', () => {
  const cases = [
    { name: 'first start', config: null, link: null, step: 'code' },
    { name: 'not linked', config: null, link: { linked: false }, step: 'code' },
    { name: 'linked, never set up', config: null, link: linked, step: 'pos' },
    { name: 'ready', config: { ready: true, program: sicar }, link: null, step: 'ready' },
    { name: 'ready and linked', config: { ready: true, program: sicar }, link: linked, step: 'ready' },
    { name: 'ready without program, linked', config: { ready: true, program: null }, link: linked, step: 'pos' },
    { name: 'ready without program', config: { ready: true }, link: { linked: false }, step: 'code' },
    { name: 'ready as text', config: { ready: 'true', program: sicar }, link: null, step: 'code' },
    { name: 'not ready', config: { ready: false, program: sicar }, link: linked, step: 'pos' },
    { name: 'linked as text', config: null, link: { linked: 'yes' }, step: 'code' },
    { name: 'config not an object', config: 'ready', link: null, step: 'code' },
    { name: 'config a list', config: [1], link: linked, step: 'pos' },
  ];
  for (const c of cases) {
    const state = openingState(initialFlow({ shell: true }), c.config, c.link);
    assert.equal(state.step, c.step, c.name);
    assert.equal(state.loaded, true, c.name);
    assert.equal(state.wasReady, c.step === 'ready', c.name);
  }
});

test('the opening keeps the stored choices that are present and holds the live settings', () => {
  const live = { interval_ms: 500, clear_ms: 4000 };
  const layout = { name: 'aprendido' };
  const state = openingState(
    initialFlow({ shell: true }),
    { ready: true, program: null, method: ocr, printer: epson, layout, live },
    linked,
  );
  assert.equal(state.step, 'pos');
  assert.deepEqual([state.program, state.method, state.printer, state.layout, state.live], [null, ocr, epson, layout, live]);
  assert.equal(state.link, linked);

  const none = openingState(initialFlow({ shell: true }), { ready: true, program: sicar }, null);
  assert.equal(none.live, undefined);
  assert.equal('live' in configToSave(none), false);
  const nullLive = openingState(initialFlow({ shell: true }), { ready: true, program: sicar, live: null }, null);
  assert.equal(configToSave(nullLive).live, null);
});

test('a newer link already on screen survives a start-up answer that lost the race', () => {
  const polled = flowReducer(initialFlow({ shell: true }), { type: 'link', link: linked });
  const state = flowReducer(polled, { type: 'loaded', config: null, link: undefined });
  assert.equal(state.link, linked);
  assert.equal(state.step, 'pos');
});

// Each row: starting step, whether the flow was ever ready, whether inside the shell, event, the
// step that follows.
test('walking the steps', () => {
  const cases = [
    ['code', false, true, { type: 'linked', link: linked }, 'pos'],
    ['code', true, true, { type: 'linked', link: linked }, 'ready'],
    ['code', true, false, { type: 'linked', link: linked }, 'pos'],
    ['code', false, true, { type: 'skipCode' }, 'pos'],
    ['code', true, true, { type: 'skipCode' }, 'ready'],
    ['pos', false, true, { type: 'programDone', program: sicar, method: ocr }, 'printer'],
    ['pos', true, true, { type: 'programDone', program: sicar, method: ocr }, 'printer'],
    ['printer', false, true, { type: 'printerDone', printer: epson }, 'test'],
    ['printer', false, true, { type: 'printerSkip' }, 'ready'],
    ['printer', false, true, { type: 'back' }, 'pos'],
    ['test', false, true, { type: 'back' }, 'printer'],
    ['test', false, true, { type: 'testDone' }, 'ready'],
    ['ready', true, true, { type: 'change', step: 'code' }, 'code'],
    ['ready', true, true, { type: 'change', step: 'pos' }, 'pos'],
    ['ready', true, true, { type: 'change', step: 'printer' }, 'printer'],
    ['ready', true, true, { type: 'disconnect' }, 'code'],
    // No other way between steps.
    ['ready', true, true, { type: 'change', step: 'test' }, 'ready'],
    ['ready', true, true, { type: 'change', step: 'ready' }, 'ready'],
    ['pos', false, true, { type: 'change', step: 'code' }, 'pos'],
    ['code', false, true, { type: 'back' }, 'code'],
    ['pos', false, true, { type: 'back' }, 'pos'],
    ['ready', true, true, { type: 'back' }, 'ready'],
    ['pos', false, true, { type: 'testDone' }, 'pos'],
    ['code', false, true, { type: 'printerDone', printer: epson }, 'code'],
    ['ready', true, true, { type: 'link', link: { linked: false, lost_reason: 'unknown' } }, 'ready'],
  ];
  for (const [step, wasReady, shell, event, next] of cases) {
    const state = { ...initialFlow({ shell }), loaded: true, step, wasReady };
    assert.equal(flowReducer(state, event).step, next, `${step} ${JSON.stringify(event)} ${shell} ${wasReady}`);
  }
});

test('the choices each step hands over', () => {
  let state = { ...initialFlow({ shell: true }), loaded: true };
  state = flowReducer(state, { type: 'linked', link: linked });
  assert.equal(state.link, linked);
  state = flowReducer(state, { type: 'programDone', program: sicar, method: ocr });
  state = flowReducer(state, { type: 'printerDone', printer: epson });
  state = flowReducer(state, { type: 'testDone' });
  assert.equal(state.step, 'ready');
  assert.equal(state.wasReady, true);
  assert.deepEqual(configToSave(state), { ready: true, program: sicar, method: ocr, printer: epson, layout: null });

  state = flowReducer(state, { type: 'change', step: 'printer' });
  state = flowReducer(state, { type: 'printerSkip' });
  assert.deepEqual(configToSave(state).printer, null);
  state = flowReducer(state, { type: 'layout', layout: { name: 'x' } });
  assert.deepEqual(configToSave(state).layout, { name: 'x' });
});

test('lost-link notices, any unknown reason reading as the unknown one', () => {
  const unknown = 'La tablet ya no reconoce a esta computadora. Conéctala otra vez con un código nuevo.';
  const cases = [
    ['connector_unlinked', 'Desconectaste esta computadora de la tablet.'],
    ['replaced', 'La tablet se conectó con otra computadora (o esta computadora con otra tablet).'],
    [
      'tablet_moved',
      'La tablet cambió de caja, así que se desconectó. Si sigue en esta caja, vuelve a conectarla con un código nuevo.',
    ],
    [
      'tablet_revoked',
      'La tablet se desvinculó de Mercavo (o se volvió a vincular). Conéctala otra vez con un código nuevo.',
    ],
    ['tablet_unlinked', 'Se desconectó desde la tablet. Para volver a conectarla, genera un código en la tablet.'],
    ['unknown', unknown],
    ['tablet_exploded', unknown],
    ['constructor', unknown],
    ['__proto__', unknown],
    ['toString', unknown],
    ['TABLET_MOVED', unknown],
  ];
  for (const [reason, text] of cases) assert.equal(lostReasonText(reason), text, reason);
  assert.equal(lostLinkNotice(null), null);
  assert.equal(lostLinkNotice({ linked: true, lost_reason: null }), null);
  assert.equal(lostLinkNotice({ linked: false, lost_reason: '' }), null);
  assert.equal(lostLinkNotice({ linked: false, lost_reason: 'replaced' }), cases[1][1]);
});

test('a polled link status equal to the one shown leaves the flow as it is; any change replaces it', () => {
  const ready = flowReducer(initialFlow({ shell: true }), { type: 'link', link: linked });
  assert.equal(flowReducer(ready, { type: 'link', link: { ...linked } }), ready);
  const changes = [
    { ...linked, test_running: true },
    { ...linked, last_push_at: '12:00:05' },
    { ...linked, sent: { status: 'selling', items: [], total_cents: 100, ticket_ref: null } },
    { linked: false, lost_reason: 'unknown' },
    null,
  ];
  for (const link of changes) {
    const next = flowReducer(ready, { type: 'link', link });
    assert.notEqual(next, ready, JSON.stringify(link));
    assert.deepEqual(next.link, link);
  }
});
