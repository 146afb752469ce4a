// The tablet's pairing code as the entry accepts it: capitals and digits only, at most six.
export const linkCodeLength = 6;

export function toLinkCode(raw) {
  return String(raw ?? '')
    .toUpperCase()
    .replace(/[^A-Z0-9]/g, '')
    .slice(0, linkCodeLength);
}
