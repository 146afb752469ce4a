// Reports of the program's diagnosis, capture and print-job commands, as the page receives them.

export const captureReport = {
  method: 'printwindow',
  attempts: [
    { method: 'printwindow', ok: true, error: null, ms: 14 },
    { method: 'wgc', ok: false, error: 'no está disponible en este sistema', ms: 0 },
  ],
  rect: [40, 30, 1024, 700],
  dpi: 96,
  minimized: false,
  covered_points: 0,
  covered_by: null,
  width: 1024,
  height: 700,
};

export function probe(available, note, sample = []) {
  return { available, note, sample };
}

// SICAR found and readable every way but the customer display.
export function diagnosis(over = {}) {
  return {
    program: 'sicar',
    found: true,
    process: 'java',
    window_title: 'SICAR - Punto de Venta',
    is_java: true,
    com_ports: ['ttyS0', 'ttyUSB0'],
    com_status: [
      { port: 'ttyS0', status: 'libre', detail: '' },
      { port: 'ttyUSB0', status: 'error', detail: 'permiso denegado' },
    ],
    capture: captureReport,
    java: {
      pid: 4120,
      exe: '/opt/sicar/jre/bin/java',
      bits: 64,
      java_home: '/opt/sicar/jre',
      version: '1.8.0_401',
      version_source: 'release',
      jabswitch: null,
      bridge_dlls: [],
      accessibility_properties: null,
      enabled: false,
      recommendation: 'Activa Java Access Bridge y reinicia SICAR.',
      errors: [],
    },
    advice: ['Abre una venta a medias para ver los productos.', 'Deja la ventana de SICAR sin minimizar.'],
    display: probe(false, 'Ningún puerto serie tiene un visor configurado.'),
    window_read: probe(true, 'Se leyeron 14 textos.', ['Coca-Cola 600 ml   $22.00', 'TOTAL   $70.00']),
    ocr: probe(true, 'La pantalla se lee bien.', ['Coca Cola 600 ml 22.00']),
    windows: ['SICAR - Punto de Venta', 'Terminal'],
    ...over,
  };
}

export const printTicketJob = {
  at: '12:00:05',
  job_id: 42,
  document: 'Ticket 10483',
  datatype: 'RAW',
  source: 'SPL',
  bytes: 512,
  errors: [],
  lines: ['ABARROTES LUPITA', 'Coca-Cola 600 ml   $22.00', 'TOTAL $70.00'],
  cart: {
    items: [
      { name: 'Coca-Cola 600 ml', qty: 1, amount_cents: 2200 },
      { name: 'Pan blanco grande', qty: 1.5, amount_cents: 4800 },
    ],
    total_cents: 7000,
    folio: '10483',
  },
  format: 'RAW texto',
  saved: ['/home/caja/.config/com.norvale.mercavo.connector/captures/ticket-20260302-120005-trabajo42.spl'],
};

export const spoolReport = {
  printer: 'EPSON TM-T20III',
  datatype: 'RAW',
  driver: 'Local Raw Printer',
  keep_printed_jobs: true,
  spool_dir: '/var/spool/cups',
  spool_dir_readable: { Ok: 4 },
  note: 'Al imprimir un ticket se lee de la cola.',
};
