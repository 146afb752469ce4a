// Helpers for browser tests that mount single components in the harness page.
import assert from 'node:assert/strict';
import { until } from './browser.js';

export const mount = (page, name, props, options) =>
  page.evaluate(([n, p, o]) => window.__harness.mount(n, p, o), [name, props ?? {}, options ?? {}]);
export const update = (page, props) => page.evaluate((p) => window.__harness.update(p), props ?? {});
export const unmount = (page) => page.evaluate(() => window.__harness.unmount());
export const events = (page) => page.evaluate(() => window.__harness.events);

export const heading = (page, name) => page.getByRole('heading', { name, exact: true });
export const button = (page, name) => page.getByRole('button', { name, exact: true });
export const text = (page, value) => page.getByText(value, { exact: true });

// The support report as the clipboard holds it after the page's own copy button: the harness
// fixture "SupportCopy" is mounted, pressed and read back through the real clipboard.
export async function copiedSupportReport(app) {
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.origin });
  await app.page.evaluate(() => navigator.clipboard.writeText(''));
  await mount(app.page, 'SupportCopy');
  await button(app.page, 'Copiar informe').click();
  const copied = await until(async () => {
    const value = await app.page.evaluate(() => navigator.clipboard.readText());
    assert.notEqual(value, '');
    return value;
  });
  return JSON.parse(copied);
}

// Element tags that outside text could have smuggled into the page.
export async function injectedElements(page) {
  return page.locator('#root img, #root b, #root i, #root script, #root iframe').count();
}
