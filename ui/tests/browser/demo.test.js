// The built page in a plain browser: the demonstration walked from the first screen to a sale and
// its poll, and the tablet moved away, with no error and nothing asked of anyone but the page's
// own files.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { browserSuite, until } from '../support/browser.js';
import {
  billHeading,
  button,
  escapeRegExp,
  jump,
  logLines,
  pressUntil,
  settle,
  tablet,
  toolbar,
  tray,
  windowFrame,
} from '../support/demo.js';

const suite = browserSuite();

const heading = (scope, name) => scope.getByRole('heading', { name, exact: true });
const clock = String.raw`\d\d:\d\d:\d\d`;

test('the whole demonstration: pairing, setup, the test ticket, a sale marked item by item and its poll, the tablet moved', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  const frame = windowFrame(page);
  const bar = toolbar(page);

  await page.getByText('MAQUETA', { exact: true }).waitFor();
  await bar.getByText('Simula lo que pasaría de verdad:', { exact: true }).waitFor();
  await heading(frame, 'Conecta la tablet de esta caja').waitFor();
  assert.deepEqual(await bar.getByRole('button').allInnerTexts(), ['La tablet escribió el código', '']);
  await tray(page).getByText('Esperando la tablet', { exact: true }).waitFor();
  await heading(tablet(page), 'Encuesta de siempre').waitFor();
  await tablet(page)
    .getByText('Sin POS conectado, la tablet funciona igual que hoy (las preguntas siempre a la vista).', {
      exact: true,
    })
    .waitFor();
  assert.equal(await tablet(page).getByText('POS conectado · WiFi').count(), 0);
  assert.equal(await page.getByText('Registro local de la caja (no se envía)').count(), 0);

  // Pairing with any code.
  await frame.getByRole('textbox', { name: 'Código de la tablet' }).fill('K7P2QX');
  await pressUntil(page, heading(frame, '¿Con qué programa cobras?'), ['Conectar', 'Siguiente']);
  await tray(page).getByText('Configurando', { exact: true }).waitFor();
  await heading(tablet(page), '¡Bienvenido!').waitFor();
  await tablet(page).getByText('POS conectado · WiFi', { exact: true }).waitFor();
  assert.deepEqual(await bar.getByRole('button').allInnerTexts(), ['La tablet cambió de caja', '']);

  // Program and printer, then the test print, which the tablet shows with the next folio.
  await button(frame, 'SICAR').click();
  await pressUntil(page, heading(frame, 'Imprime un ticket de prueba'), [
    'Revisar y conectar',
    'Conectar',
    'Siguiente',
  ]);
  await pressUntil(page, button(frame, 'Sí, ya salió. Listo'), ['Imprimir prueba']);
  await until(async () => assert.equal(await billHeading(page), 'Ticket de prueba · Folio 10483'));
  assert.deepEqual(await tablet(page).getByRole('listitem').allInnerTexts(), ['1 × Ticket de prueba\n$0.00']);
  await button(frame, 'Sí, ya salió. Listo').click();

  // The status screen: the register's start lines, the tablet waiting, the taskbar all well.
  await heading(tablet(page), '¡Bienvenido!').waitFor();
  await tray(page).getByText('Funcionando', { exact: true }).waitFor();
  await page.getByText('Registro local de la caja (no se envía)').waitFor();
  // The test ticket was shown on the tablet, never listed as a sale.
  await frame.getByText('Todavía no hay ventas. Cobra en tu punto de venta como siempre.', { exact: true }).waitFor();
  const start = await logLines(page);
  assert.deepEqual(
    start.map((line) => line.replace(new RegExp(`^${clock} `), '')),
    [
      'INFO  Tablet Caja 1 conectada por WiFi (192.168.1.23)',
      'INFO  Impresora: EPSON TM-T20III (USB001)',
      'INFO  Programa: SICAR · Leer la ventana de SICAR',
      'INFO  Connector 0.1.0 iniciado',
    ],
  );
  assert.deepEqual(await bar.getByRole('button').allInnerTexts(), [
    'Cobrar una venta',
    'Quitar internet',
    'Falla: impresora',
    'Falla: programa',
    'Falla: tablet',
    'La tablet cambió de caja',
    '',
  ]);

  // A sale read from the window: marked item by item, closed with the folio after the test's.
  await button(bar, 'Cobrar una venta').click();
  await settle(page);
  await button(bar, 'Marcando productos…').waitFor();
  assert.equal(await button(bar, 'Marcando productos…').isDisabled(), true);
  assert.equal(await billHeading(page), 'Tu compra · marcando…');
  await jump(page, 9000);
  assert.equal(await billHeading(page), 'Tu compra · Folio 10484');
  await button(bar, 'Cobrar una venta').waitFor();
  assert.equal(await frame.getByText(/^Folio 10484 · /).count(), 1);
  const items = await tablet(page).getByRole('listitem').allInnerTexts();
  assert.ok(items.length >= 3 && items.length <= 5, items.join(' | '));
  const total = (
    await tablet(page)
      .getByText(/^Total\s*\$/)
      .innerText()
  ).replace(/^Total\s*/, '');
  const sum = items.reduce((s, line) => s + Number(line.split('\n')[1].replace(/[$,]/g, '')), 0);
  assert.equal(total, `$${sum.toFixed(2)}`);
  assert.match(
    (await logLines(page))[0],
    new RegExp(
      `^${clock} INFO  Ticket 10484 leído \\(${items.length} productos, ${escapeRegExp(total)}\\) → enviado a la tablet en 18 ms$`,
    ),
  );

  // Its poll opens by itself, then the rating and the thanks, then the tablet rests.
  await jump(page, 5000);
  await heading(tablet(page), '¿Qué área necesita mejorar?').waitFor();
  await button(tablet(page), 'Siguiente').click();
  await button(tablet(page), 'Buena').click();
  await heading(tablet(page), '¡Gracias por tu opinión!').waitFor();
  await tablet(page).getByText(`Se guarda con el folio 10484 y el total de ${total}.`, { exact: true }).waitFor();
  await jump(page, 2500);
  await heading(tablet(page), '¡Bienvenido!').waitFor();

  // The tablet moves to another register: back to the code step with the notice; a new code
  // leads to the program step again, not back to the status screen.
  await button(bar, 'La tablet cambió de caja').click();
  await frame
    .getByText('La tablet se cambió de caja, así que se desconectó. Si sigue en esta caja, vuelve a conectarla.', {
      exact: true,
    })
    .waitFor();
  await heading(tablet(page), 'Encuesta de siempre').waitFor();
  await tray(page).getByText('Esperando la tablet', { exact: true }).waitFor();
  assert.equal(await page.getByText('Registro local de la caja (no se envía)').count(), 0);
  await frame.getByRole('textbox', { name: 'Código de la tablet' }).fill('ZZ9A8B');
  await pressUntil(page, heading(frame, '¿Con qué programa cobras?'), ['Conectar', 'Siguiente']);

  // The page asked for its own files only: the icon drawn in the frame and taskbar is the 192 one.
  assert.deepEqual(
    [...new Set(app.requestedPaths().map((p) => p.replace(/^\/assets\/[\w-]+\.(js|css)$/, '/assets/*.$1')))].sort(),
    ['/', '/assets/*.css', '/assets/*.js', '/connector-192.png'],
  );
});

test('scripts/demo.sh serves the built page on 127.0.0.1 and prints where', async (t) => {
  const script = fileURLToPath(new URL('../../../scripts/demo.sh', import.meta.url));
  // Port 0: any free one, as the printed address then says.
  const server = spawn('bash', [script, '0'], { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  server.stderr.on('data', (chunk) => (said += chunk));
  t.after(() => {
    // The script's own process group: the server and anything it started.
    if (server.exitCode === null) process.kill(-server.pid, 'SIGTERM');
  });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const found = out.match(
        /^Maqueta de Mercavo Connector en (http:\/\/127\.0\.0\.1:\d+\/) \(Ctrl\+C para terminar\)$/m,
      );
      if (found) resolve(found[1]);
    });
    server.on('exit', (code) => reject(new Error(`demo.sh ended (${code}) before serving: ${out}${said}`)));
  });

  const context = await suite.browser.newContext({ locale: 'es-MX', timezoneId: 'America/Mexico_City' });
  t.after(() => context.close());
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => problems.push(`failed: ${request.url()}`));
  const answer = await page.goto(address);
  assert.equal(answer.status(), 200);
  await page.getByText('MAQUETA', { exact: true }).waitFor();
  await page.getByRole('heading', { name: 'Conecta la tablet de esta caja' }).waitFor();
  assert.deepEqual(problems, []);
  const folder = await fetch(new URL('/assets/', address));
  assert.equal(folder.status, 404, 'folders are not listed');
});

test('paired from the toolbar, the demonstration still names its own register in the test step\'s help', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  const frame = windowFrame(page);
  await heading(frame, 'Conecta la tablet de esta caja').waitFor();
  await button(toolbar(page), 'La tablet escribió el código').click();
  await pressUntil(page, heading(frame, '¿Con qué programa cobras?'), ['Siguiente']);
  await button(frame, 'SICAR').click();
  await pressUntil(page, button(frame, 'Imprimir prueba'), ['Revisar y conectar', 'Conectar', 'Siguiente']);
  await pressUntil(page, button(frame, 'No apareció'), ['Imprimir prueba']);
  await button(frame, 'No apareció').click();
  await frame.getByText('• Revisa que sea la tablet de esta caja (Caja 1).', { exact: true }).waitFor();
});
