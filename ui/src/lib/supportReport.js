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

// Copies the support text to the clipboard and returns the clipboard's promise. Its callers show
// nothing either way, so a refusal is already handled here and never reaches the page as an
// unhandled rejection.
export function copySupportReport() {
  let copied;
  try {
    copied = Promise.resolve(navigator.clipboard.writeText(supportReportText()));
  } catch (error) {
    copied = Promise.reject(error);
  }
  copied.catch(() => {});
  return copied;
}
