// The demonstration's events on the status screen, played from its toolbar: sales and their
// folios, the real-time marking, failures and their incidents, the internet switch, the tablet
// moving away mid-sale, and the log's limit.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite } from '../support/browser.js';
import {
  billHeading,
  button,
  escapeRegExp,
  incidentList,
  jump,
  linesOf,
  localLog,
  logLines,
  pressUntil,
  readyStart,
  settle,
  tablet,
  tick,
  ticketMethod,
  toolbar,
  tray,
  windowFrame,
  windowMethod,
} from '../support/demo.js';

const suite = browserSuite({ site: 'harness' });

// The console's clock, as the page's time zone reads it.
const clockTime = new Intl.DateTimeFormat('es-MX', {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
  timeZone: 'America/Mexico_City',
});

// A fresh demonstration, its draws from the page's seeded Math.random again.
async function mountDemo(page, start = readyStart()) {
  await page.evaluate((s) => {
    window.seededRandom ??= Math.random;
    Math.random = window.seededRandom;
    window.__harness.mount('DemoApp', { start: s });
  }, start);
  await settle(page);
}

// Every draw of the page's Math.random gives this value, until the next mount.
const drawAlways = (page, value) => page.evaluate((v) => (Math.random = () => v), value);

async function play(page, action) {
  const bar = toolbar(page);
  const press = {
    sale: 'Cobrar una venta',
    printer: 'Falla: impresora',
    program: 'Falla: programa',
    tablet: 'Falla: tablet',
    recover: 'Se arregló',
    internet: /^(Quitar|Regresar) internet$/,
  }[action];
  await (typeof press === 'string' ? button(bar, press) : bar.getByRole('button', { name: press })).click();
  await settle(page);
}

// The console's rows, newest first: code, count and state.
async function incidentRows(page) {
  const rows = await incidentList(page).getByRole('button').allInnerTexts();
  return rows.map((text) => {
    const code = text.match(/Demo · Caja 1 · (\w+)/)?.[1];
    const count = Number(text.match(/(\d+) veces/)?.[1] ?? 1);
    const state = text.match(/Abierta|Se resolvió solo|En la caja \(sin internet\)/)?.[0];
    return `${code} ×${count} ${state}`;
  });
}

// The folios of the sales in the log, oldest first, and whether each reached the tablet.
async function readTickets(page) {
  return (await logLines(page))
    .reverse()
    .map((line) => line.match(/Ticket (\d+) leído \(\d productos, \$[\d,.]+\)( → enviado a la tablet en 18 ms)?$/))
    .filter(Boolean)
    .map(([, folio, sent]) => `${folio}${sent ? ' enviado' : ' sin tablet'}`);
}

// One page for all: each case mounts a fresh demonstration on the status screen. Motion is
// reduced so that nothing waits for a screen to finish entering before pressing on it.
test('the demonstration’s events on the status screen', async (t) => {
  const app = await suite.open(t, { shell: null, reducedMotion: 'reduce' });
  const { page } = app;

  await t.test(
    'folios: each ticket shown takes the next; a sale the tablet misses uses one up; a printer failure uses none',
    async (t) => {
      const cases = [
        {
          name: 'two sales',
          actions: ['sale', 'sale'],
          shown: 'Tu compra · Folio 10484',
          read: ['10483 enviado', '10484 enviado'],
          rows: [],
        },
        {
          name: 'the tablet failing, then fixed',
          actions: ['tablet', 'sale', 'sale', 'recover', 'sale'],
          shown: 'Tu compra · Folio 10485',
          read: ['10483 sin tablet', '10484 sin tablet', '10485 enviado'],
          rows: ['TABLET_UNREACHABLE ×3 Se resolvió solo'],
        },
        {
          name: 'the printer failing, then fixed',
          actions: ['printer', 'sale', 'sale', 'recover', 'sale'],
          shown: 'Tu compra · Folio 10483',
          read: ['10483 enviado'],
          rows: ['PRINTER_NOT_READY ×3 Se resolvió solo'],
        },
        {
          name: 'printer and tablet failing: the tablet failure is played',
          actions: ['printer', 'tablet', 'sale'],
          shown: null,
          read: ['10483 sin tablet'],
          rows: ['TABLET_UNREACHABLE ×2 Abierta', 'PRINTER_NOT_READY ×1 Abierta'],
        },
        {
          name: 'the program failing: the sale still reaches the tablet',
          actions: ['program', 'sale'],
          shown: 'Tu compra · Folio 10483',
          read: ['10483 enviado'],
          rows: ['PROGRAM_WINDOW_NOT_FOUND ×1 Abierta'],
        },
      ];
      for (const c of cases) {
        await t.test(c.name, async () => {
          await mountDemo(page, readyStart(ticketMethod));
          for (const action of c.actions) await play(page, action);
          assert.equal(await billHeading(page), c.shown);
          // Long enough for every closing line (at most 900 · 5 + 1900 ms after its sale).
          await jump(page, 6400);
          assert.deepEqual(await readTickets(page), c.read);
          assert.deepEqual(await incidentRows(page), c.rows);
        });
      }
    },
  );

  await t.test(
    'a real-time sale of n items: n partial bills 900 ms apart, closed at 900 · n + 1800 ms, logged 100 ms later',
    async (t) => {
      const bar = toolbar(page);
      // A constant draw picks the sale's size: 3, 4 or 5 products.
      for (const [draw, n] of [
        [0, 3],
        [0.5, 4],
        [0.99, 5],
      ]) {
        await t.test(`${n} items`, async () => {
          await mountDemo(page, readyStart(windowMethod));
          await drawAlways(page, draw);
          await play(page, 'sale');
          // Read at each edge of the timeline, just before and at each step.
          const edges = [0];
          for (let k = 1; k <= n; k += 1) edges.push(900 * k - 100, 900 * k);
          edges.push(900 * n + 1700, 900 * n + 1800, 900 * n + 1900);
          const seen = [];
          const expected = [];
          let now = 0;
          for (const at of edges) {
            await jump(page, at - now);
            now = at;
            const lines = await tablet(page).getByRole('listitem').allInnerTexts();
            const busy = await bar.getByRole('button').first().innerText();
            seen.push(
              `${at}: ${await billHeading(page)} · ${lines.filter((l) => l.includes('×')).length} · ${busy} · ${
                (await readTickets(page)).length
              }`,
            );
            const marking = at < 900 * n + 1800;
            expected.push(
              `${at}: ${marking ? 'Tu compra · marcando…' : 'Tu compra · Folio 10483'} · ${
                marking ? Math.min(n, Math.floor(at / 900)) : n
              } · ${marking ? 'Marcando productos…' : 'Cobrar una venta'} · ${at >= 900 * n + 1900 ? 1 : 0}`,
            );
          }
          assert.deepEqual(seen, expected);
          assert.deepEqual(await readTickets(page), ['10483 enviado']);
          assert.match((await logLines(page))[1], /INFO {2}Venta en curso: leyendo la ventana$/);
        });
      }
      // While nothing is marked yet the bill says so.
      await mountDemo(page, readyStart(windowMethod));
      await play(page, 'sale');
      await tablet(page).getByText('Esperando el primer producto…', { exact: true }).waitFor();
      await tablet(page)
        .getByText(/^Llevas\s*\$0\.00$/)
        .waitFor();
    },
  );

  await t.test(
    'with the printed ticket as the method, or with the program failing, the whole sale shows at once',
    async (t) => {
      const bar = toolbar(page);
      const cases = [
        ['ticket method', ticketMethod, [], 'leyendo la ventana'],
        ['program failing', windowMethod, ['program'], 'esperando el ticket (sin ventana)'],
      ];
      for (const [name, method, failures, reading] of cases) {
        await t.test(name, async () => {
          await mountDemo(page, readyStart(method));
          for (const failure of failures) await play(page, failure);
          await play(page, 'sale');
          assert.equal(await billHeading(page), 'Tu compra · Folio 10483');
          const items = (await tablet(page).getByRole('listitem').allInnerTexts()).length;
          assert.ok(items >= 3);
          assert.match(
            (await logLines(page))[0],
            new RegExp(`INFO {2}Venta en curso: ${reading.replace(/[()]/g, '\\$&')}$`),
          );
          // The next sale may follow at once; the button never says it is marking.
          await play(page, 'sale');
          assert.equal(await billHeading(page), 'Tu compra · Folio 10484');
          for (let at = 0; at < 7000; at += 500) {
            assert.deepEqual(await bar.getByRole('button').first().innerText(), 'Cobrar una venta');
            await jump(page, 500);
          }
          // Each closing line comes 900 ms per item after its own sale: the shorter sale's first.
          assert.deepEqual((await readTickets(page)).sort(), ['10483 enviado', '10484 enviado']);
        });
      }
    },
  );

  await t.test(
    'a failure played twice while open is one incident counted twice; after the fix it is a new one',
    async (t) => {
      const cases = [
        ['printer', 'PRINTER_NOT_READY', 'La impresora no responde'],
        ['program', 'PROGRAM_WINDOW_NOT_FOUND', 'No vemos la ventana del punto de venta'],
        ['tablet', 'TABLET_UNREACHABLE', 'La tablet no responde'],
      ];
      for (const [kind, code, title] of cases) {
        await t.test(kind, async () => {
          await mountDemo(page);
          await play(page, kind);
          await play(page, kind);
          assert.deepEqual(await incidentRows(page), [`${code} ×2 Abierta`]);
          await incidentList(page).getByText(title, { exact: true }).waitFor();
          await tray(page).getByText('Hay un problema', { exact: true }).waitFor();
          const firstFolio = (await incidentList(page).getByRole('button').innerText()).match(/R-\w{4}/)[0];

          await play(page, 'recover');
          assert.deepEqual(await incidentRows(page), [`${code} ×2 Se resolvió solo`]);
          assert.match((await logLines(page))[0], new RegExp(`INFO {2}${code}: se recuperó$`));
          await tray(page).getByText('Funcionando', { exact: true }).waitFor();
          assert.equal(await button(toolbar(page), 'Se arregló').count(), 0);

          await play(page, kind);
          assert.deepEqual(await incidentRows(page), [`${code} ×1 Abierta`, `${code} ×2 Se resolvió solo`]);
          const folios = (await incidentList(page).getByRole('button').allInnerTexts()).map(
            (r) => r.match(/R-\w{4}/)[0],
          );
          assert.equal(folios[1], firstFolio);
          assert.notEqual(folios[0], firstFolio);
        });
      }
      await t.test('several failing: each recovers in the order played', async () => {
        await mountDemo(page);
        for (const kind of ['tablet', 'printer', 'program', 'printer']) await play(page, kind);
        await play(page, 'recover');
        assert.deepEqual(
          (await logLines(page)).slice(0, 3).map((l) => l.replace(/^\S+ /, '')),
          [
            'INFO  PROGRAM_WINDOW_NOT_FOUND: se recuperó',
            'INFO  PRINTER_NOT_READY: se recuperó',
            'INFO  TABLET_UNREACHABLE: se recuperó',
          ],
        );
      });
    },
  );

  await t.test('an incident’s details: the exact reason, its context, its times and the log before it', async (t) => {
    await mountDemo(page);
    const filed = await page.evaluate(() => Date.now());
    const [first, last] = [filed, filed + 3000].map((at) => clockTime.format(at));
    await play(page, 'tablet');
    await jump(page, 3000);
    await play(page, 'internet');
    await play(page, 'tablet');
    const row = incidentList(page).getByRole('button');
    await row.click();
    const details = incidentList(page);
    await details
      .getByText(
        'WebSocket ws://192.168.1.23:47800 cerrado (código 1006, sin respuesta). 3 reintentos fallidos; mDNS: la tablet dejó de anunciarse hace 2 min.',
        { exact: true },
      )
      .waitFor();
    // The context is the register's when the incident was filed: on line then.
    for (const pair of [
      'Empresa: Demo · Tienda principal · Caja 1',
      'Programa: SICAR · Leer la ventana de SICAR',
      'Impresora: EPSON TM-T20III (USB001)',
      'Tablet: Tablet Caja 1 · 192.168.1.23',
      'Connector: 0.1.0 · Windows 11 23H2',
      'Internet: sí',
    ]) {
      await details.getByText(pair, { exact: true }).waitFor();
    }
    await details.getByText(`Primera vez: ${first} · Última: ${last}`, { exact: true }).waitFor();
    const log = await linesOf(details.getByRole('log', { name: 'Registro antes del error' }));
    // The last 12 lines at its repetition, oldest first: the start lines are out of reach by then.
    assert.equal(log.length, 12);
    assert.deepEqual(
      log.slice(-5).map((l) => l.replace(/^\S+ /, '')),
      [
        'WARN  Tablet: sin latido en 30 s',
        'WARN  Reconectando a 192.168.1.23:47800 (1/3)…',
        'WARN  Reconectando (3/3): tiempo agotado',
        'WARN  Tickets en espera: 1',
        `ERROR TABLET_UNREACHABLE: WebSocket ws://192.168.1.23:47800 cerrado (código 1006, sin respuesta). 3 reintentos fallidos; mDNS: la tablet dejó de anunciarse hace 2 min.`,
      ],
    );
    assert.equal(log[0], `${first} INFO  Impresora: EPSON TM-T20III (USB001)`);
    await play(page, 'internet');
    await play(page, 'recover');
    await details.getByText(`Primera vez: ${first} · Última: ${last} · Resuelta: ${last}`, { exact: true }).waitFor();
    await row.click();
    assert.equal(await details.getByText('Motivo exacto').count(), 0);
  });

  await t.test(
    'off line: incidents wait at the register, ratings wait on the tablet, and both go when the internet returns',
    async (t) => {
      await mountDemo(page, readyStart(ticketMethod));
      await play(page, 'internet');
      await button(toolbar(page), 'Regresar internet').waitFor();
      await tray(page).getByText('Funcionando sin internet', { exact: true }).waitFor();
      await tablet(page).getByText('Sin internet', { exact: true }).waitFor();

      await play(page, 'printer');
      await play(page, 'printer');
      assert.deepEqual(await incidentRows(page), ['PRINTER_NOT_READY ×2 En la caja (sin internet)']);
      await incidentList(page).getByRole('button').click();
      await incidentList(page).getByText('Internet: no', { exact: true }).waitFor();
      await play(page, 'recover');
      assert.deepEqual(await incidentRows(page), ['PRINTER_NOT_READY ×2 En la caja (sin internet)']);

      for (const [folio, queued] of [
        [10483, 1],
        [10484, 2],
      ]) {
        await play(page, 'sale');
        await button(tablet(page), 'Dar mi opinión').click();
        await button(tablet(page), 'Siguiente').click();
        await button(tablet(page), 'Mala').click();
        await tablet(page).getByText(`Sin internet · ${queued} por enviar`, { exact: true }).waitFor();
        const thanks = await tablet(page)
          .getByText(/^Se guarda con el folio/)
          .innerText();
        assert.match(
          thanks,
          new RegExp(
            `^Se guarda con el folio ${folio} y el total de \\$[\\d,]+\\.00 en la tablet y se manda cuando vuelva el internet\\.$`,
          ),
        );
        await jump(page, 2500);
      }

      // The status screen promises to tell support, and says why the tablet still works.
      await play(page, 'program');
      const folio = (await incidentList(page).getByRole('button').first().innerText()).match(/R-\w{4}/)[0];
      const status = windowFrame(page);
      await status
        .getByText(`Avisaremos a soporte en cuanto vuelva el internet (folio ${folio}).`, { exact: true })
        .waitFor();
      const offlineNote =
        'Los tickets siguen llegando a la tablet por el WiFi. Las encuestas se guardan en la tablet y se mandan a Mercavo cuando vuelva el internet.';
      await status.getByText(offlineNote, { exact: true }).waitFor();
      await play(page, 'internet');
      await button(toolbar(page), 'Quitar internet').waitFor();
      await status.getByText(`Ya avisamos a soporte (folio ${folio}).`, { exact: true }).waitFor();
      assert.equal(await status.getByText(offlineNote, { exact: true }).count(), 0);
      assert.equal(
        await tablet(page)
          .getByText(/Sin internet/)
          .count(),
        0,
      );
      assert.deepEqual(await incidentRows(page), [
        'PROGRAM_WINDOW_NOT_FOUND ×1 Abierta',
        'PRINTER_NOT_READY ×2 Se resolvió solo',
      ]);
      await tray(page).getByText('Hay un problema', { exact: true }).waitFor();
      // A rating given on line goes at once: the next time off line starts with nothing waiting.
      await play(page, 'sale');
      await button(tablet(page), 'Dar mi opinión').click();
      await button(tablet(page), 'Siguiente').click();
      await button(tablet(page), 'Buena').click();
      await tablet(page)
        .getByText(/^Se guarda con el folio 10485 y el total de \$[\d,]+\.00\.$/)
        .waitFor();
      await play(page, 'internet');
      await tablet(page).getByText('Sin internet', { exact: true }).waitFor();
      assert.equal(
        await tablet(page)
          .getByText(/por enviar/)
          .count(),
        0,
      );
    },
  );

  await t.test(
    'the tablet moved during a sale: the tablet empties at once and nothing of that sale follows',
    async (t) => {
      await mountDemo(page, readyStart(windowMethod));
      await drawAlways(page, 0.99);
      await play(page, 'sale');
      await tick(page, 1000);
      assert.equal(await billHeading(page), 'Tu compra · marcando…');
      const before = await logLines(page);
      await button(toolbar(page), 'La tablet cambió de caja').click();
      await settle(page);
      assert.equal(await billHeading(page), null);
      await tablet(page).getByRole('heading', { name: 'Encuesta de siempre' }).waitFor();
      await windowFrame(page)
        .getByText('La tablet se cambió de caja, así que se desconectó. Si sigue en esta caja, vuelve a conectarla.', {
          exact: true,
        })
        .waitFor();
      await jump(page, 10000);
      assert.equal(await billHeading(page), null);
      assert.equal(await tablet(page).getByRole('listitem').count(), 0);
      // Back on the status screen through the wizard, the log is as the sale left it.
      await button(toolbar(page), 'La tablet escribió el código').click();
      await pressUntil(page, localLog(page), [
        'Revisar y conectar',
        'Conectar',
        'Siguiente',
        'Imprimir prueba',
        'Sí, ya salió. Listo',
      ]);
      assert.deepEqual(await logLines(page), before);
      assert.match(before[0], /Venta en curso: leyendo la ventana$/);
      // The status screen's own button does the same, without a notice and without asking.
      await button(windowFrame(page), 'Desconectar la tablet').click();
      await windowFrame(page).getByRole('heading', { name: 'Conecta la tablet de esta caja' }).waitFor();
      assert.equal(
        await windowFrame(page)
          .getByText(/se desconectó/)
          .count(),
        0,
      );
      await tray(page).getByText('Esperando la tablet', { exact: true }).waitFor();
    },
  );

  await t.test('the status screen lists the last 6 tickets sent to the tablet, newest first', async () => {
    await mountDemo(page, readyStart(ticketMethod));
    const listed = () =>
      windowFrame(page)
        .getByText(/^Folio \d+ · /)
        .allInnerTexts();
    await windowFrame(page)
      .getByText('Todavía no hay ventas. Cobra en tu punto de venta como siempre.', { exact: true })
      .waitFor();
    const sales = toolbar(page).getByRole('button', { name: 'Cobrar una venta', exact: true });
    await sales.evaluate((b) => {
      for (let i = 0; i < 8; i += 1) b.click();
    });
    await settle(page);
    assert.deepEqual(
      (await listed()).map((line) => line.match(/^Folio (\d+)/)[1]),
      ['10490', '10489', '10488', '10487', '10486', '10485'],
    );
  });

  await t.test('the register’s log keeps its last 200 lines; an incident keeps the last 12 it saw', async (t) => {
    await mountDemo(page);
    // 4 start lines and 4 per failure: 204 written, the 4 oldest dropped.
    await button(toolbar(page), 'Falla: impresora').evaluate((b) => {
      for (let i = 0; i < 50; i += 1) b.click();
    });
    await settle(page);
    const lines = await logLines(page);
    assert.equal(lines.length, 200);
    assert.match(lines[0], /ERROR PRINTER_NOT_READY: /);
    assert.match(lines.at(-1), /WARN {2}Copia del ticket: la cola de impresión no avanzó en 10 s$/);
    assert.equal(lines.filter((l) => l.includes('Connector 0.1.0 iniciado')).length, 0);
    assert.deepEqual(await incidentRows(page), ['PRINTER_NOT_READY ×50 Abierta']);
    await incidentList(page).getByRole('button').click();
    const log = await linesOf(incidentList(page).getByRole('log', { name: 'Registro antes del error' }));
    assert.deepEqual(log, lines.slice(0, 12).reverse());
  });
});
