// The calibration panel in Chromium with the fake shell: capture, the learned profile over its
// picture, previews, saving and removing, and the preview picture kept out of the page's text.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, fail, hold } from '../support/fakeShell.js';
import {
  assertNothingRan,
  calibrateAnswer,
  clearEvents,
  events,
  hostileNames,
  item,
  learnedProfile,
  mount,
  update,
} from './status-fixtures.js';

const suite = browserSuite({ site: 'harness' });

const money = (cents) => new Intl.NumberFormat('es-MX', { style: 'currency', currency: 'MXN' }).format(cents / 100);
const button = (page, name) => page.getByRole('button', { name, exact: true });
const text = (page, value) => page.getByText(value, { exact: true });
const props = (over = {}) => ({ program: 'sicar', layout: null, onLayout: { $fn: 'onLayout' }, ...over });

async function openPanel(page, over) {
  await mount(page, 'CalibrationPanel', props(over));
  await button(page, 'Calibrar').click();
  await button(page, 'Cerrar').waitFor();
}

// The lines drawn over the picture, by their tooltips, with their place across it.
const edgeLines = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#root [title^="Inicio de"], #root [title^="Fin de"]')].map((line) => [
      line.title,
      line.style.left,
    ]),
  );

test('the heading says which profile the live reading uses; the panel folds and unfolds', async (t) => {
  const app = await suite.open(t, { shell: {} });
  const { page } = app;
  const cases = [
    [{ layout: { two_line: true } }, 'Usando el perfil calibrado (dos líneas por producto).'],
    [{ layout: { two_line: false }, program: 'eleventa' }, 'Usando el perfil calibrado (una línea por producto).'],
    [{ layout: null }, 'Usando el perfil de SICAR incluido.'],
    [{ layout: null, program: 'other' }, 'Para programas sin perfil incluido o si la lectura falla.'],
    [{ layout: null, program: null }, 'Para programas sin perfil incluido o si la lectura falla.'],
  ];
  for (const [over, line] of cases) {
    await mount(page, 'CalibrationPanel', props(over));
    await text(page, 'Calibrar con una venta').waitFor();
    await text(page, line).waitFor();
    assert.equal(await text(page, 'Capturar y aprender').count(), 0, 'folded at first');
  }

  await button(page, 'Calibrar').click();
  await page.getByRole('listitem').first().waitFor();
  assert.deepEqual(await page.getByRole('listitem').allInnerTexts(), [
    'En tu punto de venta abre una venta con 2 a 4 productos (sin cobrarla).',
    'Deja la ventana visible y presiona “Capturar y aprender”.',
    'Revisa que los productos y el total coincidan y guarda.',
  ]);
  // No program chosen: nothing to capture.
  assert.equal(await button(page, 'Capturar y aprender').isDisabled(), true);
  await button(page, 'Cerrar').click();
  await button(page, 'Calibrar').waitFor();
  assert.equal(await button(page, 'Capturar y aprender').count(), 0);
});

test('a capture: busy while it runs, then the picture with its edges, the checks, the sale and the totals', async (t) => {
  const app = await suite.open(t, { shell: { calibrate: [hold()] } });
  const { page, shell } = app;
  await openPanel(page);
  await button(page, 'Capturar y aprender').click();
  const busy = button(page, 'Capturando y leyendo…');
  await busy.waitFor();
  assert.equal(await busy.isDisabled(), true);
  assert.deepEqual((await shell.calls('calibrate')).map((c) => c.args), [{ program: 'sicar' }]);

  await shell.release(
    'calibrate',
    answer(
      calibrateAnswer({
        learned: { desc_left: 0.1, desc_right: 0.55, amount_left: 0.8, total_at: null },
        items: [item('Coca-Cola 600 ml', 3600, 2), item('Sabritas', 1850), item('Jamón', 4725, 0.125)],
        total: 10175,
        checks: { status: 'warn', issues: ['El renglón 2 no cuadra con su precio'], row_warnings: [1] },
      }),
    ),
  );
  const picture = page.getByRole('img', { name: 'Captura con lo detectado' });
  await picture.waitFor();
  await button(page, 'Capturar y aprender').waitFor();
  assert.deepEqual(await edgeLines(page), [
    ['Inicio de Descripción', '10%'],
    ['Fin de Descripción', '55%'],
    ['Inicio de Importe', '80%'],
  ]);
  await text(
    page,
    'Líneas: azul = inicio/fin de Descripción · ámbar = inicio de Importe. Guardada en /home/caja/.local/share/Mercavo Connector/captures/calibracion-sicar-20260302-120000.png',
  ).waitFor();
  assert.deepEqual((await page.getByRole('status').innerText()).split(/\n+/), [
    'Revisa estos detalles antes de guardar:',
    'El renglón 2 no cuadra con su precio',
  ]);
  assert.deepEqual(
    await page.getByRole('group').evaluateAll((cells) => cells.map((c) => c.getAttribute('aria-label'))),
    ['Inicio nombre', 'Fin nombre', 'Inicio importe'],
  );
  assert.equal(await page.getByTitle('Mover a la izquierda').count(), 3);
  assert.equal(await page.getByTitle('Mover a la derecha').count(), 3);
  const saleLines = page.getByRole('listitem').filter({ hasText: '×' });
  assert.deepEqual(await saleLines.allInnerTexts(), [
    `2 × Coca-Cola 600 ml\n${money(3600)}`,
    `1 × Sabritas\n${money(1850)}`,
    `0.125 × Jamón\n${money(4725)}`,
  ]);
  // Only the second line is marked.
  const backgrounds = await saleLines.evaluateAll((lines) => lines.map((l) => getComputedStyle(l).backgroundColor));
  assert.equal(backgrounds[0], backgrounds[2]);
  assert.notEqual(backgrounds[1], backgrounds[0]);
  await text(page, money(10175)).waitFor();
  await text(page, '¿El total está mal? Elige cuál es:').waitFor();
  assert.deepEqual(await page.getByRole('button', { name: /^\$/ }).allInnerTexts(), ['$54.50', '$100.00']);
  assert.equal(await button(page, 'Guardar perfil').isEnabled(), true);
});

test('checks, edges and totals of other captures', async (t) => {
  const app = await suite.open(t, { shell: { calibrate: [answer(calibrateAnswer())] } });
  const { page, shell } = app;
  const cases = [
    {
      name: 'all good',
      answer: calibrateAnswer(),
      checks: ['Todo cuadra al 100% (productos, cantidades y total).'],
      lines: [
        ['Inicio de Descripción', '10%'],
        ['Fin de Descripción', '60%'],
        ['Inicio de Importe', '80%'],
      ],
      cells: ['Inicio nombre', 'Fin nombre', 'Inicio importe'],
      save: true,
    },
    {
      name: 'no end of the name column: two lines and two cells from the left',
      answer: calibrateAnswer({ learned: { desc_left: 0.12, amount_left: 0.7, desc_right: null }, total: null }),
      checks: ['Todo cuadra al 100% (productos, cantidades y total).'],
      lines: [
        ['Inicio de Descripción', '12%'],
        ['Inicio de Importe', '70%'],
      ],
      cells: ['Inicio nombre', 'Inicio importe'],
      total: 'no encontrado',
      save: true,
    },
    {
      name: 'no header found: the red box, no sale to save, no candidates',
      answer: {
        ...calibrateAnswer({
          checks: {
            status: 'error',
            issues: ['No encontramos el encabezado de la tabla (Cant, Descripción, Precio, Importe).'],
            row_warnings: [],
          },
          candidates: [],
        }),
        calibration: {
          ...calibrateAnswer().calibration,
          profile: learnedProfile(null),
          read: null,
          checks: {
            status: 'error',
            issues: ['No encontramos el encabezado de la tabla (Cant, Descripción, Precio, Importe).'],
            row_warnings: [],
          },
          total_candidates: [],
        },
      },
      checks: ['No se pudo validar la lectura:', 'No encontramos el encabezado de la tabla (Cant, Descripción, Precio, Importe).'],
      lines: [],
      cells: null,
      save: false,
    },
    {
      name: 'checks fine but no items read',
      answer: calibrateAnswer({ items: [], total: 2500 }),
      checks: ['Todo cuadra al 100% (productos, cantidades y total).'],
      lines: [
        ['Inicio de Descripción', '10%'],
        ['Fin de Descripción', '60%'],
        ['Inicio de Importe', '80%'],
      ],
      cells: ['Inicio nombre', 'Fin nombre', 'Inicio importe'],
      save: false,
    },
  ];
  for (const c of cases) {
    await shell.script('calibrate', answer(c.answer));
    await openPanel(page);
    await button(page, 'Capturar y aprender').click();
    await button(page, 'Volver a capturar').waitFor();
    assert.deepEqual((await page.getByRole('status').innerText()).split(/\n+/), c.checks, c.name);
    assert.deepEqual(await edgeLines(page), c.lines, c.name);
    if (c.cells) {
      const cells = page.getByRole('group');
      assert.deepEqual(await cells.evaluateAll((all) => all.map((cell) => cell.getAttribute('aria-label'))), c.cells, c.name);
      // Cells fill the three columns from the left.
      const columns = await cells.evaluateAll((all) => all.map((cell) => cell.offsetLeft));
      assert.deepEqual([...columns].sort((a, b) => a - b), columns, c.name);
    } else {
      assert.equal(await page.getByRole('group').count(), 0, c.name);
      assert.equal(await page.getByTitle('Mover a la derecha').count(), 0, c.name);
    }
    if (c.total) await text(page, c.total).waitFor();
    assert.equal(await button(page, 'Guardar perfil').isEnabled(), c.save, c.name);
    if (c.answer.calibration.total_candidates.length === 0) {
      assert.equal(await text(page, '¿El total está mal? Elige cuál es:').count(), 0, c.name);
    }
  }
});

test('nudges and a chosen total are previewed on the same capture; the lines move with the answer', async (t) => {
  const start = calibrateAnswer({ learned: { desc_left: 0.351, desc_right: 0.6, amount_left: 0.975, total_at: null } });
  const app = await suite.open(t, { shell: { calibrate: [answer(start)], calibrate_preview: [hold()] } });
  const { page, shell } = app;
  const working = start.calibration.profile;
  await openPanel(page);
  await button(page, 'Capturar y aprender').click();
  await button(page, 'Guardar perfil').click();
  await text(page, 'Guardado. La lectura en vivo ya usa este perfil.').waitFor();

  // Right on the name's start: the profile alone, that edge 0.361; the line waits for the answer.
  await page.getByRole('group', { name: 'Inicio nombre' }).getByRole('button', { name: '→' }).click();
  await until(async () => assert.equal(await shell.held('calibrate_preview'), 1));
  assert.deepEqual((await shell.calls('calibrate_preview'))[0].args, {
    profile: { ...working, learned: { ...working.learned, desc_left: 0.361 } },
  });
  assert.deepEqual((await edgeLines(page))[0], ['Inicio de Descripción', '35.1%']);
  const moved = { ...working, learned: { ...working.learned, desc_left: 0.361 } };
  await shell.release(
    'calibrate_preview',
    answer({
      checks: { status: 'warn', issues: ['Falta un producto'], row_warnings: [] },
      profile: moved,
      read: { cart: { items: [item('Coca-Cola 600 ml', 3600, 2)], total_cents: 3600 } },
    }),
  );
  await until(async () => assert.deepEqual((await edgeLines(page))[0], ['Inicio de Descripción', '36.1%']));
  await text(page, 'Falta un producto').waitFor();
  // A successful preview clears the saved mark.
  assert.equal(await text(page, 'Guardado. La lectura en vivo ya usa este perfil.').count(), 0);
  const picture = await page.getByRole('img', { name: 'Captura con lo detectado' }).getAttribute('src');

  // The amount's start at 0.975 moved right: 0.98, held there.
  await shell.script('calibrate_preview', hold());
  await page.getByRole('group', { name: 'Inicio importe' }).getByRole('button', { name: '→' }).click();
  await until(async () => assert.equal(await shell.held('calibrate_preview'), 1));
  assert.equal((await shell.calls('calibrate_preview'))[1].args.profile.learned.amount_left, 0.98);
  assert.equal('fx' in (await shell.calls('calibrate_preview'))[1].args, false);
  const atBorder = { ...moved, learned: { ...moved.learned, amount_left: 0.98 } };
  await shell.release('calibrate_preview', answer({ checks: null, profile: atBorder, read: null }));
  await until(async () => assert.deepEqual((await edgeLines(page))[2], ['Inicio de Importe', '98%']));
  await shell.script('calibrate_preview', answer({ checks: null, profile: atBorder, read: null }));
  await page.getByRole('group', { name: 'Inicio importe' }).getByRole('button', { name: '→' }).click();
  await until(async () => assert.equal(await shell.count('calibrate_preview'), 3));
  assert.equal((await shell.calls('calibrate_preview'))[2].args.profile.learned.amount_left, 0.98);

  // Picking a total sends the working profile with its position.
  await page.getByRole('button', { name: '$100.00', exact: true }).click();
  await until(async () => assert.equal(await shell.count('calibrate_preview'), 4));
  assert.deepEqual((await shell.calls('calibrate_preview'))[3].args, { profile: atBorder, fx: 0.85, fy: 0.95 });

  // A failed preview shows its error and keeps the working state; only a capture clears it.
  await shell.script('calibrate_preview', fail('Primero calibra con una venta.'));
  await page.getByRole('group', { name: 'Fin nombre' }).getByRole('button', { name: '←' }).click();
  await text(page, 'Primero calibra con una venta.').waitFor();
  assert.deepEqual(await edgeLines(page), [
    ['Inicio de Descripción', '36.1%'],
    ['Fin de Descripción', '60%'],
    ['Inicio de Importe', '98%'],
  ]);
  await shell.script('calibrate_preview', answer({ checks: null, profile: moved, read: null }));
  await page.getByRole('group', { name: 'Fin nombre' }).getByRole('button', { name: '→' }).click();
  await until(async () => assert.deepEqual((await edgeLines(page))[2], ['Inicio de Importe', '97.5%']));
  await text(page, 'Primero calibra con una venta.').waitFor();
  // Previews never change the picture, its path or the totals offered.
  assert.equal(await page.getByRole('img', { name: 'Captura con lo detectado' }).getAttribute('src'), picture);
  assert.deepEqual(await page.getByRole('button', { name: /^\$/ }).allInnerTexts(), ['$54.50', '$100.00']);

  await button(page, 'Volver a capturar').click();
  await until(async () => assert.equal(await text(page, 'Primero calibra con una venta.').count(), 0));
});

test('saving and removing go through the flow; the heading and the remove button follow its layout', async (t) => {
  const app = await suite.open(t, { shell: { calibrate: [answer(calibrateAnswer())] } });
  const { page } = app;
  const saved = calibrateAnswer().calibration.profile;
  await openPanel(page);
  assert.equal(await button(page, 'Volver al perfil de SICAR incluido').count(), 0);
  await button(page, 'Capturar y aprender').click();
  await button(page, 'Guardar perfil').click();
  await text(page, 'Guardado. La lectura en vivo ya usa este perfil.').waitFor();
  assert.deepEqual(await events(page), [{ fn: 'onLayout', args: [saved] }]);

  // The flow saves it and hands it back as the layout.
  await update(page, props({ layout: saved }));
  await text(page, 'Usando el perfil calibrado (una línea por producto).').waitFor();
  await clearEvents(page);
  await button(page, 'Volver al perfil de SICAR incluido').click();
  assert.deepEqual(await events(page), [{ fn: 'onLayout', args: [null] }]);
  await update(page, props({ layout: null }));
  await text(page, 'Usando el perfil de SICAR incluido.').waitFor();
  assert.equal(await button(page, 'Volver al perfil de SICAR incluido').count(), 0);

  await update(page, props({ layout: { ...saved, two_line: true }, program: 'eleventa' }));
  await text(page, 'Usando el perfil calibrado (dos líneas por producto).').waitFor();
  await button(page, 'Quitar el perfil calibrado').waitFor();
  // A new capture clears the saved mark.
  await button(page, 'Volver a capturar').click();
  await until(async () => assert.equal(await text(page, 'Guardado. La lectura en vivo ya usa este perfil.').count(), 0));
});

test('a failed capture shows its error and keeps the previous result; folding keeps everything', async (t) => {
  const app = await suite.open(t, {
    shell: { calibrate: [fail('No se pudo capturar la ventana.'), answer(calibrateAnswer()), fail('Primero elige el programa de venta.')] },
  });
  const { page } = app;
  await openPanel(page);
  await button(page, 'Capturar y aprender').click();
  await text(page, 'No se pudo capturar la ventana.').waitFor();
  assert.equal(await page.getByRole('img').count(), 0);
  await button(page, 'Capturar y aprender').click();
  await page.getByRole('img', { name: 'Captura con lo detectado' }).waitFor();
  assert.equal(await text(page, 'No se pudo capturar la ventana.').count(), 0);
  await button(page, 'Volver a capturar').click();
  await text(page, 'Primero elige el programa de venta.').waitFor();
  await page.getByRole('img', { name: 'Captura con lo detectado' }).waitFor();

  await button(page, 'Cerrar').click();
  await button(page, 'Calibrar').click();
  await text(page, 'Primero elige el programa de venta.').waitFor();
  await page.getByRole('img', { name: 'Captura con lo detectado' }).waitFor();
  assert.equal(await page.getByTitle('Inicio de Importe').count(), 1);
});

test('names, warnings, issues and totals from the capture are shown as they are, never run as markup', async (t) => {
  const items = hostileNames.map((name, i) => item(name, 100 * (i + 1)));
  const checks = { status: 'warn', issues: hostileNames.map((name) => `Revisa ${name}`), row_warnings: [0, 4] };
  const candidates = hostileNames.map((name, i) => [name, 0.85, 0.5 + i / 10]);
  const path = '/tmp/<b>captura</b>.png';
  const previewed = [...items].reverse();
  const app = await suite.open(t, {
    shell: {
      calibrate: [answer({ ...calibrateAnswer({ items, checks, candidates }), path })],
      calibrate_preview: [
        answer({
          profile: learnedProfile({ desc_left: 0.1, desc_right: 0.6, amount_left: 0.8, total_at: [0.85, 0.5] }),
          read: { cart: { items: previewed, total_cents: 100 } },
          checks: { status: 'error', issues: [hostileNames[1]], row_warnings: [2] },
        }),
      ],
    },
  });
  const { page } = app;
  const section = page.locator('#root section');
  await openPanel(page);
  await button(page, 'Capturar y aprender').click();

  // The item lines, quantity first, then each name exactly as it came.
  const itemNames = async () =>
    (await page.getByRole('listitem').allInnerTexts())
      .filter((line) => line.startsWith('1 × '))
      .map((line) => line.split('\n')[0].slice('1 × '.length));
  const issues = () => page.getByRole('status').getByRole('listitem').allInnerTexts();
  await until(async () => assert.deepEqual(await itemNames(), hostileNames));
  assert.deepEqual(await issues(), checks.issues);
  for (const name of hostileNames) assert.equal(await button(page, name).count(), 1, name);
  await text(
    page,
    `Líneas: azul = inicio/fin de Descripción · ámbar = inicio de Importe. Guardada en ${path}`,
  ).waitFor();
  await assertNothingRan(app, section, { images: 1 });

  // A chosen total brings another read of the same names, shown the same way.
  await button(page, hostileNames[0]).click();
  await until(async () => assert.deepEqual(await itemNames(), previewed.map((i) => i.name)));
  assert.deepEqual(await issues(), [hostileNames[1]]);
  await assertNothingRan(app, section, { images: 1 });
});

test('the preview picture of several megabytes is shown, not copied into the page’s text or logs', async (t) => {
  const app = await suite.open(t, { shell: { calibrate: [hold()] } });
  const { page, shell } = app;
  const consoleSizes = [];
  page.on('console', (message) => consoleSizes.push(message.text().length));
  await openPanel(page);
  await button(page, 'Capturar y aprender').click();
  await until(async () => assert.equal(await shell.held('calibrate'), 1));

  // A picture of noise, which PNG cannot shrink, made in the page and handed to the held call.
  const size = await page.evaluate((answerTemplate) => {
    const canvas = document.createElement('canvas');
    canvas.width = 1280;
    canvas.height = 800;
    const context = canvas.getContext('2d');
    const pixels = context.createImageData(canvas.width, canvas.height);
    let seed = 7;
    for (let i = 0; i < pixels.data.length; i += 1) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      pixels.data[i] = i % 4 === 3 ? 255 : seed >>> 24;
    }
    context.putImageData(pixels, 0, 0);
    const image = canvas.toDataURL('image/png');
    window.__previewTail = image.slice(-64, -8);
    window.__fakeShell.release('calibrate', { value: { ...answerTemplate, image } });
    return image.length;
  }, calibrateAnswer());
  assert.ok(size > 3_000_000, `a picture of ${size} characters`);

  const picture = page.getByRole('img', { name: 'Captura con lo detectado' });
  await picture.waitFor();
  await until(async () => assert.equal(await picture.evaluate((img) => img.complete && img.naturalWidth), 1280));
  const { html, src, tailInPage } = await page.evaluate(() => ({
    html: document.documentElement.outerHTML.length,
    src: document.querySelector('#root img').getAttribute('src'),
    tailInPage: document.documentElement.outerHTML.includes(window.__previewTail),
  }));
  assert.match(src, /^blob:/);
  assert.equal(tailInPage, false);
  assert.ok(html < 100_000, `the page's markup stays small (${html} characters)`);
  assert.ok(consoleSizes.every((n) => n < 10_000), 'nothing large was logged');

  // A new capture replaces the picture and lets the old one go.
  await shell.script('calibrate', answer(calibrateAnswer()));
  await button(page, 'Volver a capturar').click();
  await until(async () => assert.notEqual(await picture.getAttribute('src'), src));
  const old = await page.evaluate((url) => fetch(url).then(() => 'kept', () => 'released'), src);
  assert.equal(old, 'released');
  // The browser reports that failed read of the released picture; that one is expected here.
  await until(() => assert.deepEqual(app.problems, ['console error: Failed to load resource: net::ERR_FILE_NOT_FOUND']));
  app.problems.splice(0);
});
