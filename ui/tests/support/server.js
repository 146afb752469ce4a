// Serves a built page from 127.0.0.1, as the program's own scheme serves it: files by path, "/"
// as index.html, anything else not found.
import { readFile, readdir } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, relative, sep } from 'node:path';

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

async function listFiles(dir) {
  const entries = await readdir(dir, { recursive: true, withFileTypes: true });
  return entries
    .filter((e) => e.isFile())
    .map((e) => `/${relative(dir, join(e.parentPath ?? e.path, e.name)).split(sep).join('/')}`);
}

export async function serveDir(dir, { index = '/index.html' } = {}) {
  const files = new Set(await listFiles(dir));
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    const file = path === '/' ? index : path;
    if (!files.has(file)) {
      response.writeHead(404).end();
      return;
    }
    const body = await readFile(join(dir, file));
    response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    files,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
