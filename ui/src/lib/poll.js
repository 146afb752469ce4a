// A poll that never stacks: `ask` runs at once, then again `everyMs` after each start, but never
// while its previous call is still unanswered. A slow answer delays the next call until it
// arrives instead of piling calls up on a program that is already slow to answer.
// Returns the stop function; after it, no call starts.
export function startPoll(ask, everyMs) {
  let stopped = false;
  let timer = null;
  let waiting = false;
  let due = false;

  const run = () => {
    if (stopped) return;
    waiting = true;
    due = false;
    timer = setTimeout(() => {
      timer = null;
      if (waiting) due = true;
      else run();
    }, everyMs);
    let call;
    try {
      call = Promise.resolve(ask());
    } catch {
      call = Promise.resolve();
    }
    call
      .catch(() => {})
      .then(() => {
        waiting = false;
        if (due) run();
      });
  };

  run();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
}
