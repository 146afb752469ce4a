// What the page has gathered for support since it loaded: the last answer of each kind
// (program, printers, spool, ticket). Writers replace the whole record, so a reader that kept
// the old one keeps a consistent copy; a member keeps the place where it was first set.
export let supportReport = {};

export function setSupportReport(member, value) {
  supportReport = { ...supportReport, [member]: value };
}
