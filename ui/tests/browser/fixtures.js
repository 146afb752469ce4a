// Answers of the program as the page receives them, shared by the browser tests.
import { startTime } from '../support/browser.js';
import { answer } from '../support/fakeShell.js';

export const sicar = { value: 'sicar', label: 'SICAR' };
export const windowMethod = {
  key: 'window',
  title: 'Leer la ventana de SICAR',
  how: 'Lee la lista de productos y el total directo de la ventana de venta.',
  realtime: true,
  quality: 'Exacto',
  available: true,
};
export const epsonOption = {
  value: 'EPSON TM-T20III',
  label: 'EPSON TM-T20III',
  port: 'usb://EPSON/TM-T20III',
  status: 'ready',
  note: 'Parece impresora de tickets · predeterminada',
};

export const linked = {
  linked: true,
  org: 'Abarrotes Lupita',
  store: 'Sucursal Centro',
  register: 'Caja 2',
  device: 'Tablet Opinara',
  lost_reason: null,
  last_push_error: null,
  // Unix milliseconds: the backend heard from the tablet ten seconds before the page's clock.
  tablet_last_seen_ms: startTime.getTime() - 10_000,
  lan: null,
};
export const notLinked = { linked: false, lost_reason: null };

export const readyConfig = {
  ready: true,
  program: sicar,
  method: windowMethod,
  printer: epsonOption,
  layout: null,
  live: { interval_ms: 500, clear_ms: 4000, paid_hold_ms: 8000 },
};

export const printerEntries = [
  {
    name: 'POS-80',
    port: 'usb://POS/80',
    is_default: false,
    offline: true,
    is_virtual: false,
    ticket_like: true,
  },
  {
    name: 'EPSON TM-T20III',
    port: 'usb://EPSON/TM-T20III',
    is_default: true,
    offline: false,
    is_virtual: false,
    ticket_like: true,
  },
];

export function incident(over = {}) {
  return {
    folio: 'R-7KQ2',
    code: 'PRINTER_TEST_FAILED',
    title: 'No se pudo imprimir la prueba',
    human: 'Revisa que la impresora esté prendida.',
    reason: 'cola detenida',
    context: {},
    log: [{ at: '11:59:59', level: 'ERROR', text: 'falló' }],
    count: 1,
    first_at: '2026-03-02T11:59:59-06:00',
    last_at: '2026-03-02T11:59:59-06:00',
    resolved_at: null,
    sent: true,
    ...over,
  };
}

// A program with nothing stored and no tablet, unless the test says otherwise.
export function shellScript(over = {}) {
  return {
    load_config: [answer(null)],
    link_status: [answer(notLinked)],
    support_incidents: [answer([])],
    save_config: [answer(null)],
    ...over,
  };
}
