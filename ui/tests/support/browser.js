// The shared harness of the page's browser tests: one Debian Chromium per test file, the built
// page served from 127.0.0.1, a fresh context per test with the fake shell, Playwright's clock and
// the checks that every test ends with (no page error, no console error, no request outside the
// page's own files).
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { FakeShell } from './fakeShell.js';
import { serveDir } from './server.js';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const appDist = join(ui, 'dist');
export const harnessDist = join(ui, 'tests', 'harness', 'dist');

// A fixed moment for the page's clock: Monday 2 March 2026, 12:00 in Mexico City.
export const startTime = new Date('2026-03-02T12:00:00-06:00');

export const chromiumPath = process.env.MERCAVO_CHROMIUM ?? '/usr/bin/chromium';

export async function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: false,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Retries an assertion until it holds (real time, for the page to render), then returns its
// value; the last failure is thrown when time runs out.
export async function until(check, { timeout = 5000 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
}

// Runs in the page before its script: Math.random as a small seeded generator (mulberry32).
function seedRandom(seed) {
  let state = seed >>> 0;
  Math.random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Registers the suite's browser and server for one test file. `site` is "app" (the built page)
// or "harness" (the component harness).
export function browserSuite({ site = 'app' } = {}) {
  const suite = { browser: null, server: null };
  const dist = site === 'harness' ? harnessDist : appDist;
  const index = site === 'harness' ? '/tests/harness/index.html' : '/index.html';

  before(async () => {
    if (!existsSync(join(dist, index))) {
      throw new Error(`${dist} is not built: run "npm run build" (and "npm run build:harness") in ui/`);
    }
    [suite.browser, suite.server] = await Promise.all([launchChromium(), serveDir(dist, { index })]);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });

  // Opens the page in a fresh context. Options:
  //   shell: a script of responses per command (see fakeShell.js), or null for a plain browser;
  //   theme: a value stored under the theme key before the page starts; storageFails: storage
  //   that throws; reducedMotion, colorScheme: media features; clock: false to keep real time;
  //   seed: the seed of the page's Math.random, which is always seeded so draws repeat from run
  //   to run; navigate: false to open nothing yet.
  suite.open = async (t, options = {}) => {
    const { shell = {}, theme, storageFails = false, reducedMotion, colorScheme, clock = true, navigate = true } =
      options;
    const seed = options.seed ?? 1;
    const context = await suite.browser.newContext({
      viewport: { width: 480, height: 760 },
      locale: 'es-MX',
      timezoneId: 'America/Mexico_City',
      reducedMotion: reducedMotion ?? 'no-preference',
      colorScheme: colorScheme ?? 'light',
    });
    const problems = [];
    const requests = [];
    const origin = suite.server.origin;
    await context.route('**/*', (route) =>
      route.request().url().startsWith(`${origin}/`) ? route.continue() : route.abort(),
    );
    context.on('request', (request) => requests.push(request.url()));
    if (shell) await FakeShell.install(context, shell);
    await context.addInitScript(
      ([stored, fails]) => {
        if (fails) {
          Object.defineProperty(window, 'localStorage', {
            get() {
              throw new DOMException('denied', 'SecurityError');
            },
          });
        } else if (stored !== undefined && sessionStorage.getItem('test.seeded') === null) {
          localStorage.setItem('quelba.theme', stored);
          sessionStorage.setItem('test.seeded', '1');
        }
      },
      [theme, storageFails],
    );
    await context.addInitScript(seedRandom, seed);
    const page = await context.newPage();
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
    });
    if (clock) {
      // Time stands still until the test moves it.
      await page.clock.install({ time: startTime.getTime() - 600_000 });
      await page.clock.pauseAt(startTime);
    }
    context.setDefaultTimeout(10000);

    const session = {
      page,
      context,
      origin,
      requests,
      problems,
      shell: shell ? new FakeShell(page) : null,
      // Moves the page's clock on in small steps, letting the page render between them.
      async advance(ms, step = 100) {
        for (let done = 0; done < ms; done += step) await page.clock.runFor(Math.min(step, ms - done));
      },
      // Paths the page requested from its own server.
      requestedPaths: () => requests.map((url) => new URL(url).pathname),
      // The checks every test ends with; also run when the test ends.
      assertClean() {
        assert.deepEqual(problems, [], 'no page or console error');
        const outside = requests.filter((url) => {
          // A blob URL names data the page itself holds in memory.
          if (url.startsWith(`blob:${origin}/`)) return false;
          if (!url.startsWith(`${origin}/`)) return true;
          const path = new URL(url).pathname;
          return path !== '/' && !suite.server.files.has(path);
        });
        assert.deepEqual(outside, [], 'no request outside the page’s own files');
      },
    };
    t.after(async () => {
      try {
        session.assertClean();
      } finally {
        await context.close();
      }
    });
    if (navigate) await page.goto(`${origin}/`);
    return session;
  };
  return suite;
}
