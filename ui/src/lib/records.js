// The program answers in JSON: only a plain object is a record (null and arrays are not).
export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
