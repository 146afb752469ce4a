// What the page has gathered for support since it loaded: the last answer of each kind
// (program, printers, spool, ticket). Writers replace the whole record, so a reader that kept
// the old one keeps a consistent copy; a member keeps the place where it was first set.
export let supportReport = {};

export function setSupportReport(member, value) {
  supportReport = { ...supportReport, [member]: value };
}

export const appName = 'Mercavo Connector 0.1.0';

// The text copied for the support chat: who and when, then everything gathered so far.
export function supportReportText(now = new Date()) {
  return JSON.stringify({ app: appName, fecha: now.toISOString(), ...supportReport }, null, 2);
}

// Writes a text to the clipboard and returns the clipboard's promise. A refusal is already
// handled here, so a caller that shows nothing either way never leaves an unhandled rejection.
export function copyText(text) {
  let copied;
  try {
    copied = Promise.resolve(navigator.clipboard.writeText(text));
  } catch (error) {
    copied = Promise.reject(error);
  }
  copied.catch(() => {});
  return copied;
}

// Copies the support text to the clipboard; its callers show nothing afterwards.
export function copySupportReport() {
  return copyText(supportReportText());
}
