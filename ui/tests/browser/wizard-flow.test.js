// The whole wizard in the page as the program serves it: inside the shell the choices made after
// the diagnosis and the printer search are what reaches the saved configuration; in a plain
// browser the demonstration walks the same steps without a command.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer } from '../support/fakeShell.js';
import { button, heading, text } from '../support/harness.js';
import { linked, notLinked, printerEntries, shellScript } from './fixtures.js';
import { diagnosis, probe } from './report-fixtures.js';

const suite = browserSuite();

async function pairAndDiagnose(app, code) {
  const { page } = app;
  await page.getByRole('textbox', { name: 'Código de la tablet' }).fill(code);
  await button(page, 'Conectar').click();
  await app.advance(1200, 100);
  await button(page, 'Siguiente').click();
  await button(page, 'MyBusiness POS').click();
  await button(page, 'Revisar y conectar').click();
  await app.advance(4500, 250);
  await heading(page, 'Así podemos leer tus ventas').waitFor();
}

test('inside the shell the method found by the diagnosis and the printer chosen are what is saved', async (t) => {
  const report = diagnosis({
    program: 'mybusiness',
    window_title: 'MyBusiness POS 2024',
    process: 'mbpos',
    java: null,
    display: probe(false, 'Sin visor.'),
    window_read: probe(false, 'La ventana no deja leer su texto.'),
    ocr: probe(true, 'Se leyeron 31 palabras.'),
  });
  const app = await suite.open(t, {
    shell: shellScript({
      // Not linked at start-up; once paired, the program says so.
      link_status: [answer(notLinked), answer(linked)],
      link_connect: [answer(linked)],
      diagnose_program: [answer(report)],
      list_printers: [answer(printerEntries)],
      print_test: [answer(null)],
    }),
  });
  const { page, shell } = app;
  await pairAndDiagnose(app, 'K7M2P9');
  await text(page, 'Encontramos MyBusiness POS: “MyBusiness POS 2024” (mbpos).').waitFor();
  assert.deepEqual((await shell.calls('diagnose_program')).map((c) => c.args), [{ program: 'mybusiness' }]);
  await button(page, 'Conectar').click();
  await app.advance(1800, 300);
  await heading(page, 'Conectado con MyBusiness POS').waitFor();
  await button(page, 'Siguiente').click();

  await app.advance(3500, 250);
  await heading(page, 'Encontramos 2 impresoras').waitFor();
  await button(page, 'Conectar').click();
  await app.advance(1800, 300);
  await button(page, 'Siguiente').click();
  await button(page, 'Imprimir prueba').click();
  await button(page, 'No apareció').click();
  await text(page, '• Revisa que sea la tablet de esta caja (Caja 2).').waitFor();
  await button(page, 'Sí, ya salió. Listo').click();
  await heading(page, 'Todo listo y sincronizado').waitFor();

  await until(async () => assert.equal(await shell.count('save_config'), 1));
  const [saved] = (await shell.calls('save_config')).map((c) => c.args.config);
  assert.deepEqual(saved, {
    ready: true,
    program: { value: 'mybusiness', label: 'MyBusiness POS' },
    method: {
      key: 'ocr',
      title: 'Leer la pantalla',
      how: 'Marcas una vez dónde están la lista y el total; el Connector los lee cada medio segundo. Se leyeron 31 palabras.',
      realtime: true,
      quality: 'Casi exacto',
      available: true,
    },
    printer: {
      value: 'EPSON TM-T20III',
      label: 'EPSON TM-T20III',
      port: 'usb://EPSON/TM-T20III',
      status: 'ready',
      note: 'Parece impresora de tickets · predeterminada',
    },
    layout: null,
  });
  assert.deepEqual((await shell.calls('print_test')).map((c) => c.args), [{ printer: 'EPSON TM-T20III' }]);
});

test('in a plain browser the demonstration walks the four steps without a command', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  await heading(page, 'Conecta la tablet de esta caja').waitFor();
  await pairAndDiagnose(app, 'ABC123');
  assert.equal(await page.getByText('Encontramos MyBusiness POS', { exact: false }).count(), 0);
  await button(page, 'Conectar').click();
  await app.advance(1800, 300);
  await button(page, 'Siguiente').click();
  await app.advance(3500, 250);
  await heading(page, 'Encontramos 4 impresoras').waitFor();
  await button(page, 'Conectar').click();
  await text(page, 'Conectando con EPSON TM-T20III…').waitFor();
  await app.advance(1800, 300);
  await button(page, 'Siguiente').click();
  await text(page, 'Sale en EPSON TM-T20III y en la tablet aparece la compra con la encuesta, como lo verá el cliente.').waitFor();
  await button(page, 'Imprimir prueba').click();
  await app.advance(1600, 100);
  await text(page, 'Salió en la impresora y llegó a la tablet por el WiFi. ¿Apareció?').waitFor();
  await button(page, 'No apareció').click();
  await text(page, '• Revisa que sea la tablet de esta caja (Caja 1).').waitFor();
  await button(page, 'Sí, ya salió. Listo').click();
  await page.getByRole('heading', { level: 2 }).first().waitFor();
  assert.equal(await page.getByRole('textbox', { name: 'Código de la tablet' }).count(), 0);
  assert.equal(await page.evaluate(() => '__MERCAVO_SHELL__' in window), false);
});
