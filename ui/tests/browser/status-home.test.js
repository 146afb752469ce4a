// The status screen and its firewall notice in Chromium, mounted alone with the fake shell.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, startTime, until } from '../support/browser.js';
import { answer, fail, hold } from '../support/fakeShell.js';
import { epsonOption, linked, sicar } from './fixtures.js';
import { clearEvents, events, incidentView, lan, mount, statusProps, unmount, update } from './status-fixtures.js';

const suite = browserSuite({ site: 'harness' });

const button = (page, name) => page.getByRole('button', { name, exact: true });
const text = (page, value) => page.getByText(value, { exact: true });
const statusRows = (page) => page.getByRole('list').first().getByRole('listitem').allInnerTexts();
const notice = (page) => page.getByRole('note');
// The lines of a block's text (paragraphs add blank lines of their own).
const lines = (value) => value.split(/\n+/);
// A moment on the page's clock, `ms` before the start (Unix milliseconds, as the program gives).
const seenAgo = (ms) => startTime.getTime() - ms;

// Commands the panels below the rows call on their own; answered so that they stay quiet.
const panelScript = {
  live_snapshot: [answer({ at: '' })],
  firewall_status: [answer(false)],
  spool_report: [fail('sin cola')],
};

test('the rows inside the shell: tablet, program, printer and direct link, with their badges and links', async (t) => {
  const app = await suite.open(t, { shell: panelScript });
  const { page } = app;
  const cases = [
    {
      name: 'linked, tablet seen just under five minutes ago, no direct channels',
      link: { ...linked, tablet_last_seen_ms: seenAgo(299_999) },
      rows: [
        'Tablet\nCaja 2 · Sucursal Centro · tablet en línea',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
      ],
    },
    {
      name: 'the tablet quiet for five minutes, one tablet over the data channel only',
      link: { ...linked, tablet_last_seen_ms: seenAgo(300_000), lan: lan({ clients: 0, rtc_clients: 1 }) },
      rows: [
        'Tablet\nCaja 2 · Sucursal Centro · la tablet no se ha reportado',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
        'WiFi\nDirecto · 1 tablet conectada',
      ],
    },
    {
      name: 'the tablet quiet for six minutes',
      link: { ...linked, tablet_last_seen_ms: seenAgo(360_000) },
      rows: [
        'Tablet\nCaja 2 · Sucursal Centro · la tablet no se ha reportado',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
      ],
    },
    {
      name: 'seen a minute ahead of this clock: the clocks differ, so just seen',
      link: { ...linked, tablet_last_seen_ms: seenAgo(-60_000) },
      rows: [
        'Tablet\nCaja 2 · Sucursal Centro · tablet en línea',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
      ],
    },
    {
      name: 'a failed push, waiting on a port with no address known',
      link: { ...linked, last_push_error: 'HTTP 503', lan: lan({ ips: [] }) },
      rows: [
        '!\nTablet\nCaja 2 · Sucursal Centro · sin conexión con Mercavo',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
        '!\nWiFi\nEsperando la tablet en —:47830 · si no, por internet',
      ],
    },
    {
      name: 'two tablets straight, never reported to the backend',
      link: { ...linked, tablet_last_seen_ms: null, lan: lan({ clients: 1, rtc_clients: 1 }) },
      rows: [
        'Tablet\nCaja 2 · Sucursal Centro',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
        'WiFi\nDirecto · 2 tablets conectadas',
      ],
    },
    {
      name: 'the direct channels without a port',
      link: { ...linked, lan: lan({ port: null }) },
      rows: [
        'Tablet\nCaja 2 · Sucursal Centro · tablet en línea',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
        '!\nWiFi\nNo disponible · por internet',
      ],
    },
    {
      name: 'the link lost, no printer, no program',
      link: { linked: false, lost_reason: 'tablet_moved', lan: lan({ clients: 1 }) },
      props: { program: null, method: null, printer: null },
      rows: [
        '!\nTablet\nDesconectada · vuelve a conectarla\nConectar',
        'Programa\n·\nCambiar',
        '!\nImpresora\nSin impresora · elígela cuando la conectes\nCambiar',
      ],
      subtitle: 'Sin tablet conectada',
    },
    {
      name: 'no link status at all',
      link: null,
      rows: [
        '!\nTablet\nSin conectar\nConectar',
        'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
        'Impresora\nEPSON TM-T20III\nCambiar',
      ],
      subtitle: 'Sin tablet conectada',
    },
  ];
  for (const c of cases) {
    await mount(page, 'StatusHome', statusProps({ link: c.link, ...c.props }));
    await page.getByRole('heading', { name: 'Todo listo y sincronizado' }).waitFor();
    await until(async () => assert.deepEqual(await statusRows(page), c.rows, c.name));
    await text(page, c.subtitle ?? 'Abarrotes Lupita · Sucursal Centro · Caja 2').waitFor();
    const linkedNow = c.link?.linked === true;
    assert.equal(await button(page, 'Desvincular la tablet').count(), linkedNow ? 1 : 0, c.name);
  }

  // Each edit link leads to its step.
  await mount(page, 'StatusHome', statusProps({ link: null }));
  await clearEvents(page);
  for (const label of ['Tablet', 'Programa', 'Impresora']) {
    await page.getByRole('listitem').filter({ hasText: label }).getByRole('button').click();
  }
  assert.deepEqual(await events(page), [
    { fn: 'onChange', args: ['code'] },
    { fn: 'onChange', args: ['pos'] },
    { fn: 'onChange', args: ['printer'] },
  ]);
});

test('the tablet ages on the page’s clock: with no new status it turns silent at five minutes', async (t) => {
  const app = await suite.open(t, { shell: panelScript });
  const { page } = app;
  const tabletRow = () => page.getByRole('listitem').filter({ hasText: 'Tablet' }).innerText();
  const seen = 'Tablet\nCaja 2 · Sucursal Centro · tablet en línea';
  const silent = 'Tablet\nCaja 2 · Sucursal Centro · la tablet no se ha reportado';
  const pageNow = () => page.evaluate(() => Date.now());
  const cases = [
    { name: 'seen ten seconds ago', agoMs: 10_000, silentAfterMs: 290_000 },
    { name: 'seen ahead of this clock', agoMs: -30_000, silentAfterMs: 330_000 },
  ];
  for (const c of cases) {
    const seenMs = (await pageNow()) - c.agoMs;
    await mount(page, 'StatusHome', statusProps({ link: { ...linked, tablet_last_seen_ms: seenMs } }));
    await until(async () => assert.equal(await tabletRow(), seen, c.name));
    await app.advance(c.silentAfterMs - 100, 10_000);
    assert.equal(await tabletRow(), seen, c.name);
    await app.advance(100);
    await until(async () => assert.equal(await tabletRow(), silent, c.name));
    // A status that says the backend heard from it again brings it back.
    await update(page, statusProps({ link: { ...linked, tablet_last_seen_ms: (await pageNow()) - 1_000 } }));
    await until(async () => assert.equal(await tabletRow(), seen, c.name));
  }
});

test('open incidents: the title counts them, each has its card and its support note', async (t) => {
  const app = await suite.open(t, { shell: panelScript });
  const { page } = app;
  await mount(
    page,
    'StatusHome',
    statusProps({
      incidents: [
        incidentView(),
        incidentView({ folio: 'R-OLD1', title: 'Ya resuelto', resolvedAt: '2026-03-02T17:00:00.000Z' }),
        incidentView({ folio: 'R-9ZZ3', title: 'La tablet no responde', human: 'Revisa el WiFi.', count: 3, sent: false }),
      ],
    }),
  );
  await page.getByRole('heading', { name: 'Hay 2 problemas' }).waitFor();
  const cards = page.getByRole('article');
  const cardLines = async () => (await cards.allInnerTexts()).map((t) => lines(t).join('\n'));
  assert.deepEqual(await cardLines(), [
    'No se pudo imprimir la prueba\nRevisa que la impresora esté prendida.\nYa avisamos a soporte (folio R-7KQ2).',
    'La tablet no responde · 3 veces\nRevisa el WiFi.\nAvisaremos a soporte en cuanto vuelva el internet (folio R-9ZZ3).',
  ]);
  assert.equal(await text(page, 'Ya resuelto').count(), 0);

  await update(page, statusProps({ incidents: [incidentView({ count: 2 })] }));
  await page.getByRole('heading', { name: 'Hay un problema' }).waitFor();
  await text(page, 'No se pudo imprimir la prueba').waitFor();
  assert.deepEqual(await cardLines(), [
    'No se pudo imprimir la prueba · 2 veces\nRevisa que la impresora esté prendida.\nYa avisamos a soporte (folio R-7KQ2).',
  ]);
  await update(page, statusProps({ incidents: undefined }));
  await page.getByRole('heading', { name: 'Todo listo y sincronizado' }).waitFor();
  assert.equal(await cards.count(), 0);
});

test('the firewall notice: when it speaks, what it says, and its permission button', async (t) => {
  const app = await suite.open(t, { shell: panelScript });
  const { page, shell } = app;
  const noWifi = 'La tablet no está usando el WiFi';
  const publicTitle = 'La red está como “Pública”';
  const slow =
    'La compra está llegando por internet (un poco más lenta). Para que llegue al instante, la tablet y esta computadora deben estar en el mismo WiFi y el firewall del sistema debe permitir al Connector en redes privadas.';
  const risky = 'La compra llega por el WiFi, pero el firewall del sistema puede bloquearla en cualquier momento.';
  const publicAdvice =
    'El sistema tiene esta red como “Pública” y así bloquea las conexiones de la tablet. En la configuración de red del sistema, cámbiala a “Privada”.';
  const allowButton = 'Permitir en el firewall del sistema';
  const alreadyAllowed = 'El firewall del sistema ya permite al Connector en redes privadas.';
  const cases = [
    { name: 'a direct contact three minutes ago', lan: lan({ last_direct_ago_s: 180 }), firewall: answer(false), shown: null },
    { name: 'a tablet connected now', lan: lan({ clients: 1 }), firewall: answer(false), shown: null },
    { name: 'a tablet over the data channel only', lan: lan({ rtc_clients: 1 }), firewall: answer(false), shown: null },
    {
      name: 'three minutes and a second, firewall closed',
      lan: lan({ last_direct_ago_s: 181 }),
      firewall: answer(false),
      shown: [noWifi, slow, allowButton],
    },
    {
      name: 'never a direct contact, firewall open, an error of the channels',
      lan: lan({ error: 'bind: dirección en uso' }),
      firewall: answer(true),
      shown: [noWifi, slow, alreadyAllowed, 'Último aviso: bind: dirección en uso'],
    },
    {
      name: 'never a direct contact, the firewall question failed',
      lan: lan(),
      firewall: fail('nft no está instalado'),
      shown: [noWifi, slow],
    },
    {
      name: 'direct, but on a network counted as public',
      lan: lan({ clients: 1, network: 'Private, Public' }),
      firewall: answer(true),
      shown: [publicTitle, risky, publicAdvice, alreadyAllowed],
    },
    { name: 'direct, private network', lan: lan({ clients: 1, network: 'Private' }), firewall: answer(false), shown: null },
    {
      name: 'no direct contact on a public network',
      lan: lan({ network: 'Public' }),
      firewall: answer(false),
      shown: [noWifi, slow, publicAdvice, allowButton],
    },
  ];
  for (const c of cases) {
    await shell.script('firewall_status', c.firewall);
    const before = await shell.count('firewall_status');
    await mount(page, 'StatusHome', statusProps({ link: { ...linked, lan: c.lan } }));
    await page.getByRole('heading', { name: 'Todo listo y sincronizado' }).waitFor();
    // Asked once whether or not the notice then speaks.
    await until(async () => assert.equal(await shell.count('firewall_status'), before + 1, c.name));
    await app.advance(100);
    if (!c.shown) {
      assert.equal(await notice(page).count(), 0, c.name);
      continue;
    }
    await until(async () => assert.deepEqual(lines(await notice(page).innerText()), c.shown, c.name));
  }

  // No notice at all without direct channels, or without a linked tablet.
  for (const link of [{ ...linked, lan: null }, { linked: false, lan: lan() }, null]) {
    const before = await shell.count('firewall_status');
    await mount(page, 'StatusHome', statusProps({ link }));
    await page.getByRole('heading', { name: 'Todo listo y sincronizado' }).waitFor();
    await app.advance(100);
    assert.equal(await notice(page).count(), 0);
    assert.equal(await shell.count('firewall_status'), before);
  }
});

test('the firewall permission: busy while asked, refused with its error, then granted', async (t) => {
  const app = await suite.open(t, { shell: { ...panelScript, firewall_allow: [hold()] } });
  const { page, shell } = app;
  const props = statusProps({ link: { ...linked, lan: lan() } });
  await mount(page, 'StatusHome', props);
  await button(page, 'Permitir en el firewall del sistema').click();
  const busy = button(page, 'Esperando el permiso del sistema…');
  await busy.waitFor();
  assert.equal(await busy.isDisabled(), true);
  await shell.release('firewall_allow', fail('Se canceló el permiso de administrador. Vuelve a intentarlo y elige "Sí".'));
  await text(page, 'Se canceló el permiso de administrador. Vuelve a intentarlo y elige "Sí".').waitFor();
  // Refused: the button stays for another try, and the next try clears the old result.
  await button(page, 'Permitir en el firewall del sistema').click();
  await busy.waitFor();
  assert.equal(await text(page, 'Se canceló el permiso de administrador. Vuelve a intentarlo y elige "Sí".').count(), 0);
  await shell.release('firewall_allow', answer(null));
  await text(page, 'Listo: el Connector ya puede recibir a la tablet por el WiFi.').waitFor();
  assert.equal(await page.getByRole('button', { name: /firewall|permiso/ }).count(), 0);
  // The success line stands in for the "already allowed" line.
  assert.equal(await text(page, 'El firewall del sistema ya permite al Connector en redes privadas.').count(), 0);

  // The link polls redraw the screen without putting the notice in place anew.
  for (const ago of [300, 400, 500]) {
    await update(page, { ...props, link: { ...linked, lan: lan({ last_direct_ago_s: ago }) } });
    await app.advance(2000);
  }
  assert.equal(await shell.count('firewall_status'), 1);
  await text(page, 'Listo: el Connector ya puede recibir a la tablet por el WiFi.').waitFor();

  // Losing the direct channels removes it; getting them back asks again, with a clean state.
  await update(page, { ...props, link: { ...linked, lan: null } });
  await until(async () => assert.equal(await notice(page).count(), 0));
  await update(page, props);
  await until(async () => assert.equal(await shell.count('firewall_status'), 2));
  await button(page, 'Permitir en el firewall del sistema').waitFor();
  assert.equal(await text(page, 'Listo: el Connector ya puede recibir a la tablet por el WiFi.').count(), 0);

  // An answer that arrives once the notice is gone changes nothing and raises no error.
  await shell.script('firewall_allow', hold());
  await button(page, 'Permitir en el firewall del sistema').click();
  await unmount(page);
  await shell.release('firewall_allow', answer(null));
  await app.advance(500);
});

test('unlinking: asked first, cancelled with no command, confirmed then given back to the flow', async (t) => {
  const app = await suite.open(t, {
    shell: { ...panelScript, link_disconnect: [answer(null)], link_status: [answer({ linked: false, lost_reason: 'connector_unlinked' })] },
  });
  const { page, shell } = app;
  const questions = [];
  let accept = false;
  page.on('dialog', (dialog) => {
    questions.push([dialog.type(), dialog.message()]);
    void (accept ? dialog.accept() : dialog.dismiss());
  });
  await mount(page, 'StatusHome', statusProps());
  await button(page, 'Desvincular la tablet').click();
  await until(() => assert.equal(questions.length, 1));
  await app.advance(500);
  assert.deepEqual(questions, [
    ['confirm', '¿Desvincular la tablet de Caja 2? Dejará de mostrar las compras hasta que la vuelvas a conectar con un código.'],
  ]);
  assert.equal(await shell.count('link_disconnect'), 0);
  assert.equal(await shell.count('link_status'), 0);

  accept = true;
  await mount(page, 'StatusHome', statusProps({ link: { ...linked, register: null } }));
  await button(page, 'Desvincular la tablet').click();
  await until(async () =>
    assert.deepEqual(await events(page), [{ fn: 'onLink', args: [{ linked: false, lost_reason: 'connector_unlinked' }] }]),
  );
  assert.equal(
    questions[1][1],
    '¿Desvincular la tablet de la caja? Dejará de mostrar las compras hasta que la vuelvas a conectar con un código.',
  );
  assert.deepEqual(
    (await shell.calls()).filter((c) => c.name.startsWith('link_')).map((c) => [c.name, c.args]),
    [
      ['link_disconnect', {}],
      ['link_status', {}],
    ],
  );

  // The flow gives back the status: the screen follows it.
  await update(page, statusProps({ link: { linked: false, lost_reason: 'connector_unlinked', lan: lan() } }));
  await text(page, 'Desconectada · vuelve a conectarla').waitFor();
  await text(page, 'Sin tablet conectada').waitFor();
  assert.equal(await button(page, 'Desvincular la tablet').count(), 0);
  assert.equal(await notice(page).count(), 0);

  // A failure at either call ends the sequence quietly.
  for (const [script, calls] of [
    [{ link_disconnect: fail('sin red') }, ['link_disconnect']],
    [{ link_disconnect: answer(null), link_status: fail('sin red') }, ['link_disconnect', 'link_status']],
  ]) {
    for (const [name, response] of Object.entries(script)) await shell.script(name, response);
    await clearEvents(page);
    const before = (await shell.calls()).length;
    await mount(page, 'StatusHome', statusProps());
    await button(page, 'Desvincular la tablet').click();
    await until(async () =>
      assert.deepEqual(
        (await shell.calls()).slice(before).filter((c) => c.name.startsWith('link_')).map((c) => c.name),
        calls,
      ),
    );
    await app.advance(500);
    assert.deepEqual(await events(page), []);
  }
});

test('an unlink answer that arrives once the screen has gone changes nothing', async (t) => {
  const unlinked = { linked: false, lost_reason: 'connector_unlinked' };
  const app = await suite.open(t, { shell: { ...panelScript, link_disconnect: [answer(null)], link_status: [hold()] } });
  const { page, shell } = app;
  page.on('dialog', (dialog) => void dialog.accept());
  const leaves = [
    ['the screen taken away', () => unmount(page)],
    [
      'another screen in its place',
      async () => {
        await mount(page, 'StepBar', { step: 'pos' });
        // A second drawing of the new screen comes only after the old one's clean-up.
        await update(page, { step: 'printer' });
        await until(async () => assert.match(await page.locator('[aria-current="step"]').innerText(), /Impresora$/));
      },
    ],
  ];
  for (const [name, leave] of leaves) {
    await mount(page, 'StatusHome', statusProps());
    await clearEvents(page);
    await button(page, 'Desvincular la tablet').click();
    await until(async () => assert.equal(await shell.held('link_status'), 1, name));
    await leave();
    await shell.release('link_status', answer(unlinked));
    await until(async () => assert.equal((await shell.calls('link_status')).at(-1).state, 'answered', name));
    await app.advance(500);
    assert.deepEqual(await events(page), [], name);
  }
});

test('inside the shell: the panels, the ticket probe only with a printer, and the support copy', async (t) => {
  const app = await suite.open(t, { shell: panelScript });
  const { page, context, origin } = app;
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  await mount(page, 'StatusHome', statusProps());
  await page.getByRole('heading', { name: 'Lo que se está leyendo' }).waitFor();
  await text(page, 'Calibrar con una venta').waitFor();
  await text(page, 'Ticket de la impresora').waitFor();

  await mount(page, 'StatusHome', statusProps({ printer: null }));
  await text(page, 'Calibrar con una venta').waitFor();
  assert.equal(await text(page, 'Ticket de la impresora').count(), 0);
  await page.getByRole('listitem').filter({ hasText: 'Impresora' }).getByRole('button', { name: 'Cambiar' }).waitFor();

  await page.evaluate(() => navigator.clipboard.writeText('antes'));
  await button(page, 'Copiar informe del diagnóstico para Norvale').click();
  const copied = await until(async () => {
    const clip = await page.evaluate(() => navigator.clipboard.readText());
    assert.notEqual(clip, 'antes');
    return JSON.parse(clip);
  });
  assert.equal(copied.app, 'Mercavo Connector 0.1.0');
  assert.equal(copied.fecha, '2026-03-02T18:00:00.000Z');
  // Nothing is shown afterwards.
  assert.equal(await page.getByText(/copiad/i).count(), 0);
});

test('in the demonstration: its rows, its off-line note, the recent tickets and the disconnect button', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  const tickets = [
    // 14:05 and 07:58 in Mexico City: the time reads on the 24-hour clock, two digits each.
    { folio: 10484, at: '2026-03-02T20:05:00.000Z', test: false, items: [{ name: 'Coca-Cola', price: 18, qty: 2 }] },
    { folio: 10483, at: '2026-03-02T13:58:00.000Z', test: false, items: [{ name: 'Sabritas', price: 1250, qty: 1 }] },
  ];

  await mount(page, 'StatusHome', statusProps({ link: null, printer: epsonOption, program: sicar }));
  await page.getByRole('heading', { name: 'Todo listo y sincronizado' }).waitFor();
  await text(page, 'Demo · Tienda principal · Caja 1').waitFor();
  assert.deepEqual(await statusRows(page), [
    'Tablet\nTablet de la Caja 1 · conectada',
    'Programa\nSICAR · Leer la ventana de SICAR\nCambiar',
    'Impresora\nEPSON TM-T20III\nCambiar',
    'Red local\nWiFi de la tienda · directo',
    'Internet\nConectado · respaldo y encuestas',
  ]);
  await text(page, 'Todavía no hay ventas. Cobra en tu punto de venta como siempre.').waitFor();
  assert.equal(await page.getByRole('heading', { name: 'Lo que se está leyendo' }).count(), 0);
  assert.equal(await text(page, 'Calibrar con una venta').count(), 0);
  assert.equal(await button(page, 'Copiar informe del diagnóstico para Norvale').count(), 0);
  assert.equal(await text(page, /Los tickets siguen llegando/).count(), 0);

  await mount(
    page,
    'StatusHome',
    statusProps({ link: null, online: false, failing: ['tablet', 'printer', 'program'], tickets }),
  );
  await page.getByRole('heading', { name: 'Funcionando sin internet' }).waitFor();
  assert.deepEqual(await statusRows(page), [
    '!\nTablet\nNo responde · los tickets esperan',
    '!\nPrograma\nNo vemos SICAR · usando el ticket\nCambiar',
    '!\nImpresora\nEPSON TM-T20III · no responde\nCambiar',
    'Red local\nWiFi de la tienda · directo',
    '!\nInternet\nSin internet · todo sigue funcionando',
  ]);
  await text(
    page,
    'Los tickets siguen llegando a la tablet por el WiFi. Las encuestas se guardan en la tablet y se mandan a Mercavo cuando vuelva el internet.',
  ).waitFor();
  await page.getByRole('heading', { name: 'Últimos tickets enviados a la tablet' }).waitFor();
  assert.deepEqual(await page.getByRole('list').nth(1).getByRole('listitem').allInnerTexts(), [
    'Folio 10484 · 14:05\n$36.00',
    'Folio 10483 · 07:58\n$1,250.00',
  ]);

  // An open incident turns the title red whatever the internet.
  await mount(page, 'StatusHome', statusProps({ link: null, online: false, incidents: [incidentView({ sent: false })] }));
  await page.getByRole('heading', { name: 'Hay un problema' }).waitFor();

  await clearEvents(page);
  await button(page, 'Desconectar la tablet').click();
  assert.deepEqual(await events(page), [{ fn: 'onDisconnect', args: [] }]);
});
