import assert from 'node:assert/strict';
import { test } from 'node:test';
import { demoLink, demoPrinters } from '../../src/demo/demoData.js';
import { toLinkCode } from '../../src/lib/linkCode.js';
import {
  attemptLine,
  captureMethodLabel,
  captureSummary,
  comStatusLine,
  javaLine,
  jobFormatLine,
  printersHeading,
  spoolLine,
  windowBox,
} from '../../src/lib/reportTexts.js';
import { setSupportReport, supportReportText } from '../../src/lib/supportReport.js';

test('the pairing code: capitals and digits only, six at most', () => {
  const cases = [
    ['ab-12 cd', 'AB12CD'],
    ['AB12CDE', 'AB12CD'],
    ['ab12c', 'AB12C'],
    [' a-b_c.1:2;3 ', 'ABC123'],
    ['ñandú 99', 'AND99'],
    ['ﬁ12345', 'FI1234'],
    ['<b>x</b>', 'BXB'],
    ['', ''],
    [null, ''],
    [undefined, ''],
    [123456789, '123456'],
  ];
  for (const [raw, code] of cases) assert.equal(toLinkCode(raw), code, String(raw));
});

test('the window box of a diagnosis', () => {
  const cases = [
    [null, 'SICAR', null],
    [
      { window_title: 'Venta — Caja 1', process: 'javaw', found: true },
      'SICAR',
      { tone: 'green', text: 'Encontramos SICAR: “Venta — Caja 1” (javaw).' },
    ],
    [
      { window_title: 'Punto de venta', process: null, found: true },
      'tu programa',
      { tone: 'green', text: 'Encontramos tu programa: “Punto de venta”.' },
    ],
    [
      { window_title: 'Punto de venta', process: '', found: true },
      'eleventa',
      { tone: 'green', text: 'Encontramos eleventa: “Punto de venta”.' },
    ],
    [
      { window_title: null, process: 'sicar.exe', found: true },
      'SICAR',
      {
        tone: 'amber',
        text: 'SICAR está corriendo (sicar.exe), pero no vimos su ventana. Ábrelo en pantalla y vuelve a revisar.',
      },
    ],
    [
      { window_title: '', process: null, found: true },
      'SICAR',
      { tone: 'amber', text: 'SICAR está corriendo, pero no vimos su ventana. Ábrelo en pantalla y vuelve a revisar.' },
    ],
    [
      { window_title: null, process: null, found: false },
      'tu programa',
      { tone: 'amber', text: 'No encontramos tu programa abierto. Ábrelo con una venta a medias y vuelve a revisar.' },
    ],
  ];
  for (const [report, name, box] of cases) assert.deepEqual(windowBox(report, name), box, JSON.stringify(report));
});

test('serial ports and the Java runtime in one line each', () => {
  assert.equal(comStatusLine([]), null);
  assert.equal(comStatusLine(undefined), null);
  assert.equal(
    comStatusLine([
      { port: 'ttyS0', status: 'libre', detail: '' },
      { port: 'ttyUSB0', status: 'error', detail: 'permiso denegado' },
      { port: 'ttyS1', status: 'ocupado', detail: 'lo usa otro' },
    ]),
    'ttyS0: libre · ttyUSB0: error (permiso denegado) · ttyS1: ocupado',
  );

  const full = { exe: '/opt/java/bin/java', bits: 64, version: '1.8.0_401', enabled: true, jabswitch: '/opt/java/bin/jabswitch' };
  const cases = [
    [full, '/opt/java/bin/java · 64 bits · 1.8.0_401 · Access Bridge activado'],
    [{ ...full, enabled: false, jabswitch: null }, '/opt/java/bin/java · 64 bits · 1.8.0_401 · Access Bridge no activado · sin jabswitch.exe'],
    [{ ...full, jabswitch: '' }, '/opt/java/bin/java · 64 bits · 1.8.0_401 · Access Bridge activado · sin jabswitch.exe'],
    [{ ...full, exe: null, bits: 0, version: null }, '— · ? bits · versión desconocida · Access Bridge activado'],
    [{ enabled: false }, '— · ? bits · versión desconocida · Access Bridge no activado · sin jabswitch.exe'],
    [{ ...full, bits: 32 }, '/opt/java/bin/java · 32 bits · 1.8.0_401 · Access Bridge activado'],
  ];
  for (const [java, line] of cases) assert.equal(javaLine(java), line, JSON.stringify(java));
});

test('capture reports: the method that worked, the window, what covered it, each attempt', () => {
  const base = {
    method: 'printwindow',
    width: 1024,
    height: 768,
    rect: [10, 20, 1024, 768],
    dpi: 96,
    minimized: false,
    covered_points: 0,
    covered_by: null,
    attempts: [],
  };
  const cases = [
    [base, 'Funcionó: XComposite (1024×768) · ventana 1024×768 en (10, 20) · 96 DPI'],
    [{ ...base, method: 'screen', rect: null }, 'Funcionó: Pantalla (región de la ventana) (1024×768)'],
    [{ ...base, method: 'magic' }, 'Funcionó: magic (1024×768) · ventana 1024×768 en (10, 20) · 96 DPI'],
    [
      { ...base, method: null, rect: [-8, -8, 800, 600], dpi: 144, covered_points: 3, covered_by: 'Cobro <b>rápido</b>' },
      'Ningún método funcionó · ventana 800×600 en (-8, -8) · 144 DPI · tapada en 3 de 9 puntos por "Cobro <b>rápido</b>"',
    ],
    [
      { ...base, method: null, rect: [-8, -8, 800, 600], dpi: 144, covered_points: 3, covered_by: 'Cobro', minimized: true },
      'Ningún método funcionó · ventana 800×600 en (-8, -8) · 144 DPI · MINIMIZADA',
    ],
    [{ ...base, rect: null, covered_points: 9 }, 'Funcionó: XComposite (1024×768) · tapada en 9 de 9 puntos'],
  ];
  for (const [report, line] of cases) assert.equal(captureSummary(report), line, line);

  const attempts = [
    [{ method: 'printwindow', ok: true, error: null, ms: 12 }, '✓ XComposite · 12 ms'],
    [{ method: 'wgc', ok: false, error: 'no disponible', ms: 0 }, '✗ Windows.Graphics.Capture · 0 ms · no disponible'],
    [{ method: 'screen', ok: false, error: 'tapada', ms: 3 }, '✗ Pantalla (región de la ventana) · 3 ms · tapada'],
    [{ method: 'dxgi', ok: false, error: null, ms: 7 }, '✗ dxgi · 7 ms'],
  ];
  for (const [attempt, line] of attempts) assert.equal(attemptLine(attempt), line);
  // Keys that objects carry by themselves are methods like any other unknown one.
  for (const key of ['constructor', 'toString', '__proto__']) assert.equal(captureMethodLabel(key), key);
});

test('the printer queue and a captured print job in one line each', () => {
  const spool = {
    printer: 'TM-T20',
    datatype: 'RAW',
    driver: 'Local Raw Printer',
    keep_printed_jobs: true,
    spool_dir: '/var/spool/cups',
    spool_dir_readable: { Ok: 3 },
    note: '',
  };
  const cases = [
    [spool, 'TM-T20 · cola RAW · Local Raw Printer'],
    [
      { ...spool, datatype: '', driver: '', spool_dir_readable: { Err: 'Permiso denegado (código 13)' } },
      'TM-T20 · cola — · controlador desconocido · la carpeta de la cola pide permisos de administrador',
    ],
    [{ ...spool, spool_dir_readable: null }, 'TM-T20 · cola RAW · Local Raw Printer'],
  ];
  for (const [report, line] of cases) assert.equal(spoolLine(report), line);

  const job = { format: 'RAW texto', job_id: 42, bytes: 512, source: 'SPL' };
  assert.equal(jobFormatLine(job), ' RAW texto · trabajo 42 · 512 bytes · leído con SPL');
  assert.equal(jobFormatLine({ ...job, source: null }), ' RAW texto · trabajo 42 · 512 bytes');
});

test('the printers heading counts every printer', () => {
  const cases = [
    [0, 'No encontramos impresoras'],
    [1, 'Encontramos 1 impresora'],
    [2, 'Encontramos 2 impresoras'],
    [11, 'Encontramos 11 impresoras'],
  ];
  for (const [n, text] of cases) assert.equal(printersHeading(n), text);
});

test('the support text: app and moment first, then each member where it was first set', () => {
  const at = new Date('2026-03-02T18:00:00.123Z');
  const start = JSON.parse(supportReportText(at));
  assert.deepEqual(Object.keys(start), ['app', 'fecha']);
  assert.deepEqual(start, { app: 'Mercavo Connector 0.1.0', fecha: '2026-03-02T18:00:00.123Z' });

  setSupportReport('printers', [{ name: 'TM-T20' }]);
  setSupportReport('ticket', { job_id: 1 });
  setSupportReport('program', { found: false });
  setSupportReport('printers', []);
  const text = supportReportText(at);
  const copied = JSON.parse(text);
  assert.deepEqual(Object.keys(copied), ['app', 'fecha', 'printers', 'ticket', 'program']);
  assert.deepEqual(copied.printers, []);
  // Indented by two spaces.
  assert.equal(text, JSON.stringify(copied, null, 2));
  assert.match(text, /^\{\n {2}"app": "Mercavo Connector 0\.1\.0",\n {2}"fecha": /);
});

test('the demonstration’s tablet and printers', () => {
  const link = demoLink(new Date('2026-03-02T18:00:00Z'));
  assert.deepEqual(
    [link.linked, link.org, link.store, link.register, link.device, link.linked_at, link.token_storage],
    [true, 'Demo', 'Tienda principal', 'Caja 1', 'Dispositivo 1', '2026-03-02T18:00:00.000Z', 'maqueta'],
  );
  assert.deepEqual(
    demoPrinters.map((p) => [p.value, p.label, p.status]),
    [
      ['epson', 'EPSON TM-T20III', 'ready'],
      ['xprinter', 'XP-58', 'ready'],
      ['pos80', 'POS-80 Printer', 'offline'],
      ['pdf', 'Microsoft Print to PDF', 'not-ticket'],
    ],
  );
});
