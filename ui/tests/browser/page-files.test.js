// The built page as the program embeds it: the page shell in its order, one script, one
// stylesheet and the three icons, nothing else.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { test } from 'node:test';
import { decodePng, readHeader } from '../../icons/png.js';
import { appDist } from '../support/browser.js';

async function builtFiles() {
  const entries = await readdir(appDist, { recursive: true, withFileTypes: true });
  return entries.filter((e) => e.isFile()).map((e) => join(e.parentPath ?? e.path, e.name).slice(appDist.length + 1));
}

test('the build holds exactly the six files of the page', async () => {
  const files = (await builtFiles()).sort();
  const kinds = files.map((f) =>
    /^assets\/[\w-]+\.js$/.test(f) ? 'script' : /^assets\/[\w-]+\.css$/.test(f) ? 'stylesheet' : f,
  );
  assert.deepEqual(kinds.sort(), [
    'connector-1024.png',
    'connector-192.png',
    'connector-512.png',
    'index.html',
    'script',
    'stylesheet',
  ]);
});

test('the page shell: its head in order, an empty mount point and nothing else in the body', async () => {
  const html = await readFile(join(appDist, 'index.html'), 'utf8');
  assert.match(html, /^<!doctype html>\s*<html lang="es">/i);
  const head = html.match(/<head>([\s\S]*)<\/head>/)[1];
  const tags = [...head.matchAll(/<(meta|link|title|script)\b([^>]*)>/g)].map(([, tag, attrs]) => {
    const attr = Object.fromEntries([...attrs.matchAll(/([\w-]+)(?:="([^"]*)")?/g)].map(([, k, v]) => [k, v ?? true]));
    return { tag, attr };
  });
  const files = await builtFiles();
  const script = files.find((f) => f.endsWith('.js'));
  const css = files.find((f) => f.endsWith('.css'));
  assert.deepEqual(tags, [
    { tag: 'meta', attr: { charset: 'UTF-8' } },
    { tag: 'link', attr: { rel: 'icon', type: 'image/png', href: '/connector-192.png' } },
    { tag: 'meta', attr: { name: 'viewport', content: 'width=device-width, initial-scale=1.0' } },
    { tag: 'meta', attr: { name: 'theme-color', content: '#a68a64' } },
    { tag: 'title', attr: {} },
    { tag: 'script', attr: { type: 'module', crossorigin: true, src: `/${script}` } },
    { tag: 'link', attr: { rel: 'stylesheet', crossorigin: true, href: `/${css}` } },
  ]);
  assert.match(head, /<title>Mercavo Connector<\/title>/);
  assert.equal(html.match(/<body>([\s\S]*)<\/body>/)[1].trim(), '<div id="root"></div>');
});

test('the icons: square, 8-bit RGBA, fully opaque, on the brand tan', async () => {
  for (const size of [192, 512, 1024]) {
    const file = await readFile(join(appDist, `connector-${size}.png`));
    const header = readHeader(file);
    assert.deepEqual(
      [header.width, header.height, header.bitDepth, header.colourType],
      [size, size, 8, 6],
      `connector-${size}.png`,
    );
    const { pixels } = decodePng(file);
    for (let i = 3; i < pixels.length; i += 4) assert.equal(pixels[i], 255, `opaque ${size}`);
    // The corners are the flat background, brand 500, as the page's theme colour.
    for (const at of [0, size - 1, size * (size - 1), size * size - 1]) {
      assert.deepEqual([...pixels.subarray(at * 4, at * 4 + 3)], [0xa6, 0x8a, 0x64], `corner ${size}`);
    }
  }
});
