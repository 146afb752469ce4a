// The live reading as the panel shows it: what the program read from the point-of-sale window
// and what the tablet was last sent, and the copy of both for the support chat.

import { formatCents } from './formats.js';
import { isRecord, sameAnswer } from './records.js';

// Only an object is a snapshot; anything else leaves the previous one in place.
export function isSnapshot(value) {
  return isRecord(value);
}

function items(cart) {
  return Array.isArray(cart?.items) ? cart.items : [];
}

// The cart's own total, or the sum of its amounts when the screen showed none.
export function cartTotal(cart) {
  if (!isRecord(cart)) return 0;
  if (typeof cart.total_cents === 'number') return cart.total_cents;
  return items(cart).reduce((sum, item) => sum + (typeof item?.amount_cents === 'number' ? item.amount_cents : 0), 0);
}

// Whether two answers are the same reading: an unchanged answer leaves the panel as it is.
export function sameSnapshot(a, b) {
  return isRecord(a) && isRecord(b) && sameAnswer(a, b);
}

// Whether the reading box draws the same for both snapshots: everything but the time and
// duration of the read, which change with every read of an unchanged window.
export function sameReadingBox(a, b) {
  if (a === b) return true;
  if (!isRecord(a) || !isRecord(b)) return false;
  const box = (s) => JSON.stringify([s.program, s.paused, s.error, s.window, s.cart, s.shown, s.partial]);
  return box(a) === box(b);
}

export function readingHeading(snapshot) {
  if (!snapshot?.at) return 'Esperando la primera lectura…';
  return `${snapshot.at} · ${snapshot.method || '—'} · ${snapshot.read_ms} ms`;
}

// What the reading box shows first, tested in the order the shop assistant needs it: no program,
// a pause, an error, no sale, or the sale as read.
export function readingState(snapshot) {
  if (!snapshot || !snapshot.program) return 'noProgram';
  if (snapshot.paused) return 'paused';
  if (snapshot.error) return 'error';
  const cart = isRecord(snapshot.cart) ? snapshot.cart : null;
  if (!cart || (items(cart).length === 0 && cartTotal(cart) === 0)) return 'empty';
  return 'sale';
}

export function errorAdvice(program) {
  return program === 'sicar'
    ? 'Deja SICAR abierto y visible con una venta a medias.'
    : 'Deja el programa abierto y visible con una venta a medias.';
}

export function emptySaleText(snapshot) {
  const window = snapshot?.window ? ` (${snapshot.window})` : '';
  return `Sin venta en pantalla${window}. Marca un producto en tu punto de venta y debe aparecer aquí.`;
}

// Shown only when the program's table scrolled and fewer rows were on screen than the sale has.
export function shownLine(shown) {
  if (!Array.isArray(shown) || shown.length < 3 || !(shown[2] > shown[1])) return null;
  return `Mostrando ${shown[1]} de ${shown[2]} renglones (la tabla del programa se desplazó; la venta completa se arma con cada lectura).`;
}

export function tabletStateText(sent) {
  if (!isRecord(sent)) return '—';
  if (sent.status === 'selling') return 'Vendiendo';
  if (sent.status === 'paid') return sent.ticket_ref ? `Pagado · ${sent.ticket_ref}` : 'Pagado';
  return 'En espera';
}

// What follows the tablet's state on the "En la tablet" line.
export function tabletDetails(link) {
  const sent = isRecord(link?.sent) ? link.sent : null;
  let text = '';
  if (sent && sent.status !== 'idle') text += ` · ${items(sent).length} productos · ${formatCents(sent.total_cents)}`;
  if (link?.last_push_at) text += ` · último envío ${link.last_push_at}`;
  if (link?.last_push_error) text += ` · error: ${link.last_push_error}`;
  return text;
}

export function lastTicketLine(job) {
  if (!isRecord(job)) return null;
  let text = `Último ticket de la cola (${job.at}): trabajo ${job.job_id} · ${job.datatype} · ${job.bytes} bytes`;
  if (job.source) text += ` · leído con ${job.source}`;
  const errors = Array.isArray(job.errors) ? job.errors : [];
  if (errors.length > 0) text += ` · ${errors.join(' | ')}`;
  return text;
}

export function canSendTestSale(link) {
  return link?.linked === true && link.test_running !== true;
}

// The reading for the support chat: the snapshot and the link as received, and the spool report
// and ticket probe the page holds, each left out when there is none.
export function readingReport({ snapshot, link, report, now }) {
  const copy = {
    app: 'Mercavo Connector',
    fecha: now.toISOString(),
    lectura: snapshot ?? null,
    tablet: link ?? null,
  };
  if (report?.spool != null) copy.cola = report.spool;
  if (report?.ticket != null) copy.ticket = report.ticket;
  return JSON.stringify(copy, null, 2);
}
