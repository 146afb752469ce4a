// Keeps a screen showing only the newest answer it asked for: each request takes a ticket when it
// is sent, and an answer is taken only if no newer one was taken before it. (Whether the screen
// that asked is still there is the asking effect's own clean-up.)
export function createLatestGate() {
  let issued = 0;
  let taken = 0;
  return {
    begin() {
      issued += 1;
      return issued;
    },
    // True when the answer to this ticket may be shown; it then becomes the newest shown.
    take(ticket) {
      if (ticket <= taken) return false;
      taken = ticket;
      return true;
    },
    // A value that came another way (a pairing, an unlinking) is newer than every answer still
    // on its way.
    supersede() {
      taken = issued;
    },
  };
}
