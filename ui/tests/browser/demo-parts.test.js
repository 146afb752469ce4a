// The demonstration's own pictures, each mounted alone with the data it is given: the customer's
// tablet with its poll and timers, the taskbar, the support console; then the whole page in both
// themes and with reduced motion.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import {
  billHeading,
  button,
  incidentList,
  jump,
  linesOf,
  localLog,
  readyStart,
  settle,
  tablet,
  tick,
  toolbar,
  tray,
} from '../support/demo.js';

const suite = browserSuite({ site: 'harness' });

async function mount(page, name, props) {
  await page.evaluate(([n, p]) => window.__harness.mount(n, p), [name, props]);
  await settle(page);
}
async function update(page, props) {
  await page.evaluate((p) => window.__harness.update(p), props);
  await settle(page);
}
const events = (page) => page.evaluate(() => window.__harness.events.splice(0));

const at = '2026-03-02T18:00:00.000Z';
const sale = (folio, items = [{ name: 'Pan blanco grande', price: 48, qty: 2 }]) => ({ folio, at, test: false, items });
const tabletProps = (over = {}) => ({
  connected: true,
  online: true,
  queued: 0,
  ticket: null,
  onRated: { $fn: 'onRated' },
  onDone: { $fn: 'onDone' },
  ...over,
});

const pressed = async (page) =>
  (await tablet(page).getByRole('button', { pressed: true }).allInnerTexts()).map((t) => t.trim());

// One page for all, with reduced motion so that nothing waits for a screen to finish entering
// (and colours are read once transitions are over); the motion case turns it back on.
test('the demonstration’s pictures', async (t) => {
  const app = await suite.open(t, { shell: null, reducedMotion: 'reduce' });
  const { page } = app;

  await t.test('the customer’s tablet', async (t) => {
    const screen = tablet(page);

    await t.test('its header and resting screen follow the pairing and the internet', async () => {
      const cases = [
        [{ connected: false, online: true, queued: 0 }, [], 'Encuesta de siempre'],
        [{ connected: true, online: true, queued: 0 }, ['POS conectado · WiFi'], '¡Bienvenido!'],
        [{ connected: true, online: false, queued: 0 }, ['Sin internet', 'POS conectado · WiFi'], '¡Bienvenido!'],
        [{ connected: true, online: false, queued: 3 }, ['Sin internet · 3 por enviar', 'POS conectado · WiFi'], null],
        [{ connected: false, online: false, queued: 1 }, ['Sin internet · 1 por enviar'], 'Encuesta de siempre'],
      ];
      const bodies = {
        '¡Bienvenido!': 'Aquí verás tu compra mientras la marcamos y, al pagar, te pedimos tu opinión.',
        'Encuesta de siempre':
          'Sin POS conectado, la tablet funciona igual que hoy (las preguntas siempre a la vista).',
      };
      await mount(page, 'TabletPreview', tabletProps());
      for (const [props, pills, title] of cases) {
        await update(page, tabletProps(props));
        const name = JSON.stringify(props);
        const shown = [];
        for (const pill of ['Sin internet', /^Sin internet · \d+ por enviar$/, 'POS conectado · WiFi']) {
          const found = screen.getByText(pill, { exact: true });
          if ((await found.count()) === 1) shown.push(await found.innerText());
        }
        assert.deepEqual(shown, pills, name);
        if (title) {
          assert.deepEqual(await screen.getByRole('heading').allInnerTexts(), [title], name);
          await screen.getByText(bodies[title], { exact: true }).waitFor();
        }
        await screen.getByText('Demo', { exact: true }).waitFor();
        await screen.getByText('Caja 1 · Tienda principal', { exact: true }).waitFor();
      }
    });

    await t.test('the bill while marked, once closed, and for the test print', async () => {
      const cases = [
        [sale(null, []), 'Tu compra · marcando…', ['Esperando el primer producto…'], 'Llevas$0.00', false],
        [sale(null), 'Tu compra · marcando…', ['2 × Pan blanco grande\n$96.00'], 'Llevas$96.00', false],
        [
          sale(10490, [
            { name: 'Huevo 18 piezas', price: 68, qty: 1 },
            { name: 'Arroz 1 kg', price: 1500, qty: 3 },
          ]),
          'Tu compra · Folio 10490',
          ['1 × Huevo 18 piezas\n$68.00', '3 × Arroz 1 kg\n$4,500.00'],
          'Total$4,568.00',
          true,
        ],
        [
          { ...sale(10483, [{ name: 'Ticket de prueba', price: 0, qty: 1 }]), test: true },
          'Ticket de prueba · Folio 10483',
          ['1 × Ticket de prueba\n$0.00'],
          'Total$0.00',
          true,
        ],
      ];
      for (const [ticket, heading, lines, total, closed] of cases) {
        await mount(page, 'TabletPreview', tabletProps({ ticket }));
        assert.equal(await billHeading(page), heading);
        assert.deepEqual(await screen.getByRole('listitem').allInnerTexts(), lines, heading);
        assert.equal((await screen.getByText(/^(Llevas|Total)\s*\$/).textContent()).trim(), total, heading);
        assert.equal(await screen.getByText('¡Gracias por tu compra!', { exact: true }).count(), closed ? 1 : 0);
        assert.equal(await button(screen, 'Dar mi opinión').count(), closed ? 1 : 0);
      }
    });

    await t.test(
      'the poll: an exclusive option stands alone, any other drives it out, a second tap deselects',
      async () => {
        const cases = [
          [
            ['Frutas y verduras', 'Carnicería'],
            ['Frutas y verduras', 'Carnicería'],
          ],
          [
            ['Carnicería', 'Frutas y verduras'],
            ['Frutas y verduras', 'Carnicería'],
          ],
          [['Frutas y verduras', 'Carnicería', 'Todo está bien'], ['Todo está bien']],
          [['Frutas y verduras', 'Carnicería', 'Todo está bien', 'Abarrotes'], ['Abarrotes']],
          [['Abarrotes', 'Abarrotes'], []],
          [['Todo está bien', 'Todo está bien'], []],
          [['Todo está bien', 'Limpieza y orden', 'Caja y atención', 'Limpieza y orden'], ['Caja y atención']],
        ];
        for (const [taps, selection] of cases) {
          await mount(page, 'TabletPreview', tabletProps({ ticket: sale(10483) }));
          await button(screen, 'Dar mi opinión').click();
          await screen.getByRole('heading', { name: '¿Qué área necesita mejorar?' }).waitFor();
          await screen.getByText('Elige una o varias opciones', { exact: true }).waitFor();
          for (const option of taps) await button(screen, option).click();
          assert.deepEqual(await pressed(page), selection, taps.join(' → '));
        }
        // A new sale starts over on its bill with nothing selected.
        await update(page, tabletProps({ ticket: sale(10484) }));
        assert.equal(await billHeading(page), 'Tu compra · Folio 10484');
        await button(screen, 'Dar mi opinión').click();
        assert.deepEqual(await pressed(page), []);
        // "Siguiente" leads on whatever is selected.
        await button(screen, 'Siguiente').click();
        await screen.getByRole('heading', { name: '¿Cómo fue la atención en general?' }).waitFor();
      },
    );

    await t.test(
      'the timers: the poll opens 5 s after the bill closes, the thanks last 2.5 s, each sale asks the next question',
      async () => {
        await mount(page, 'TabletPreview', tabletProps({ ticket: sale(null) }));
        // A sale being marked never asks.
        await jump(page, 10000);
        assert.equal(await billHeading(page), 'Tu compra · marcando…');
        await events(page);
        const questions = [
          '¿Qué área necesita mejorar?',
          '¿Qué fue lo que no te gustó?',
          '¿Por qué te gusta venir a esta tienda?',
          '¿Qué área necesita mejorar?',
        ];
        for (const [index, question] of questions.entries()) {
          const folio = 10483 + index;
          await update(page, tabletProps({ ticket: sale(folio) }));
          await tick(page, 4900);
          assert.equal(await billHeading(page), `Tu compra · Folio ${folio}`);
          await tick(page, 100);
          await screen.getByRole('heading', { name: question }).waitFor();
          await button(screen, 'Siguiente').click();
          await screen.getByRole('heading', { name: '¿Cómo fue la atención en general?' }).waitFor();
          await screen.getByText('Toca la carita que mejor te represente', { exact: true }).waitFor();
          assert.deepEqual(
            (await screen.getByRole('button').allInnerTexts()).map((s) => s.trim()),
            ['Buena', 'Regular', 'Mala'],
          );
          assert.equal(await screen.locator('svg[aria-hidden="true"]').count(), 3);
          await button(screen, 'Regular').click();
          await screen.getByRole('heading', { name: '¡Gracias por tu opinión!' }).waitFor();
          await screen.getByText(`Se guarda con el folio ${folio} y el total de $96.00.`, { exact: true }).waitFor();
          await tick(page, 2400);
          assert.deepEqual(await events(page), [{ fn: 'onRated', args: ['regular'] }]);
          await tick(page, 100);
          assert.deepEqual(await events(page), [{ fn: 'onDone', args: [] }]);
        }
      },
    );

    await t.test('a screen left before its timer runs out drops it', async () => {
      // Opened by hand before the 5 s: the rating is not pushed back to the question.
      await mount(page, 'TabletPreview', tabletProps({ ticket: sale(10483) }));
      await tick(page, 2000);
      await button(screen, 'Dar mi opinión').click();
      await button(screen, 'Siguiente').click();
      await tick(page, 6000);
      await screen.getByRole('heading', { name: '¿Cómo fue la atención en general?' }).waitFor();
      // A new sale during the thanks: no end of the thanks, and the new bill.
      await button(screen, 'Buena').click();
      await tick(page, 1000);
      await update(page, tabletProps({ ticket: sale(null) }));
      await tick(page, 5000);
      assert.equal(await billHeading(page), 'Tu compra · marcando…');
      assert.deepEqual(await events(page), [{ fn: 'onRated', args: ['good'] }]);
      // The test print thanks the presenter instead.
      await update(page, tabletProps({ ticket: { ...sale(10484), test: true } }));
      await button(screen, 'Dar mi opinión').click();
      await button(screen, 'Siguiente').click();
      await button(screen, 'Mala').click();
      await screen.getByText('Así lo verán tus clientes.', { exact: true }).waitFor();
    });
  });

  await t.test('the taskbar and the support console', async (t) => {
    await t.test('the taskbar’s status: a problem first, then the step', async () => {
      const cases = [
        [{ step: 'code', online: true, problem: true }, 'Hay un problema'],
        [{ step: 'ready', online: false, problem: true }, 'Hay un problema'],
        [{ step: 'code', online: false, problem: false }, 'Esperando la tablet'],
        [{ step: 'ready', online: true, problem: false }, 'Funcionando'],
        [{ step: 'ready', online: false, problem: false }, 'Funcionando sin internet'],
        [{ step: 'pos', online: true, problem: false }, 'Configurando'],
        [{ step: 'printer', online: false, problem: false }, 'Configurando'],
        [{ step: 'test', online: true, problem: false }, 'Configurando'],
      ];
      await mount(page, 'TrayPreview', cases[0][0]);
      for (const [props, text] of cases) {
        await update(page, props);
        assert.deepEqual(
          (await tray(page).innerText()).split('\n').filter(Boolean),
          ['Barra de Windows', text, '12:45'],
          JSON.stringify(props),
        );
      }
    });

    const incident = (over) => ({
      folio: 'R-7KQ2',
      kind: 'printer',
      code: 'PRINTER_NOT_READY',
      title: 'La impresora no responde',
      human: 'Revisa que esté prendida.',
      reason: 'WritePrinter falló: el dispositivo no está listo.',
      context: [
        ['Empresa', 'Demo · Tienda principal · Caja 1'],
        ['Internet', 'sí'],
      ],
      log: [
        { at: '2026-03-02T18:00:00.000Z', level: 'WARN', text: 'Reintento 1/3 de lectura de la cola…' },
        { at: '2026-03-02T18:00:01.000Z', level: 'ERROR', text: 'PRINTER_NOT_READY: sin respuesta\n  segunda línea' },
      ],
      first: '2026-03-02T18:00:01.000Z',
      last: '2026-03-02T18:04:05.000Z',
      count: 1,
      resolvedAt: null,
      sent: true,
      ...over,
    });

    await t.test('each incident in one row: its folio, title, count, state and last time', async () => {
      const resolved = '2026-03-02T18:05:00.000Z';
      const cases = [
        [{}, 'R-7KQ2 La impresora no responde Demo · Caja 1 · PRINTER_NOT_READY Abierta 12:04'],
        [
          { count: 3, resolvedAt: resolved },
          'R-7KQ2 La impresora no responde Demo · Caja 1 · PRINTER_NOT_READY 3 veces Se resolvió solo 12:04',
        ],
        [
          { sent: false },
          'R-7KQ2 La impresora no responde Demo · Caja 1 · PRINTER_NOT_READY En la caja (sin internet) 12:04',
        ],
        [
          { sent: false, count: 2, resolvedAt: resolved },
          'R-7KQ2 La impresora no responde Demo · Caja 1 · PRINTER_NOT_READY 2 veces En la caja (sin internet) 12:04',
        ],
      ];
      for (const [over, row] of cases) {
        await mount(page, 'IncidentConsole', { incidents: [incident(over)], logs: [] });
        const text = (await incidentList(page).getByRole('button').innerText()).split(/\s*\n\s*/).join(' ');
        assert.equal(text, row, JSON.stringify(over));
      }
    });

    await t.test('a row opens its details and closes the others; a second tap closes it', async () => {
      await mount(page, 'IncidentConsole', {
        incidents: [
          incident({ folio: 'R-AAAA', title: 'Primera' }),
          incident({ folio: 'R-BBBB', title: 'Segunda', resolvedAt: '2026-03-02T18:05:00.000Z' }),
        ],
        logs: [],
      });
      const rows = incidentList(page).getByRole('button');
      const expanded = async () => Promise.all([0, 1].map(async (i) => rows.nth(i).getAttribute('aria-expanded')));
      assert.deepEqual(await expanded(), ['false', 'false']);
      await rows.nth(0).click();
      assert.deepEqual(await expanded(), ['true', 'false']);
      const details = incidentList(page);
      await details.getByText('Motivo exacto', { exact: true }).waitFor();
      await details.getByText('WritePrinter falló: el dispositivo no está listo.', { exact: true }).waitFor();
      await details.getByText('Empresa: Demo · Tienda principal · Caja 1', { exact: true }).waitFor();
      await details.getByText('Primera vez: 12:00:01 · Última: 12:04:05', { exact: true }).waitFor();
      assert.deepEqual(await linesOf(details.getByRole('log', { name: 'Registro antes del error' })), [
        '12:00:00 WARN  Reintento 1/3 de lectura de la cola…',
        '12:00:01 ERROR PRINTER_NOT_READY: sin respuesta\n  segunda línea',
      ]);
      await rows.nth(1).click();
      assert.deepEqual(await expanded(), ['false', 'true']);
      await details
        .getByText('Primera vez: 12:00:01 · Última: 12:04:05 · Resuelta: 12:05:00', { exact: true })
        .waitFor();
      assert.equal(await details.getByText('Motivo exacto').count(), 1);
      await rows.nth(1).click();
      assert.deepEqual(await expanded(), ['false', 'false']);
      assert.equal(await details.getByText('Motivo exacto').count(), 0);
    });

    await t.test('the register’s log, newest first, each level in its colour; empty, it says so', async () => {
      await mount(page, 'IncidentConsole', { incidents: [], logs: [] });
      await page
        .getByText(
          'Sin incidencias. Cuando algo falle en una caja aparece aquí, con el motivo exacto. (Prueba con "Falla: …" arriba).',
          { exact: true },
        )
        .waitFor();
      await localLog(page).getByText('Vacío', { exact: true }).waitFor();
      await page.getByText('Registro local de la caja (no se envía)', { exact: true }).waitFor();
      await page
        .getByText('Se guarda en la computadora 7 días. A Mercavo solo viaja lo que acompaña a una incidencia.', {
          exact: true,
        })
        .waitFor();

      const logs = [
        { at: '2026-03-02T18:00:00.000Z', level: 'INFO', text: 'Connector 0.1.0 iniciado' },
        { at: '2026-03-02T18:00:02.000Z', level: 'WARN', text: 'Tablet: sin latido en 30 s' },
        { at: '2026-03-02T18:00:03.000Z', level: 'ERROR', text: 'TABLET_UNREACHABLE: <b>sin</b> respuesta' },
      ];
      await update(page, { incidents: [], logs });
      assert.deepEqual(await linesOf(localLog(page)), [
        '12:00:03 ERROR TABLET_UNREACHABLE: <b>sin</b> respuesta',
        '12:00:02 WARN  Tablet: sin latido en 30 s',
        '12:00:00 INFO  Connector 0.1.0 iniciado',
      ]);
      // Each level in its colour, the time dimmed, whatever the theme.
      const colour = (locator) => locator.evaluate((e) => getComputedStyle(e).color);
      const probe = (css) =>
        page.evaluate((value) => {
          const span = document.createElement('span');
          span.style.color = value;
          document.body.append(span);
          const computed = getComputedStyle(span).color;
          span.remove();
          return computed;
        }, css);
      const log = localLog(page);
      for (const [text, css] of [
        ['ERROR', 'oklch(70.4% .191 22.216)'],
        ['WARN', 'oklch(87.9% .169 91.605)'],
        ['INFO', 'oklch(84.5% .143 164.978)'],
        // White at 40 %.
        ['12:00:00', 'color-mix(in oklab, #fff 40%, transparent)'],
      ]) {
        assert.equal(await colour(log.getByText(text, { exact: true })), await probe(css), text);
      }
    });
  });

  await t.test('the page in both themes and with reduced motion', async (t) => {
    const probe = (css) =>
      page.evaluate((value) => {
        const span = document.createElement('span');
        span.style.color = value;
        document.body.append(span);
        const computed = getComputedStyle(span).color;
        span.remove();
        return computed;
      }, css);
    const style = (locator, property) => locator.evaluate((e, p) => getComputedStyle(e)[p], property);

    await page.evaluate((s) => window.__harness.mount('DemoApp', { start: s }), readyStart());
    await button(toolbar(page), 'Falla: impresora').click();
    const badge = page.getByText('MAQUETA', { exact: true });
    const fixed = button(toolbar(page), 'Se arregló');
    const themes = [
      ['light', 'Cambiar a tema oscuro', 'oklch(47.3% .137 46.201)', 'oklch(50.8% .118 165.612)', '#f5f5f7'],
      ['dark', 'Cambiar a tema claro', 'oklch(87.9% .169 91.605)', 'oklch(84.5% .143 164.978)', '#161618'],
    ];
    for (const [theme, toggle, badgeText, fixedText, canvas] of themes) {
      await t.test(theme, async () => {
        if (theme === 'dark') await page.getByRole('button', { name: 'Cambiar a tema oscuro' }).click();
        await page.getByRole('button', { name: toggle }).waitFor();
        await until(async () => assert.equal(await style(badge, 'color'), await probe(badgeText)));
        await until(async () => assert.equal(await style(fixed, 'color'), await probe(fixedText)));
        // The tablet's screen has the page's canvas colour; the page's text is ink on it.
        assert.equal(await style(tablet(page), 'backgroundColor'), await probe(canvas));
      });
    }

    await t.test('motion: bill lines fade in and the marking dot pulses, unless the user asks for less', async () => {
      await button(toolbar(page), 'Se arregló').click();
      await button(toolbar(page), 'Cobrar una venta').click();
      await tick(page, 900);
      const line = tablet(page).getByRole('listitem').first();
      const motions = async () => ({
        line: [await style(line, 'animationName'), await style(line, 'animationDuration')],
        dot: await style(tablet(page).getByRole('heading').locator('[aria-hidden="true"]'), 'animationIterationCount'),
      });
      assert.deepEqual(await motions(), { line: ['fade-in', '1e-05s'], dot: '1' });
      await page.emulateMedia({ reducedMotion: 'no-preference' });
      assert.deepEqual(await motions(), { line: ['fade-in', '0.4s'], dot: 'infinite' });
    });
  });
});
