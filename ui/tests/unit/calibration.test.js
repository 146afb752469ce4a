import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  canSaveProfile,
  checksTone,
  nudgedProfile,
  nudgedValue,
  presentEdges,
  previewArgs,
  previewBlob,
  profileHeading,
  removeLayoutLabel,
  totalCandidates,
} from '../../src/lib/calibration.js';

test('a nudge moves an edge by a hundredth, to three decimals, kept within 0.02 and 0.98', () => {
  const cases = [
    [0.975, 0.01, 0.98],
    [0.98, 0.01, 0.98],
    [0.979, 0.01, 0.98],
    [0.025, -0.01, 0.02],
    [0.02, -0.01, 0.02],
    [0.351, 0.01, 0.361],
    [0.351, -0.01, 0.341],
    [0.1, 0.01, 0.11],
    [0.3, -0.01, 0.29],
    // Halves go up.
    [0.4105, 0.01, 0.421],
    [0.5, 0.01, 0.51],
  ];
  for (const [value, step, expected] of cases) assert.equal(nudgedValue(value, step), expected, `${value} ${step}`);
  // Pressing again at the border stays there.
  let edge = 0.975;
  for (let i = 0; i < 3; i += 1) edge = nudgedValue(edge, 0.01);
  assert.equal(edge, 0.98);
});

test('a nudged profile changes that one edge and nothing else; a missing edge is not moved', () => {
  const profile = {
    name: 'aprendido',
    two_line: false,
    learned: { desc_left: 0.1, desc_right: 0.6, amount_left: 0.8, total_at: [0.9, 0.7] },
  };
  const next = nudgedProfile(profile, 'desc_right', 0.01);
  assert.deepEqual(next, { ...profile, learned: { ...profile.learned, desc_right: 0.61 } });
  assert.equal(profile.learned.desc_right, 0.6, 'the working profile itself is not changed');

  assert.equal(nudgedProfile({ learned: null }, 'desc_left', 0.01), null);
  assert.equal(nudgedProfile({}, 'desc_left', 0.01), null);
  assert.equal(nudgedProfile({ learned: { desc_left: null } }, 'desc_left', 0.01), null);
  assert.equal(nudgedProfile({ learned: { desc_left: '0.3' } }, 'desc_left', 0.01), null);
  assert.equal(nudgedProfile(null, 'desc_left', 0.01), null);
});

test('the edges drawn are those that are numbers, in their fixed order', () => {
  const cases = [
    [{ learned: { amount_left: 0.8, desc_left: 0.1 } }, ['desc_left', 'amount_left']],
    [{ learned: { desc_left: 0.1, desc_right: 0.5, amount_left: 0.8 } }, ['desc_left', 'desc_right', 'amount_left']],
    [{ learned: { desc_left: null, desc_right: 'x' } }, []],
    [{ learned: null }, []],
    [null, []],
  ];
  for (const [profile, edges] of cases) {
    assert.deepEqual(
      presentEdges(profile).map((e) => e.edge),
      edges,
      JSON.stringify(profile),
    );
  }
  assert.deepEqual(
    presentEdges({ learned: { desc_left: 0.1, desc_right: 0.5, amount_left: 0.8 } }).map((e) => [e.cell, e.tip, e.value]),
    [
      ['Inicio nombre', 'Inicio de Descripción', 0.1],
      ['Fin nombre', 'Fin de Descripción', 0.5],
      ['Inicio importe', 'Inicio de Importe', 0.8],
    ],
  );
});

test('which profile the live reading uses, and how to remove a saved one', () => {
  const cases = [
    [{ two_line: true }, 'sicar', 'Usando el perfil calibrado (dos líneas por producto).'],
    [{ two_line: false }, 'sicar', 'Usando el perfil calibrado (una línea por producto).'],
    [{}, 'eleventa', 'Usando el perfil calibrado (una línea por producto).'],
    [null, 'sicar', 'Usando el perfil de SICAR incluido.'],
    [null, 'eleventa', 'Para programas sin perfil incluido o si la lectura falla.'],
    [null, null, 'Para programas sin perfil incluido o si la lectura falla.'],
  ];
  for (const [layout, program, text] of cases) assert.equal(profileHeading(layout, program), text, `${JSON.stringify(layout)} ${program}`);
  assert.equal(removeLayoutLabel('sicar'), 'Volver al perfil de SICAR incluido');
  assert.equal(removeLayoutLabel('other'), 'Quitar el perfil calibrado');
  assert.equal(removeLayoutLabel(null), 'Quitar el perfil calibrado');
});

test('a chosen total travels with the profile only when both halves are given', () => {
  const profile = { name: 'x' };
  assert.deepEqual(previewArgs(profile), { profile });
  assert.deepEqual(previewArgs(profile, 0.8, undefined), { profile });
  assert.deepEqual(previewArgs(profile, null, 0.5), { profile });
  assert.deepEqual(previewArgs(profile, 0.8, 0.5), { profile, fx: 0.8, fy: 0.5 });
  assert.deepEqual(previewArgs(profile, 0, 0), { profile, fx: 0, fy: 0 });
});

test('the checks box, saving and the total candidates', () => {
  assert.deepEqual(checksTone('ok'), { tone: 'green', title: 'Todo cuadra al 100% (productos, cantidades y total).' });
  assert.deepEqual(checksTone('warn'), { tone: 'amber', title: 'Revisa estos detalles antes de guardar:' });
  for (const status of ['error', 'otro', undefined]) {
    assert.deepEqual(checksTone(status), { tone: 'red', title: 'No se pudo validar la lectura:' });
  }
  const item = { name: 'a', qty: 1, amount_cents: 100 };
  assert.equal(canSaveProfile({}, { cart: { items: [item] } }), true);
  assert.equal(canSaveProfile({}, { cart: { items: [] } }), false);
  assert.equal(canSaveProfile({}, { cart: null }), false);
  assert.equal(canSaveProfile(null, { cart: { items: [item] } }), false);

  assert.deepEqual(
    totalCandidates({ total_candidates: [['$25.00', 0.8, 0.9], 'bad', ['$3.00', 0.1, 0.2]] }),
    [
      { label: '$25.00', fx: 0.8, fy: 0.9 },
      { label: '$3.00', fx: 0.1, fy: 0.2 },
    ],
  );
  assert.deepEqual(totalCandidates({}), []);
  assert.deepEqual(totalCandidates(null), []);
});

test('the preview picture becomes a PNG blob with the very bytes sent', async () => {
  const bytes = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 255, 128, 7]);
  const url = `data:image/png;base64,${Buffer.from(bytes).toString('base64')}`;
  const blob = previewBlob(url);
  assert.equal(blob.type, 'image/png');
  assert.deepEqual(new Uint8Array(await blob.arrayBuffer()), bytes);
  for (const bad of [null, '', 'data:text/html;base64,PGI+', 'https://x/y.png', 'data:image/png;base64,@@@']) {
    assert.equal(previewBlob(bad), null, String(bad));
  }
});
