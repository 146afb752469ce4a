// What the page has gathered for support since it loaded: the last answer of each kind
// (program, printers, spool, ticket). Writers replace the whole record, so a reader that kept
// the old one keeps a consistent copy; a member keeps the place where it was first set.
export let supportReport = {};

export function setSupportReport(member, value) {
  supportReport = { ...supportReport, [member]: value };
}

// Placeholder until the support report copy is built: who and when, then what was gathered.
export function copySupportReport() {
  const text = JSON.stringify({ app: 'Mercavo Connector 0.1.0', fecha: new Date().toISOString(), ...supportReport }, null, 2);
  let copied;
  try {
    copied = Promise.resolve(navigator.clipboard.writeText(text));
  } catch (error) {
    copied = Promise.reject(error);
  }
  copied.catch(() => {});
  return copied;
}
