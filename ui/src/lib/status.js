// The status screen as data: its title, its rows and the firewall notice's conditions, computed
// afresh from the flow's inputs at every drawing.

import { timeWithMinutes } from '../demo/clockText.js';
import { ticketTotal } from '../demo/scenario.js';
import { formatMoney } from './formats.js';

// The incidents still open, in the order received; an absent list has none.
export function openIncidents(incidents) {
  return (Array.isArray(incidents) ? incidents : []).filter((incident) => incident?.resolvedAt === null);
}

export function statusTitle(openCount, online) {
  if (openCount === 1) return 'Hay un problema';
  if (openCount > 1) return `Hay ${openCount} problemas`;
  return online ? 'Todo listo y sincronizado' : 'Funcionando sin internet';
}

// The header tile: red with open incidents, else green on line, else amber.
export function statusTone(openCount, online) {
  if (openCount > 0) return 'red';
  return online ? 'green' : 'amber';
}

const presenceLimitMs = 300_000;

// How long ago the backend last heard from the tablet, from the moment it gives (Unix ms) and
// this page's clock; null when it never did. A moment ahead of this clock (the two clocks
// differ) counts as just now.
export function tabletSeenAgoMs(lastSeenMs, nowMs) {
  if (typeof lastSeenMs !== 'number' || !Number.isFinite(lastSeenMs)) return null;
  return Math.max(0, nowMs - lastSeenMs);
}

// Whether the backend heard from the tablet lately; nothing when it never did.
export function tabletPresenceSuffix(lastSeenMs, nowMs) {
  const ago = tabletSeenAgoMs(lastSeenMs, nowMs);
  if (ago === null) return '';
  return ago < presenceLimitMs ? ' · tablet en línea' : ' · la tablet no se ha reportado';
}

// How long from now until the presence suffix of this link changes on its own, as time passes
// with no new status; null when it never will.
export function presenceChangesInMs(link, nowMs) {
  if (!isLinked(link) || link.last_push_error) return null;
  const ago = tabletSeenAgoMs(link.tablet_last_seen_ms, nowMs);
  if (ago === null || ago >= presenceLimitMs) return null;
  return link.tablet_last_seen_ms + presenceLimitMs - nowMs;
}

function count(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

// Tablets on the shop's network now, over the socket and over the data channel.
export function directTablets(lan) {
  return count(lan?.clients) + count(lan?.rtc_clients);
}

export function isLinked(link) {
  return link?.linked === true;
}

export function hasLan(link) {
  return isLinked(link) && link.lan !== null && typeof link.lan === 'object';
}

export function statusSubtitle(link, shell) {
  if (!shell) return 'Demo · Tienda principal · Caja 1';
  return isLinked(link) ? `${link.org} · ${link.store} · ${link.register}` : 'Sin tablet conectada';
}

function programText(program, method) {
  return `${program?.label ?? ''} · ${method?.title ?? ''}`;
}

function printerRow(printer, failing) {
  if (failing) return { label: 'Impresora', text: `${printer?.label ?? ''} · no responde`, fine: false, edit: 'printer' };
  return printer
    ? { label: 'Impresora', text: printer.label, fine: true, edit: 'printer' }
    : { label: 'Impresora', text: 'Sin impresora · elígela cuando la conectes', fine: false, edit: 'printer' };
}

function wifiText(lan) {
  const n = directTablets(lan);
  if (n === 1) return 'Directo · 1 tablet conectada';
  if (n > 1) return `Directo · ${n} tablets conectadas`;
  if (lan.port !== null && lan.port !== undefined) {
    const ip = Array.isArray(lan.ips) && lan.ips.length > 0 ? lan.ips[0] : '—';
    return `Esperando la tablet en ${ip}:${lan.port} · si no, por internet`;
  }
  return 'No disponible · por internet';
}

// One row per piece of the setup inside the shell: label, text, whether it is fine, and the
// wizard step its edit link opens (with the link's own text when it is not "Cambiar").
// `nowMs` is the page's clock at this drawing.
export function shellStatusRows({ program, method, printer, link, nowMs }) {
  const rows = [];
  if (isLinked(link)) {
    const failed = Boolean(link.last_push_error);
    const suffix = failed ? ' · sin conexión con Mercavo' : tabletPresenceSuffix(link.tablet_last_seen_ms, nowMs);
    rows.push({ label: 'Tablet', text: `${link.register} · ${link.store}${suffix}`, fine: !failed });
  } else {
    rows.push({
      label: 'Tablet',
      text: link?.lost_reason ? 'Desconectada · vuelve a conectarla' : 'Sin conectar',
      fine: false,
      edit: 'code',
      editLabel: 'Conectar',
    });
  }
  rows.push({ label: 'Programa', text: programText(program, method), fine: true, edit: 'pos' });
  rows.push(printerRow(printer, false));
  if (hasLan(link)) rows.push({ label: 'WiFi', text: wifiText(link.lan), fine: directTablets(link.lan) > 0 });
  return rows;
}

// The same rows as the demonstration plays them, with its failures and its internet switch.
export function demoStatusRows({ program, method, printer, failing, online }) {
  const failed = new Set(Array.isArray(failing) ? failing : []);
  return [
    failed.has('tablet')
      ? { label: 'Tablet', text: 'No responde · los tickets esperan', fine: false }
      : { label: 'Tablet', text: 'Tablet de la Caja 1 · conectada', fine: true },
    failed.has('program')
      ? { label: 'Programa', text: `No vemos ${program?.label ?? 'el programa'} · usando el ticket`, fine: false, edit: 'pos' }
      : { label: 'Programa', text: programText(program, method), fine: true, edit: 'pos' },
    printerRow(printer, failed.has('printer')),
    { label: 'Red local', text: 'WiFi de la tienda · directo', fine: true },
    online
      ? { label: 'Internet', text: 'Conectado · respaldo y encuestas', fine: true }
      : { label: 'Internet', text: 'Sin internet · todo sigue funcionando', fine: false },
  ];
}

export function incidentNote(incident) {
  return incident.sent
    ? `Ya avisamos a soporte (folio ${incident.folio}).`
    : `Avisaremos a soporte en cuanto vuelva el internet (folio ${incident.folio}).`;
}

export function unlinkQuestion(link) {
  return `¿Desvincular la tablet de ${link?.register || 'la caja'}? Dejará de mostrar las compras hasta que la vuelvas a conectar con un código.`;
}

const directRecentS = 180;

// When the firewall notice speaks: the tablet has not come straight over the shop's network in
// the last three minutes, or the network is one the system treats as public.
export function firewallConcerns(lan) {
  const ago = lan?.last_direct_ago_s;
  const noDirect = directTablets(lan) === 0 && (ago === null || ago === undefined || ago > directRecentS);
  const publicNetwork = typeof lan?.network === 'string' && lan.network.includes('Public');
  return { noDirect, publicNetwork };
}

// A demonstration ticket's line: its folio and time, and its total in pesos.
export function demoTicketLine(ticket) {
  return { left: `Folio ${ticket.folio} · ${timeWithMinutes(ticket.at)}`, right: formatMoney(ticketTotal(ticket)) };
}
