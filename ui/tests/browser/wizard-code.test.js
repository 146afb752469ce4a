// The tablet step: the code entry, pairing and its failures, inside the shell and in the
// demonstration.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browserSuite, until } from '../support/browser.js';
import { answer, fail, failError, hold } from '../support/fakeShell.js';
import { button, events, heading, injectedElements, mount, text, unmount } from '../support/harness.js';
import { linked } from './fixtures.js';

const suite = browserSuite({ site: 'harness' });

const codeInput = (page) => page.getByRole('textbox', { name: 'Código de la tablet' });
const cells = (page) => codeInput(page).locator('xpath=preceding-sibling::div/span').allInnerTexts();
const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);
const handlers = { onLinked: { $fn: 'onLinked' }, onSkip: { $fn: 'onSkip' } };

test('the code entry keeps capitals and digits, six at most, and only a full code can be sent', async (t) => {
  const app = await suite.open(t, { shell: { link_connect: [hold()] } });
  const { page, shell } = app;
  await mount(page, 'LinkCodeStep', handlers);
  await heading(page, 'Conecta la tablet de esta caja').waitFor();
  await text(page, 'Escribe el código que muestra la tablet de Mercavo Opinara.').waitFor();
  assert.equal(await focused(page), 'Código de la tablet', 'focused at mount');
  assert.deepEqual(await cells(page), ['', '', '', '', '', '']);

  await page.keyboard.type('ab-12 c');
  assert.equal(await codeInput(page).inputValue(), 'AB12C');
  assert.deepEqual(await cells(page), ['A', 'B', '1', '2', 'C', '']);
  assert.equal(await button(page, 'Conectar').isDisabled(), true);
  await page.keyboard.press('Enter');
  await page.keyboard.type('d');
  assert.deepEqual(await cells(page), ['A', 'B', '1', '2', 'C', 'D']);
  await page.keyboard.type('7');
  assert.equal(await codeInput(page).inputValue(), 'AB12CD', 'a seventh character changes nothing');
  assert.equal(await shell.count('link_connect'), 0, 'Enter with five characters sent nothing');

  // A pasted code with separators is reduced to its six characters.
  await codeInput(page).fill('');
  await codeInput(page).fill('qw-e4 5r');
  assert.equal(await codeInput(page).inputValue(), 'QWE45R');
  await page.keyboard.press('Enter');
  await button(page, 'Conectando…').waitFor();
  assert.equal(await button(page, 'Conectando…').isDisabled(), true);
  await page.keyboard.press('Enter');
  assert.deepEqual((await shell.calls('link_connect')).map((c) => c.args), [{ code: 'QWE45R' }]);

  // The tablet's own words, and nothing moves on until "Siguiente".
  await shell.release('link_connect', answer({ ...linked, register: '', device: 'Tablet <b>1</b>' }));
  await heading(page, 'Conectado con la tablet de la caja').waitFor();
  await text(page, 'Tablet <b>1</b> · Sucursal Centro · Abarrotes Lupita. Cada compra que se lea aquí aparecerá en esa tablet.').waitFor();
  assert.deepEqual(await events(page), []);
  await button(page, 'Siguiente').click();
  assert.deepEqual(await events(page), [{ fn: 'onLinked', args: [{ ...linked, register: '', device: 'Tablet <b>1</b>' }] }]);
  assert.equal(await injectedElements(page), 0);
});

test('a refused code: its text in red, the cells emptied and outlined, the red gone at the next key', async (t) => {
  for (const [how, refusal] of [
    ['as a text', fail('Código <i>inválido</i> o vencido. Genera otro en la tablet.')],
    ['as an error object', failError('Código <i>inválido</i> o vencido. Genera otro en la tablet.')],
  ]) {
    await t.test(how, async (t) => {
      const app = await suite.open(t, { shell: { link_connect: [refusal, answer(linked)] } });
      const { page } = app;
      await mount(page, 'LinkCodeStep', handlers);
      await codeInput(page).fill('ZZZ999');
      await button(page, 'Conectar').click();
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.equal(await alert.innerText(), 'Código <i>inválido</i> o vencido. Genera otro en la tablet.');
      assert.equal(await codeInput(page).inputValue(), '');
      assert.deepEqual(await cells(page), ['', '', '', '', '', '']);
      assert.equal(await codeInput(page).getAttribute('aria-invalid'), 'true');
      assert.equal(await focused(page), 'Código de la tablet', 'focused again for a new attempt');
      assert.equal(await button(page, 'Conectar').isDisabled(), true);
      assert.equal(await injectedElements(page), 0);

      await page.keyboard.type('a');
      assert.equal(await page.getByRole('alert').count(), 0);
      assert.equal(await codeInput(page).getAttribute('aria-invalid'), null);
      await page.keyboard.type('bc123');
      await button(page, 'Conectar').click();
      await heading(page, 'Conectado con la tablet de Caja 2').waitFor();
    });
  }
});

test('the notice, the instructions and the skip button', async (t) => {
  const app = await suite.open(t, { shell: {} });
  const { page } = app;
  await mount(page, 'LinkCodeStep', { ...handlers, notice: 'Desconectaste esta computadora de la tablet.' });
  await text(page, 'Desconectaste esta computadora de la tablet.').waitFor();
  assert.deepEqual(await page.getByRole('listitem').allInnerTexts(), [
    '1\nEn la tablet de esta caja, toca el botón ⚙ de arriba a la derecha.',
    '2\nElige Conectar con POS: aparece un código de 6 caracteres.',
    '3\nEscríbelo aquí arriba. Luego eliges el programa y la impresora.',
  ]);
  await text(page, 'Esta computadora necesita internet. El código vence a los 10 minutos; en la tablet puedes generar otro.').waitFor();
  await button(page, 'Solo revisar esta computadora (sin tablet)').click();
  assert.deepEqual(await events(page), [{ fn: 'onSkip', args: [] }]);

  await mount(page, 'LinkCodeStep', { onLinked: { $fn: 'onLinked' }, notice: null });
  await heading(page, 'Conecta la tablet de esta caja').waitFor();
  assert.equal(await button(page, 'Solo revisar esta computadora (sin tablet)').count(), 0);
  assert.equal(await text(page, 'Desconectaste esta computadora de la tablet.').count(), 0);
});

test('a pairing answered after the step has gone changes nothing', async (t) => {
  const app = await suite.open(t, { shell: { link_connect: [hold()] } });
  const { page, shell } = app;
  await mount(page, 'LinkCodeStep', handlers);
  await codeInput(page).fill('ABC123');
  await button(page, 'Conectar').click();
  await until(async () => assert.equal(await shell.held('link_connect'), 1));
  await unmount(page);
  await shell.release('link_connect', answer(linked));
  await app.advance(2000);
  assert.deepEqual(await events(page), []);
  assert.equal(await page.locator('#root').innerText(), '');

  // Shown again, the step starts afresh.
  await mount(page, 'LinkCodeStep', handlers);
  assert.equal(await codeInput(page).inputValue(), '');
  assert.equal(await button(page, 'Conectar').isDisabled(), true);
});

test('in the demonstration any code pairs after a moment, with the made-up tablet', async (t) => {
  const app = await suite.open(t, { shell: null });
  const { page } = app;
  await mount(page, 'LinkCodeStep', { onLinked: { $fn: 'onLinked' } });
  await heading(page, 'Conecta la tablet de esta caja').waitFor();
  await codeInput(page).fill('X1Y2Z3');
  await button(page, 'Conectar').click();
  await app.advance(1100);
  assert.equal(await button(page, 'Conectando…').count(), 1);
  await app.advance(100);
  await heading(page, 'Conectado con la tablet de Caja 1').waitFor();
  await text(page, 'Dispositivo 1 · Tienda principal · Demo. Cada compra que se lea aquí aparecerá en esa tablet.').waitFor();
  await button(page, 'Siguiente').click();
  const [call] = await events(page);
  assert.deepEqual([call.fn, call.args[0].register, call.args[0].token_storage, call.args[0].linked_at], [
    'onLinked',
    'Caja 1',
    'maqueta',
    '2026-03-02T18:00:01.200Z',
  ]);
});
