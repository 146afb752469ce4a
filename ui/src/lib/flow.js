// The setup flow as data: which screen the window opens on, how the steps lead to each other and
// what is written to config.json. The screens only send events; the rules live here.

import { sameAnswer } from './records.js';

export const wizardSteps = Object.freeze([
  Object.freeze({ key: 'code', label: 'Tablet' }),
  Object.freeze({ key: 'pos', label: 'Programa' }),
  Object.freeze({ key: 'printer', label: 'Impresora' }),
  Object.freeze({ key: 'test', label: 'Prueba' }),
]);

const lostReasonTexts = new Map([
  [
    'tablet_moved',
    'La tablet cambió de caja, así que se desconectó. Si sigue en esta caja, vuelve a conectarla con un código nuevo.',
  ],
  [
    'tablet_revoked',
    'La tablet se desvinculó de Mercavo (o se volvió a vincular). Conéctala otra vez con un código nuevo.',
  ],
  ['tablet_unlinked', 'Se desconectó desde la tablet. Para volver a conectarla, genera un código en la tablet.'],
  ['connector_unlinked', 'Desconectaste esta computadora de la tablet.'],
  ['replaced', 'La tablet se conectó con otra computadora (o esta computadora con otra tablet).'],
  ['unknown', 'La tablet ya no reconoce a esta computadora. Conéctala otra vez con un código nuevo.'],
]);

// Any reason the table does not know, whatever its text, reads as the unknown one.
export function lostReasonText(reason) {
  return lostReasonTexts.get(reason) ?? lostReasonTexts.get('unknown');
}

// The notice above the code entry inside the shell: only a link that was lost has one.
export function lostLinkNotice(link) {
  const reason = link?.lost_reason;
  return reason ? lostReasonText(reason) : null;
}

function present(value) {
  return value !== undefined && value !== null;
}

export function initialFlow({ shell }) {
  return {
    shell,
    step: 'code',
    program: null,
    method: null,
    printer: null,
    layout: null,
    link: null,
    loaded: !shell,
    wasReady: false,
    live: undefined,
  };
}

// Start-up inside the shell: the stored choices and the link decide the first screen.
// A link left undefined means a newer answer of the polls is already in the state and is kept.
export function openingState(state, config, link) {
  const stored = config && typeof config === 'object' && !Array.isArray(config) ? config : null;
  const next = { ...state, loaded: true, link: link === undefined ? state.link : link };
  for (const member of ['program', 'method', 'printer', 'layout']) {
    if (stored && present(stored[member])) next[member] = stored[member];
  }
  if (stored && 'live' in stored) next.live = stored.live;
  if (stored?.ready === true && present(stored.program)) {
    next.step = 'ready';
    next.wasReady = true;
  } else if (next.link?.linked === true) {
    next.step = 'pos';
  } else {
    next.step = 'code';
  }
  return next;
}

function goTo(state, step) {
  return { ...state, step, wasReady: state.wasReady || step === 'ready' };
}

const editableFromReady = new Set(['code', 'pos', 'printer']);

export function flowReducer(state, event) {
  switch (event.type) {
    case 'loaded':
      return openingState(state, event.config, event.link);
    case 'link':
      // An unchanged status leaves the flow as it is, so the screen is not drawn again.
      if (sameAnswer(state.link, event.link)) return state;
      return { ...state, link: event.link };
    case 'layout':
      return { ...state, layout: event.layout };
    case 'linked':
      if (state.step !== 'code') return state;
      return goTo({ ...state, link: event.link }, state.shell && state.wasReady ? 'ready' : 'pos');
    case 'skipCode':
      if (state.step !== 'code') return state;
      return goTo(state, state.wasReady ? 'ready' : 'pos');
    case 'programDone':
      if (state.step !== 'pos') return state;
      return goTo({ ...state, program: event.program, method: event.method }, 'printer');
    case 'printerDone':
      if (state.step !== 'printer') return state;
      return goTo({ ...state, printer: event.printer }, 'test');
    case 'printerSkip':
      if (state.step !== 'printer') return state;
      return goTo({ ...state, printer: null }, 'ready');
    case 'back':
      if (state.step === 'printer') return goTo(state, 'pos');
      if (state.step === 'test') return goTo(state, 'printer');
      return state;
    case 'testDone':
      if (state.step !== 'test') return state;
      return goTo(state, 'ready');
    case 'change':
      if (state.step !== 'ready' || !editableFromReady.has(event.step)) return state;
      return goTo(state, event.step);
    case 'disconnect':
      return goTo(state, 'code');
    default:
      return state;
  }
}

// The whole configuration, written each time the flow stands on the status screen.
export function configToSave(state) {
  const config = {
    ready: true,
    program: state.program ?? null,
    method: state.method ?? null,
    printer: state.printer ?? null,
    layout: state.layout ?? null,
  };
  if (state.live !== undefined) config.live = state.live;
  return config;
}
