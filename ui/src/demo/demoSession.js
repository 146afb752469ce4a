// The demonstration's state and the events the presenter plays: the setup flow of the real window
// beside a made-up shop (tickets, failures, logs, the internet switch). Nothing here reaches the
// program or the network; every answer is made up and every wait is a page timer.
import { flowReducer, initialFlow } from '../lib/flow.js';
import { formatMoney } from '../lib/formats.js';
import { demoIncidents, demoTabletAddress, newIncidentFolio, pickDemoSale, ticketTotal } from './scenario.js';

export const logLimit = 200;
export const incidentLogLines = 12;
export const recentTickets = 6;
export const firstFolioCounter = 10482;
export const itemStepMs = 900;

export const tabletMovedNotice =
  'La tablet se cambió de caja, así que se desconectó. Si sigue en esta caja, vuelve a conectarla.';

function initialState(start) {
  return {
    flow: { ...initialFlow({ shell: false }), ...start },
    notice: null,
    online: true,
    failing: [],
    incidents: [],
    localLog: [],
    tickets: [],
    shownTicket: null,
    marking: false,
    queued: 0,
    folioCounter: firstFolioCounter,
  };
}

function withLog(state, at, level, text) {
  const localLog = [...state.localLog, { at, level, text }];
  return { ...state, localLog: localLog.length > logLimit ? localLog.slice(-logLimit) : localLog };
}

const orDash = (text) => text || '—';

function programText({ program, method }) {
  return `${orDash(program?.label)} · ${orDash(method?.title)}`;
}

function printerText({ printer }) {
  return `${orDash(printer?.label)} (${orDash(printer?.port)})`;
}

// The register's start-up lines, written the first time the setup reaches the status screen.
function withStartLog(state, at) {
  let next = withLog(state, at, 'INFO', 'Connector 0.1.0 iniciado');
  next = withLog(next, at, 'INFO', `Programa: ${programText(state.flow)}`);
  next = withLog(next, at, 'INFO', `Impresora: ${printerText(state.flow)}`);
  return withLog(next, at, 'INFO', `Tablet Caja 1 conectada por WiFi (${demoTabletAddress})`);
}

function incidentContext(state) {
  return [
    ['Empresa', 'Demo · Tienda principal · Caja 1'],
    ['Programa', programText(state.flow)],
    ['Impresora', printerText(state.flow)],
    ['Tablet', `Tablet Caja 1 · ${demoTabletAddress}`],
    ['Connector', '0.1.0 · Windows 11 23H2'],
    ['Internet', state.online ? 'sí' : 'no'],
  ];
}

// One failure as the register lives it: its log lines, the kind marked failing, and the incident
// filed or, while the same one is still open, repeated.
function withIncident(state, kind, at, random) {
  const entry = demoIncidents[kind];
  let next = state;
  for (const line of entry.lines) next = withLog(next, at, 'WARN', line);
  next = withLog(next, at, 'ERROR', `${entry.code}: ${entry.reason}`);
  const failing = next.failing.includes(kind) ? next.failing : [...next.failing, kind];
  const log = next.localLog.slice(-incidentLogLines);
  const open = next.incidents.findIndex((incident) => incident.code === entry.code && !incident.resolvedAt);
  const incidents =
    open >= 0
      ? next.incidents.map((incident, index) =>
          index === open ? { ...incident, count: incident.count + 1, last: at, log } : incident,
        )
      : [
          {
            folio: newIncidentFolio(random),
            kind,
            code: entry.code,
            title: entry.title,
            human: entry.human,
            reason: entry.reason,
            context: incidentContext(next),
            log,
            first: at,
            last: at,
            count: 1,
            resolvedAt: null,
            sent: next.online,
          },
          ...next.incidents,
        ];
  return { ...next, failing, incidents };
}

// A ticket reaches the tablet with the next folio; test tickets are shown but never listed.
function withTicket(state, items, test, at) {
  const folio = state.folioCounter + 1;
  const ticket = { folio, at, test, items };
  return {
    ...state,
    folioCounter: folio,
    tickets: test ? state.tickets : [ticket, ...state.tickets].slice(0, recentTickets),
    shownTicket: ticket,
  };
}

// `start` sets members of the flow to begin with (the page always begins at the code step).
// The clock, the random source and the timers are the page's unless given.
export function createDemoSession({
  start,
  now = () => new Date(),
  random = () => Math.random(),
  setTimer = (run, ms) => setTimeout(run, ms),
  clearTimer = (id) => clearTimeout(id),
} = {}) {
  let state = initialState(start);
  if (state.flow.step === 'ready') state = withStartLog(state, now());
  const listeners = new Set();
  // The scheduled steps of the sales in progress.
  const pending = new Set();

  function commit(next) {
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener();
  }

  function later(ms, run) {
    const id = setTimer(() => {
      pending.delete(id);
      run();
    }, ms);
    pending.add(id);
  }

  function cancelPending() {
    for (const id of pending) clearTimer(id);
    pending.clear();
  }

  const session = {
    getState: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose: cancelPending,

    // The events of the shared screens (pairing, the steps' confirmations, "Cambiar").
    flow(event) {
      const before = state.flow;
      const flow = flowReducer(before, event);
      if (flow === before) return;
      let next = { ...state, flow };
      if (event.type === 'linked') next.notice = null;
      if (event.type === 'testDone') next.shownTicket = null;
      if (flow.step === 'ready' && before.step !== 'ready' && next.localLog.length === 0) {
        next = withStartLog(next, now());
      }
      commit(next);
    },

    // The tablet entered its code: on to the program step without typing one here.
    codeEntered() {
      if (state.flow.step !== 'code') return;
      commit({ ...state, notice: null, flow: { ...state.flow, step: 'pos' } });
    },

    simulateSale() {
      if (state.flow.step !== 'ready' || state.marking) return;
      const at = now();
      const items = pickDemoSale(random);
      const facts = `${items.length} productos, ${formatMoney(ticketTotal({ items }))}`;
      if (state.failing.includes('tablet')) {
        // The sale is read but cannot reach the tablet: its folio is used up all the same.
        let next = withLog(state, at, 'INFO', `Ticket ${state.folioCounter + 1} leído (${facts})`);
        next = withIncident(next, 'tablet', at, random);
        commit({ ...next, folioCounter: next.folioCounter + 1 });
        return;
      }
      if (state.failing.includes('printer')) {
        commit(withIncident(state, 'printer', at, random));
        return;
      }
      const blind = state.failing.includes('program');
      let next = withLog(
        state,
        at,
        'INFO',
        `Venta en curso: ${blind ? 'esperando el ticket (sin ventana)' : 'leyendo la ventana'}`,
      );
      const n = items.length;
      let folio = null;
      later(itemStepMs * n + 1900, () => {
        commit(withLog(state, now(), 'INFO', `Ticket ${folio} leído (${facts}) → enviado a la tablet en 18 ms`));
      });
      if (state.flow.method?.realtime !== true || blind) {
        // As when the ticket prints: the whole sale at once.
        next = withTicket(next, items, false, at);
        folio = next.shownTicket.folio;
        commit(next);
        return;
      }
      commit({ ...next, marking: true, shownTicket: { folio: null, at, test: false, items: [] } });
      for (let k = 1; k <= n; k += 1) {
        later(itemStepMs * k, () => {
          commit({ ...state, shownTicket: { folio: null, at, test: false, items: items.slice(0, k) } });
        });
      }
      later(itemStepMs * n + 1800, () => {
        const done = withTicket({ ...state, marking: false }, items, false, now());
        folio = done.shownTicket.folio;
        commit(done);
      });
    },

    simulateIncident(kind) {
      if (!demoIncidents[kind]) return;
      commit(withIncident(state, kind, now(), random));
    },

    recoverAll() {
      if (state.failing.length === 0) return;
      const at = now();
      let next = state;
      for (const kind of state.failing) next = withLog(next, at, 'INFO', `${demoIncidents[kind].code}: se recuperó`);
      commit({
        ...next,
        failing: [],
        incidents: next.incidents.map((incident) => (incident.resolvedAt ? incident : { ...incident, resolvedAt: at })),
      });
    },

    // Back on line, everything filed at the register goes out and the tablet's ratings with it.
    switchOnline() {
      if (state.online) {
        commit({ ...state, online: false });
        return;
      }
      commit({
        ...state,
        online: true,
        queued: 0,
        incidents: state.incidents.map((incident) => (incident.sent ? incident : { ...incident, sent: true })),
      });
    },

    disconnectTablet(notice = null) {
      cancelPending();
      commit({
        ...state,
        flow: flowReducer(state.flow, { type: 'disconnect' }),
        marking: false,
        notice: notice ?? null,
        shownTicket: null,
      });
    },

    showTicket(items, test = false) {
      commit(withTicket(state, items, test, now()));
    },

    // The test print came out: the tablet shows it as the customer would see a sale.
    testPrinted() {
      session.showTicket([{ name: 'Ticket de prueba', price: 0, qty: 1 }], true);
    },

    // The tablet's callbacks: a face tapped, and the thank-you over.
    rated() {
      if (!state.online) commit({ ...state, queued: state.queued + 1 });
    },
    tabletDone() {
      if (state.shownTicket) commit({ ...state, shownTicket: null });
    },
  };
  return session;
}
