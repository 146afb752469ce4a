// Helpers of the demonstration's browser tests: its fixtures, a clock that lets React finish each
// render before time moves on, and the regions of the demonstration page.

export const sicar = { value: 'sicar', label: 'SICAR' };
export const windowMethod = {
  key: 'window',
  title: 'Leer la ventana de SICAR',
  how: 'Lee la lista de productos y el total directo de la ventana de venta.',
  realtime: true,
  quality: 'Exacto',
  available: true,
};
export const ticketMethod = {
  key: 'ticket',
  title: 'Solo el ticket impreso',
  how: 'La compra aparece en la tablet cuando se imprime el ticket.',
  realtime: false,
  quality: 'Exacto, al cobrar',
  available: true,
};
export const epsonDemo = {
  value: 'epson',
  label: 'EPSON TM-T20III',
  port: 'USB001',
  status: 'ready',
  note: 'Es la que usa tu programa para los tickets.',
};

// Where the flow starts when a test mounts the demonstration on the status screen.
export const readyStart = (method = windowMethod) => ({ step: 'ready', program: sicar, method, printer: epsonDemo });

// Waits until the page has run what was queued before (React renders after a timer in a task of
// its own), so a reading right after moving the clock sees the page as it now stands.
export async function settle(page) {
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = resolve;
        channel.port2.postMessage(0);
      }),
  );
}

// Moves the page's clock on in steps, the page rendering (and starting the timers its effects
// set) between them.
export async function tick(page, ms, step = 100) {
  for (let done = 0; done < ms; done += step) {
    await page.clock.runFor(Math.min(step, ms - done));
    await settle(page);
  }
}

// Moves the clock on at once: for timers that were all set before, none set by a render.
export async function jump(page, ms) {
  await page.clock.runFor(ms);
  await settle(page);
}

export const escapeRegExp = (text) => text.replace(/[$()*+.?[\\\]^{|}]/g, '\\$&');

export const button = (scope, name) => scope.getByRole('button', { name, exact: true });
export const windowFrame = (page) => page.getByRole('region', { name: 'Computadora de la caja' });
export const tablet = (page) => page.getByRole('region', { name: 'Tablet del cliente' });
export const tray = (page) => page.getByRole('group', { name: 'Barra de Windows' });
export const toolbar = (page) => page.getByRole('toolbar', { name: 'Simulación' });
export const incidentList = (page) => page.getByRole('region', { name: 'Incidencias del Connector' });
export const localLog = (page) => page.getByRole('log', { name: 'Registro local' });

// The lines of a log as shown, one text each.
export async function linesOf(log) {
  return log.getByRole('listitem').allInnerTexts();
}

// The register's log, newest first.
export const logLines = (page) => linesOf(localLog(page));

// The tablet's bill heading, or null when the tablet shows no sale.
export async function billHeading(page) {
  const headings = await tablet(page).getByRole('heading').allInnerTexts();
  const bill = headings.find((h) => /Tu compra|Ticket de prueba/.test(h));
  return bill ?? null;
}

// Presses, inside the register's window, whichever of the named buttons shows up, moving the
// clock on while none does, until `target` is visible: the steps' own pauses and check lists
// pass as they would for a person.
export async function pressUntil(page, target, names, { limitMs = 30000 } = {}) {
  const frame = windowFrame(page);
  for (let waited = 0; ;) {
    if (await target.isVisible()) return;
    const alternatives = names.map(escapeRegExp).join('|');
    const candidate = frame.getByRole('button', { name: new RegExp(`^(${alternatives})$`) });
    const found = await candidate.count();
    if (found > 1) throw new Error(`more than one of ${names.join(', ')} at once`);
    if (found === 1 && (await candidate.isEnabled())) {
      await candidate.click();
      await settle(page);
      continue;
    }
    if (waited >= limitMs) throw new Error(`no sign of ${target} after ${limitMs} ms`);
    await tick(page, 250);
    waited += 250;
  }
}
