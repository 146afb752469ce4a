// Draws the program's icon and writes it, at the three sizes the page ships, to ../public/.
// The artwork is built here from strokes (the letters too), so the result does not depend on the
// fonts of the machine that renders it; Chromium rasterises the SVG, and the PNG is then written
// as 8-bit RGBA with every pixel opaque.
//   node icons/render.js         (from ui/, after npm ci; needs /usr/bin/chromium)
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { decodePng, encodePng } from './png.js';

const here = dirname(fileURLToPath(import.meta.url));
const brand500 = '#a68a64';
const brand600 = '#8c7150';

const r = (n) => Math.round(n * 10) / 10;
const pt = (x, y) => `${r(x)},${r(y)}`;

// A point on the ellipse of a letter box at an angle (degrees, screen coordinates).
function onEllipse(cx, cy, rx, ry, degrees) {
  const a = (degrees * Math.PI) / 180;
  return pt(cx + rx * Math.cos(a), cy + ry * Math.sin(a));
}

function ellipse(cx, cy, rx, ry) {
  return `M${pt(cx - rx, cy)}A${r(rx)},${r(ry)} 0 1 0 ${pt(cx + rx, cy)}A${r(rx)},${r(ry)} 0 1 0 ${pt(cx - rx, cy)}Z`;
}

// Letters as stroke paths in a box (x, y top-left, w wide, h high).
const letters = {
  M: (x, y, w, h) => `M${pt(x, y + h)}L${pt(x, y)}L${pt(x + w / 2, y + h * 0.62)}L${pt(x + w, y)}L${pt(x + w, y + h)}`,
  C: (x, y, w, h) => {
    const [cx, cy, rx, ry] = [x + w / 2, y + h / 2, w / 2, h / 2];
    return `M${onEllipse(cx, cy, rx, ry, -45)}A${r(rx)},${r(ry)} 0 1 0 ${onEllipse(cx, cy, rx, ry, 45)}`;
  },
  O: (x, y, w, h) => ellipse(x + w / 2, y + h / 2, w / 2, h / 2),
  N: (x, y, w, h) => `M${pt(x, y + h)}L${pt(x, y)}L${pt(x + w, y + h)}L${pt(x + w, y)}`,
  E: (x, y, w, h) => `M${pt(x + w, y)}L${pt(x, y)}L${pt(x, y + h)}L${pt(x + w, y + h)}M${pt(x, y + h / 2)}L${pt(x + w * 0.8, y + h / 2)}`,
  T: (x, y, w, h) => `M${pt(x, y)}L${pt(x + w, y)}M${pt(x + w / 2, y)}L${pt(x + w / 2, y + h)}`,
  R: (x, y, w, h) =>
    `M${pt(x, y + h)}L${pt(x, y)}L${pt(x + w * 0.55, y)}A${r(w * 0.45)},${r(h * 0.25)} 0 0 1 ${pt(x + w * 0.55, y + h * 0.5)}` +
    `L${pt(x, y + h * 0.5)}M${pt(x + w * 0.5, y + h * 0.5)}L${pt(x + w, y + h)}`,
  e: (x, y, w, h) => {
    const [cx, cy, rx, ry] = [x + w / 2, y + h / 2, w / 2, h / 2];
    return `M${pt(x, cy)}L${pt(x + w, cy)}A${r(rx)},${r(ry)} 0 1 0 ${onEllipse(cx, cy, rx, ry, 50)}`;
  },
  r: (x, y, w, h) => `M${pt(x, y + h)}L${pt(x, y)}M${pt(x, y + h * 0.55)}Q${pt(x, y)} ${pt(x + w, y)}`,
  c: (x, y, w, h) => {
    const [cx, cy, rx, ry] = [x + w / 2, y + h / 2, w / 2, h / 2];
    return `M${onEllipse(cx, cy, rx, ry, -50)}A${r(rx)},${r(ry)} 0 1 0 ${onEllipse(cx, cy, rx, ry, 50)}`;
  },
  a: (x, y, w, h) => `${ellipse(x + w * 0.45, y + h / 2, w * 0.45, h / 2)}M${pt(x + w, y)}L${pt(x + w, y + h)}`,
  v: (x, y, w, h) => `M${pt(x, y)}L${pt(x + w / 2, y + h)}L${pt(x + w, y)}`,
  o: (x, y, w, h) => ellipse(x + w / 2, y + h / 2, w / 2, h / 2),
};

function word(text, { x, baseline, capHeight, xHeight, capWidth, width, gap }) {
  let d = '';
  let at = x;
  for (const ch of text) {
    const capital = ch === ch.toUpperCase();
    const [w, h] = capital ? [capWidth, capHeight] : [width, xHeight];
    d += letters[ch](at, baseline - h, w, h);
    at += w + gap;
  }
  return d;
}

function arrowHead(fromX, fromY, toX, toY, length, spread) {
  const angle = Math.atan2(fromY - toY, fromX - toX);
  const side = (turn) => pt(toX + length * Math.cos(angle + turn), toY + length * Math.sin(angle + turn));
  return `M${side(spread)}L${pt(toX, toY)}L${side(-spread)}`;
}

export function iconSvg() {
  const name = word('Mercavo', {
    x: 430, baseline: 430, capHeight: 150, xHeight: 104, capWidth: 104, width: 56, gap: 16,
  });
  const label = word('CONNECTOR', {
    x: 235, baseline: 738, capHeight: 56, xHeight: 56, capWidth: 38, width: 38, gap: 28,
  });
  const tick = `M${pt(160, 355)}L${pt(205, 400)}L${pt(392, 160)}`;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024" width="1024" height="1024">
  <rect width="1024" height="1024" fill="${brand500}"/>
  <g fill="none" stroke="#fff" stroke-linecap="round" stroke-linejoin="round">
    <path stroke-width="26" d="M110,250L330,250L312,472L128,472Z"/>
    <path stroke-width="22" d="M168,250V214A52,52 0 0 1 272,214V250"/>
    <path stroke-width="28" d="${tick}${arrowHead(205, 400, 392, 160, 62, 0.6)}"/>
    <path stroke-width="30" d="${name}"/>
  </g>
  <rect x="192" y="640" width="640" height="140" rx="70" fill="#fff"/>
  <path fill="none" stroke="${brand600}" stroke-width="13" stroke-linecap="round" stroke-linejoin="round" d="${label}"/>
</svg>
`;
}

async function main() {
  const svg = iconSvg();
  await writeFile(join(here, 'connector.svg'), svg);
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const publicDir = join(here, '..', 'public');
    await mkdir(publicDir, { recursive: true });
    for (const size of [192, 512, 1024]) {
      const page = await browser.newPage({ viewport: { width: size, height: size }, deviceScaleFactor: 1 });
      await page.setContent(
        `<style>html,body{margin:0}svg{display:block;width:${size}px;height:${size}px}</style>${svg}`,
      );
      const shot = await page.screenshot({ clip: { x: 0, y: 0, width: size, height: size } });
      const image = decodePng(shot);
      for (let i = 3; i < image.pixels.length; i += 4) image.pixels[i] = 255;
      await writeFile(join(publicDir, `connector-${size}.png`), encodePng(image));
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) await main();
