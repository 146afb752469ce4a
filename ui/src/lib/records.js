// The program answers in JSON: only a plain object is a record (null and arrays are not).
export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// Whether two answers of the program hold the same values. Both come from the program, which
// writes the members of a record in one fixed order, so equal answers have equal texts.
export function sameAnswer(a, b) {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  return JSON.stringify(a) === JSON.stringify(b);
}
