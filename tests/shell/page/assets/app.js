// A small page of the program's own, shown until the web interface is built into the program:
// it asks the program for the link's state through the command channel.
const line = document.getElementById("estado");

async function showLinkStatus() {
  const shell = globalThis.__MERCAVO_SHELL__;
  if (!shell) {
    line.textContent = "Abre esta página desde Mercavo Connector.";
    return;
  }
  try {
    const status = await shell.invoke("link_status", {});
    line.textContent = status.linked
      ? `Vinculado con ${status.store ?? "la tienda"}`
      : "Sin vincular con una tablet";
  } catch (error) {
    line.textContent = `No se pudo consultar: ${error}`;
  }
}

showLinkStatus();
