// What the wizard's steps show in the demonstration, where no program answers: the tablet that
// any code pairs with and the printers the printer step lists.

export function demoLink(now = new Date()) {
  return {
    linked: true,
    org: 'Demo',
    store: 'Tienda principal',
    register: 'Caja 1',
    device: 'Dispositivo 1',
    linked_at: now.toISOString(),
    lost_reason: null,
    last_push_at: null,
    last_push_error: null,
    tablet_last_seen_ms: null,
    sent: null,
    lan: null,
    test_running: false,
    token_storage: 'maqueta',
  };
}

export const demoPrinters = Object.freeze([
  Object.freeze({
    value: 'epson',
    label: 'EPSON TM-T20III',
    port: 'USB001',
    status: 'ready',
    note: 'Es la que usa tu programa para los tickets.',
  }),
  Object.freeze({
    value: 'xprinter',
    label: 'XP-58',
    port: 'Red · 192.168.1.40',
    status: 'ready',
    note: 'Responde, pero no ha impreso tickets hoy.',
  }),
  Object.freeze({
    value: 'pos80',
    label: 'POS-80 Printer',
    port: 'USB002',
    status: 'offline',
    note: 'Apagada o desconectada.',
  }),
  Object.freeze({
    value: 'pdf',
    label: 'Microsoft Print to PDF',
    port: 'PORTPROMPT',
    status: 'not-ticket',
    note: 'No es impresora de tickets.',
  }),
]);
