// The one channel to the program: the desktop shell's bridge object, present only in pages the
// shell serves. In an ordinary browser it is absent and the page runs its demonstration.

export function isInsideShell() {
  return Boolean(globalThis.__MERCAVO_SHELL__);
}

// Settled once at load: every screen branches on this, never on a fresh test.
export const inShell = isInsideShell();

// Screens show a failed command's error as it came; a rejection that arrives as an Error object
// (the web view's own) is reduced to its message so no screen ever shows "Error: …".
export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof error.message === 'string') return error.message;
  return String(error);
}

export function invokeCommand(name, args = {}, options) {
  let answer;
  try {
    const shell = globalThis.__MERCAVO_SHELL__;
    if (!shell) throw 'No hay conexión con Mercavo Connector.';
    answer = shell.invoke(name, args ?? {}, options);
  } catch (error) {
    return Promise.reject(errorText(error));
  }
  return Promise.resolve(answer).catch((error) => {
    throw errorText(error);
  });
}
