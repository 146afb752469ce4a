// The demonstration's clock readings, on the 24-hour clock with two digits each (es-MX).

const seconds = new Intl.DateTimeFormat('es-MX', {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});
const minutes = new Intl.DateTimeFormat('es-MX', { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });

// Moments may arrive as dates or as their ISO text.
export function timeWithSeconds(at) {
  return seconds.format(new Date(at));
}

export function timeWithMinutes(at) {
  return minutes.format(new Date(at));
}
