import assert from 'node:assert/strict';
import { test } from 'node:test';
import { formatCents, formatMoney, formatQuantity } from '../../src/lib/formats.js';

test('money in Mexican pesos', () => {
  const cases = [
    [0, '$0.00'],
    [123.45, '$123.45'],
    [1234567.89, '$1,234,567.89'],
    [22, '$22.00'],
    [-5, '-$5.00'],
  ];
  for (const [pesos, text] of cases) assert.equal(formatMoney(pesos), text, `pesos ${pesos}`);
});

test('cents shown as pesos, a missing amount as zero', () => {
  const cases = [
    [12345, '$123.45'],
    [0, '$0.00'],
    [null, '$0.00'],
    [undefined, '$0.00'],
    [1, '$0.01'],
    [99, '$0.99'],
    [100000000, '$1,000,000.00'],
    [-2550, '-$25.50'],
  ];
  for (const [cents, text] of cases) assert.equal(formatCents(cents), text, `cents ${cents}`);
  assert.equal(formatCents(), formatCents(0));
});

test('quantities: whole numbers plain, others to three decimals without trailing zeros', () => {
  const cases = [
    [3, '3'],
    [0, '0'],
    [0.5, '0.5'],
    [1.5, '1.5'],
    [0.125, '0.125'],
    [2.25, '2.25'],
    [1.864, '1.864'],
    [0.1 + 0.2, '0.3'],
    [2.0004, '2'], // rounds to whole: no bare decimal point
    [2.9996, '3'],
    [1.23456, '1.235'],
    [-0.5, '-0.5'],
    [-0.0004, '0'],
    [-3, '-3'],
  ];
  for (const [quantity, text] of cases) assert.equal(formatQuantity(quantity), text, `quantity ${quantity}`);
});
