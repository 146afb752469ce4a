// The choices the wizard offers, built from fixed tables and from the program's answers.

export const posPrograms = Object.freeze([
  Object.freeze({ value: 'sicar', label: 'SICAR' }),
  Object.freeze({ value: 'eleventa', label: 'eleventa' }),
  Object.freeze({ value: 'mybusiness', label: 'MyBusiness POS' }),
  Object.freeze({ value: 'abarrotes', label: 'Abarrotes PDV' }),
  Object.freeze({ value: 'other', label: 'Otro' }),
]);

// How the screens name the chosen program: an unnamed one is "tu programa".
export function programName(program) {
  return program?.value === 'other' ? 'tu programa' : (program?.label ?? '');
}

const methodOrder = ['display', 'window', 'ocr', 'ticket'];

function methodTable(program) {
  const label = program?.label ?? '';
  const name = programName(program);
  const value = program?.value;
  return [
    {
      key: 'display',
      title: 'Visor de cliente',
      how: `${label} manda cada producto a un visor; el Connector se hace pasar por él.`,
      realtime: true,
      quality: 'Exacto',
      available: value === 'eleventa',
      note: `No encontramos un visor configurado en ${name}. Si lo tiene, actívalo y vuelve a revisar.`,
    },
    {
      key: 'window',
      title: `Leer la ventana de ${name}`,
      how: 'Lee la lista de productos y el total directo de la ventana de venta.',
      realtime: true,
      quality: 'Exacto',
      available: value !== 'other',
      note: 'Solo con los programas que conocemos.',
    },
    {
      key: 'ocr',
      title: 'Leer la pantalla',
      how: 'Marcas una vez dónde están la lista y el total; el Connector los lee cada medio segundo.',
      realtime: true,
      quality: 'Casi exacto',
      available: true,
    },
    {
      key: 'ticket',
      title: 'Solo el ticket impreso',
      how: 'La compra aparece en la tablet cuando se imprime el ticket.',
      realtime: false,
      quality: 'Exacto, al cobrar',
      available: true,
    },
  ];
}

function withoutNote({ note, ...rest }) {
  return rest;
}

// Available methods first, then the others, each group in the fixed order.
function rankByAvailability(methods) {
  return [...methods.filter((m) => m.available), ...methods.filter((m) => !m.available)];
}

export function readingMethodsFor(program) {
  return rankByAvailability(methodTable(program).map((m) => (m.available ? withoutNote(m) : m)));
}

const probeOf = { display: 'display', window: 'window_read', ocr: 'ocr' };

// The methods as a diagnosis found them: each probe decides its method's availability.
export function mergeMethodsWithReport(program, report) {
  const merged = readingMethodsFor(program).map((method) => {
    const probe = probeOf[method.key] ? report?.[probeOf[method.key]] : null;
    if (!probe || typeof probe !== 'object') return method;
    const note = typeof probe.note === 'string' ? probe.note : '';
    if (probe.available) {
      return { ...withoutNote(method), available: true, how: note ? `${method.how} ${note}` : method.how };
    }
    return { ...method, available: false, note };
  });
  merged.sort((a, b) => methodOrder.indexOf(a.key) - methodOrder.indexOf(b.key));
  return rankByAvailability(merged);
}

// One list_printers entry as a wizard choice.
export function toPrinterOption(entry) {
  const status = entry.is_virtual ? 'not-ticket' : entry.offline ? 'offline' : 'ready';
  const kind = entry.ticket_like
    ? 'Parece impresora de tickets'
    : entry.is_virtual
      ? 'No es impresora de tickets'
      : 'No parece de tickets';
  const note = [kind, entry.is_default ? 'predeterminada' : '', entry.offline ? 'apagada o desconectada' : '']
    .filter(Boolean)
    .join(' · ');
  return { value: entry.name, label: entry.name, port: entry.port, status, note };
}
