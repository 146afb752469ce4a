// The made-up shop of the demonstration: what it sells, the failures the presenter can play, the
// customer's poll and rating, and the random draws (sales, incident folios) built on them.

// Prices in whole pesos.
export const demoProducts = Object.freeze(
  [
    ['Refresco de cola 600 ml', 22],
    ['Pan blanco grande', 48],
    ['Leche entera 1 L', 29],
    ['Huevo 18 piezas', 68],
    ['Tortillas 1 kg', 25],
    ['Jabón en polvo 1 kg', 39],
    ['Papas fritas 45 g', 20],
    ['Arroz 1 kg', 34],
  ].map(([name, price]) => Object.freeze({ name, price })),
);

// The tablet the demonstration is paired with, as its log lines and incidents name it.
export const demoTabletAddress = '192.168.1.23';
export const demoTabletPort = 47800;

// Each failure the toolbar plays: its incident and the log lines written before it.
export const demoIncidents = Object.freeze({
  printer: Object.freeze({
    code: 'PRINTER_NOT_READY',
    title: 'La impresora no responde',
    human: 'Revisa que esté prendida, con papel y bien conectada. La tablet sigue mostrando la compra mientras tanto.',
    reason:
      'WritePrinter falló: el dispositivo no está listo (Win32 0x80070015 ERROR_NOT_READY). Estado de la cola: OFFLINE | PAPER_OUT.',
    lines: Object.freeze([
      'Copia del ticket: la cola de impresión no avanzó en 10 s',
      'Reintento 1/3 de lectura de la cola…',
      'Reintento 3/3 sin respuesta',
    ]),
  }),
  program: Object.freeze({
    code: 'PROGRAM_WINDOW_NOT_FOUND',
    title: 'No vemos la ventana del punto de venta',
    human:
      'Se cerró o se minimizó el programa. Ábrelo y el Connector lo vuelve a encontrar solo. Mientras, la compra aparece al imprimir el ticket.',
    reason:
      'EnumWindows: ninguna ventana visible coincide con "sicar". El proceso javaw.exe (pid 4120) sigue corriendo; la ventana está minimizada (IsIconic = true).',
    lines: Object.freeze([
      'Lectura de ventana: 0 textos en 3 intentos',
      'Se cambia a "Solo el ticket impreso" mientras regresa',
    ]),
  }),
  tablet: Object.freeze({
    code: 'TABLET_UNREACHABLE',
    title: 'La tablet no responde',
    human:
      'Revisa que la tablet esté prendida, con la app abierta y en el mismo WiFi. Los tickets esperan y se mandan cuando regrese.',
    reason: `WebSocket ws://${demoTabletAddress}:${demoTabletPort} cerrado (código 1006, sin respuesta). 3 reintentos fallidos; mDNS: la tablet dejó de anunciarse hace 2 min.`,
    lines: Object.freeze([
      'Tablet: sin latido en 30 s',
      `Reconectando a ${demoTabletAddress}:${demoTabletPort} (1/3)…`,
      'Reconectando (3/3): tiempo agotado',
      'Tickets en espera: 1',
    ]),
  }),
});

const pollHelp = 'Elige una o varias opciones';

function question(id, title, options) {
  // The last option of each question is the one that excludes the others.
  return Object.freeze({
    id,
    title,
    help: pollHelp,
    multiple: true,
    options: Object.freeze(options),
    exclusive: Object.freeze([options.at(-1)]),
  });
}

export const pollDefinition = Object.freeze({
  questions: Object.freeze([
    question('areas', '¿Qué área necesita mejorar?', [
      'Frutas y verduras',
      'Carnicería',
      'Abarrotes',
      'Caja y atención',
      'Limpieza y orden',
      'Todo está bien',
    ]),
    question('dislikes', '¿Qué fue lo que no te gustó?', [
      'Precios',
      'Calidad de productos',
      'No encontré lo que buscaba',
      'Atención',
      'Tiempo de espera',
      'Ninguna, todo bien',
    ]),
    question('likes', '¿Por qué te gusta venir a esta tienda?', [
      'Precios',
      'Calidad de frutas y verduras',
      'Calidad de carnicería',
      'Atención',
      'Limpieza y orden',
      'Todo me gustó',
    ]),
  ]),
});

export const ratingOptions = Object.freeze([
  Object.freeze({ value: 'good', label: 'Buena' }),
  Object.freeze({ value: 'regular', label: 'Regular' }),
  Object.freeze({ value: 'bad', label: 'Mala' }),
]);

export const ratingQuestion = Object.freeze({
  id: 'rating',
  title: '¿Cómo fue la atención en general?',
  help: 'Toca la carita que mejor te represente',
  options: ratingOptions,
});

// Options that mean "nothing to add", for a question that does not list its own.
const usualExclusive = new Set(['Ninguna, todo bien', 'Todo está bien', 'Todo me gustó']);

export function isExclusiveOption(option, question) {
  if (Array.isArray(question?.exclusive)) return question.exclusive.includes(option);
  return usualExclusive.has(option);
}

// The poll's selection after tapping an option: a selected one goes, an exclusive one stands
// alone, any other joins the rest and drives the exclusive ones out.
export function nextSelection(selection, option, question) {
  if (selection.includes(option)) return selection.filter((o) => o !== option);
  if (isExclusiveOption(option, question)) return [option];
  return [...selection.filter((o) => !isExclusiveOption(o, question)), option];
}

export function ticketTotal(ticket) {
  return (ticket?.items ?? []).reduce((sum, item) => sum + item.qty * item.price, 0);
}

// Folios are read aloud and typed by people: no I, L, O, 0 or 1.
export const folioAlphabet = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';

// A whole number from 0 to count - 1, uniform for a uniform draw in [0, 1).
function below(count, random) {
  return Math.min(count - 1, Math.floor(random() * count));
}

export function newIncidentFolio(random = Math.random) {
  let folio = 'R-';
  for (let i = 0; i < 4; i += 1) folio += folioAlphabet[below(folioAlphabet.length, random)];
  return folio;
}

// A sale of 3 to 5 different products in random order, 1 to 3 of each.
export function pickDemoSale(random = Math.random) {
  const count = 3 + below(3, random);
  const pool = [...demoProducts];
  const items = [];
  for (let i = 0; i < count; i += 1) {
    const [product] = pool.splice(below(pool.length, random), 1);
    items.push({ name: product.name, price: product.price, qty: 1 + below(3, random) });
  }
  return items;
}
