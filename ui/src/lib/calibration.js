// The calibration panel's rules: which profile the live reading uses, the column edges the user
// can move and by how much, and the preview picture turned into something the page can show
// without holding its text.

// The three learned column edges, in the order the panel draws them.
export const calibrationEdges = Object.freeze([
  Object.freeze({ edge: 'desc_left', cell: 'Inicio nombre', tip: 'Inicio de Descripción', colour: 'sky' }),
  Object.freeze({ edge: 'desc_right', cell: 'Fin nombre', tip: 'Fin de Descripción', colour: 'indigo' }),
  Object.freeze({ edge: 'amount_left', cell: 'Inicio importe', tip: 'Inicio de Importe', colour: 'amber' }),
]);

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

export function learnedOf(profile) {
  return isRecord(profile?.learned) ? profile.learned : null;
}

// The edges of a working profile that are numbers, with their values.
export function presentEdges(profile) {
  const learned = learnedOf(profile);
  if (!learned) return [];
  return calibrationEdges.filter(({ edge }) => isNumber(learned[edge])).map((e) => ({ ...e, value: learned[e.edge] }));
}

export function profileHeading(layout, program) {
  if (isRecord(layout)) {
    return layout.two_line === true
      ? 'Usando el perfil calibrado (dos líneas por producto).'
      : 'Usando el perfil calibrado (una línea por producto).';
  }
  if (program === 'sicar') return 'Usando el perfil de SICAR incluido.';
  return 'Para programas sin perfil incluido o si la lectura falla.';
}

export function removeLayoutLabel(program) {
  return program === 'sicar' ? 'Volver al perfil de SICAR incluido' : 'Quitar el perfil calibrado';
}

const edgeMin = 0.02;
const edgeMax = 0.98;

// One step of an edge: to three decimals (halves up), kept off the picture's borders.
export function nudgedValue(value, step) {
  const rounded = Math.round((value + step) * 1000) / 1000;
  return Math.min(edgeMax, Math.max(edgeMin, rounded));
}

// A copy of the profile with one edge moved, or null when that edge is not there to move.
export function nudgedProfile(profile, edge, step) {
  const learned = learnedOf(profile);
  if (!learned || !isNumber(learned[edge])) return null;
  return { ...profile, learned: { ...learned, [edge]: nudgedValue(learned[edge], step) } };
}

// The preview's arguments: the position of a chosen total only when both halves are given.
export function previewArgs(profile, fx, fy) {
  const args = { profile };
  if (fx !== undefined && fx !== null && fy !== undefined && fy !== null) {
    args.fx = fx;
    args.fy = fy;
  }
  return args;
}

export function checksTone(status) {
  if (status === 'ok') return { tone: 'green', title: 'Todo cuadra al 100% (productos, cantidades y total).' };
  if (status === 'warn') return { tone: 'amber', title: 'Revisa estos detalles antes de guardar:' };
  return { tone: 'red', title: 'No se pudo validar la lectura:' };
}

export function canSaveProfile(profile, read) {
  return isRecord(profile) && Array.isArray(read?.cart?.items) && read.cart.items.length > 0;
}

// The total candidates that can be offered: a label and a position.
export function totalCandidates(calibration) {
  const list = Array.isArray(calibration?.total_candidates) ? calibration.total_candidates : [];
  return list.filter((c) => Array.isArray(c) && c.length >= 3).map(([label, fx, fy]) => ({ label: String(label), fx, fy }));
}

const pngPrefix = 'data:image/png;base64,';

// The preview arrives as a PNG data URL of several megabytes. It is decoded once into a binary
// blob, so the page refers to it by a short blob URL and never holds or repeats its text.
export function previewBlob(dataUrl) {
  if (typeof dataUrl !== 'string' || !dataUrl.startsWith(pngPrefix)) return null;
  let binary;
  try {
    binary = atob(dataUrl.slice(pngPrefix.length));
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type: 'image/png' });
}
