// The demonstration's draws and bookkeeping that no screen of its own shows: the shapes of random
// sales and folios over many draws, and the recent-ticket list the status screen reads.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createDemoSession, recentTickets } from '../../src/demo/demoSession.js';
import {
  demoProducts,
  folioAlphabet,
  isExclusiveOption,
  newIncidentFolio,
  pickDemoSale,
  pollDefinition,
  ticketTotal,
} from '../../src/demo/scenario.js';

// mulberry32: the same small seeded generator the browser tests give the page.
function seeded(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const constant = (value) => () => value;

test('a sale at the ends of the draws: 3 to 5 products, 1 to 3 of each', () => {
  const cases = [
    ['lowest draws', 0, 3, 1],
    ['middle draws', 0.5, 4, 2],
    ['highest draws', 1 - 2 ** -53, 5, 3],
  ];
  for (const [name, value, count, qty] of cases) {
    const sale = pickDemoSale(constant(value));
    assert.equal(sale.length, count, name);
    assert.deepEqual(new Set(sale.map((item) => item.qty)), new Set([qty]), name);
    assert.equal(new Set(sale.map((item) => item.name)).size, count, `${name}: different products`);
  }
});

test('random sales over many draws: every count, quantity and product, in every order', () => {
  const random = seeded(7);
  const counts = new Map();
  const quantities = new Set();
  const firsts = new Set();
  const seenProducts = new Set();
  const catalogue = new Map(demoProducts.map((p) => [p.name, p.price]));
  for (let i = 0; i < 3000; i += 1) {
    const sale = pickDemoSale(random);
    counts.set(sale.length, (counts.get(sale.length) ?? 0) + 1);
    assert.equal(new Set(sale.map((item) => item.name)).size, sale.length, 'no product twice');
    for (const item of sale) {
      assert.equal(catalogue.get(item.name), item.price, item.name);
      quantities.add(item.qty);
      seenProducts.add(item.name);
    }
    firsts.add(sale[0].name);
  }
  assert.deepEqual([...counts.keys()].sort(), [3, 4, 5]);
  // Uniform: each count near a third of the draws.
  for (const [count, times] of counts) assert.ok(times > 850 && times < 1150, `${count}: ${times}`);
  assert.deepEqual([...quantities].sort(), [1, 2, 3]);
  assert.equal(seenProducts.size, demoProducts.length);
  assert.equal(firsts.size, demoProducts.length, 'any product may come first');
});

test('incident folios: R- and four characters a person cannot misread', () => {
  assert.equal(folioAlphabet.length, 31);
  assert.doesNotMatch(folioAlphabet, /[ILO01]/);
  assert.equal(newIncidentFolio(constant(0)), 'R-AAAA');
  assert.equal(newIncidentFolio(constant(1 - 2 ** -53)), 'R-9999');
  const random = seeded(3);
  const seen = new Set();
  for (let i = 0; i < 2000; i += 1) {
    const folio = newIncidentFolio(random);
    assert.match(folio, /^R-[ABCDEFGHJKMNPQRSTUVWXYZ2-9]{4}$/);
    for (const c of folio.slice(2)) seen.add(c);
  }
  assert.equal(seen.size, 31, 'every character is drawn');
});

test('an option excludes the others by its question’s own list, or by the usual words without one', () => {
  const cases = [
    ['Todo está bien', pollDefinition.questions[0], true],
    ['Ninguna, todo bien', pollDefinition.questions[1], true],
    ['Todo me gustó', pollDefinition.questions[2], true],
    ['Precios', pollDefinition.questions[1], false],
    // A question's own list decides, even against the usual words.
    ['Todo está bien', pollDefinition.questions[1], false],
    ['Precios', { exclusive: ['Precios'] }, true],
    ['Todo me gustó', {}, true],
    ['Ninguna, todo bien', undefined, true],
    ['Carnicería', {}, false],
  ];
  for (const [option, question, expected] of cases) {
    assert.equal(isExclusiveOption(option, question), expected, `${option} in ${question?.exclusive ?? 'none'}`);
  }
});

const sicar = { value: 'sicar', label: 'SICAR' };
const ticketMethod = { key: 'ticket', title: 'Solo el ticket impreso', realtime: false };
const epson = { value: 'epson', label: 'EPSON TM-T20III', port: 'USB001', status: 'ready' };

test('the tablet’s recent tickets keep the newest six; test tickets are shown, never listed', () => {
  const demo = createDemoSession({
    start: { step: 'ready', program: sicar, method: ticketMethod, printer: epson },
    random: seeded(11),
    setTimer: () => 0,
    clearTimer: () => {},
  });
  demo.testPrinted();
  assert.deepEqual(demo.getState().tickets, []);
  assert.equal(demo.getState().shownTicket.folio, 10483);
  assert.equal(ticketTotal(demo.getState().shownTicket), 0);
  for (let i = 0; i < 8; i += 1) demo.simulateSale();
  demo.testPrinted();
  const { tickets, shownTicket } = demo.getState();
  assert.equal(recentTickets, 6);
  assert.deepEqual(
    tickets.map((t) => t.folio),
    [10491, 10490, 10489, 10488, 10487, 10486],
  );
  assert.ok(tickets.every((t) => !t.test && t.items.length >= 3));
  assert.deepEqual([shownTicket.folio, shownTicket.test], [10492, true]);
});
