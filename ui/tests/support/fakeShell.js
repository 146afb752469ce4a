// A stand-in for the desktop shell's bridge, installed in the page before its script runs. Each
// command answers from a script of responses: the first ones are used once each, the last one
// for every later call. A command with no script is refused as the program refuses an unknown
// name. Every call is logged with its arguments.
//
// Responses: answer(value), fail(text) (a plain text, as the shell rejects), failError(text)
// (an Error object), hold() (the call waits until the test releases it).

export const answer = (value) => ({ value });
export const fail = (text) => ({ error: text });
export const failError = (text) => ({ errorObject: text });
export const hold = () => ({ hold: true });

// Runs in the page (serialised by Playwright), so it must stand alone.
function installFakeShell(script) {
  const calls = [];
  const rules = new Map(Object.entries(script ?? {}).map(([name, responses]) => [name, [...responses]]));
  const held = [];

  function settle(response, resolve, reject) {
    if ('value' in response) resolve(structuredClone(response.value));
    else if ('errorObject' in response) reject(new Error(response.errorObject));
    else reject(response.error);
  }

  const shell = Object.freeze({
    invoke(name, args, options) {
      const call = { name, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)), options, state: 'pending' };
      calls.push(call);
      const queue = rules.get(name);
      const response = !queue?.length
        ? { error: `Command ${name} not found` }
        : queue.length > 1
          ? queue.shift()
          : queue[0];
      return new Promise((resolve, reject) => {
        const done = (r) => {
          call.state = 'value' in r ? 'answered' : 'failed';
          settle(r, resolve, reject);
        };
        if (response.hold) held.push({ call, done });
        else queueMicrotask(() => done(response));
      });
    },
  });
  Object.defineProperty(globalThis, '__MERCAVO_SHELL__', { value: shell, writable: false, configurable: false });
  Object.defineProperty(globalThis, '__fakeShell', {
    value: {
      calls: () => calls.map((c) => ({ name: c.name, args: c.args, state: c.state })),
      script: (name, responses) => rules.set(name, [...responses]),
      release(name, response, newest) {
        const index = newest ? held.findLastIndex((h) => h.call.name === name) : held.findIndex((h) => h.call.name === name);
        if (index < 0) throw new Error(`no held call of ${name}`);
        const [h] = held.splice(index, 1);
        h.done(response);
      },
      heldCount: (name) => held.filter((h) => h.call.name === name).length,
    },
  });
}

export class FakeShell {
  constructor(page) {
    this.page = page;
  }

  static async install(context, script) {
    await context.addInitScript(installFakeShell, script);
  }

  // Replaces the responses of one command from now on.
  async script(name, ...responses) {
    await this.page.evaluate(([n, r]) => globalThis.__fakeShell.script(n, r), [name, responses]);
  }

  async calls(name) {
    const all = await this.page.evaluate(() => globalThis.__fakeShell.calls());
    return name ? all.filter((c) => c.name === name) : all;
  }

  async count(name) {
    return (await this.calls(name)).length;
  }

  // Settles the oldest held call of a command, or the newest with { newest: true }.
  async release(name, response, { newest = false } = {}) {
    await this.page.evaluate(([n, r, last]) => globalThis.__fakeShell.release(n, r, last), [name, response, newest]);
  }

  async held(name) {
    return this.page.evaluate((n) => globalThis.__fakeShell.heldCount(n), name);
  }
}
