"""A tablet played by the python websockets library: connects, answers the challenge with the
given secret, checks the connector's proof, and prints what it receives, one line each:
OK, REFUSED or BADOK after the challenge, then STATE <json> for state messages and PING for
pings, until it has seen a state whose seq reaches the one asked for and the pings asked for;
it gives up after 10 s in all.

Usage: tablet_client.py PORT|FIRST-LAST SECRET LAST_SEQ PINGS [TOTAL_CENTS [SECONDS]]
With a port range the ports are tried in order until one passes the challenge (other programs
may hold ports of the range). With TOTAL_CENTS it streams until a state with that total came,
instead of a sequence number; SECONDS replaces the overall 10 s."""

import asyncio
import hashlib
import hmac
import json
import sys

import websockets


async def main(port: int, secret: str, last_seq: int, pings: int, total=None) -> bool:
    """False when this port refused the connection or the challenge."""
    try:
        ws = await websockets.connect(f"ws://127.0.0.1:{port}/tablet", open_timeout=5,
                                      ping_interval=None, close_timeout=1)
    except OSError:
        return False
    try:
        return await converse(ws, secret, last_seq, pings, total)
    finally:
        await ws.close()


async def converse(ws, secret: str, last_seq: int, pings: int, total) -> bool:
    try:
        hello = json.loads(await asyncio.wait_for(ws.recv(), 5))
    except websockets.ConnectionClosed:
        print("REFUSED", flush=True)
        return False
    assert hello["t"] == "hello" and hello["v"] == 2, hello
    mac = hmac.new(secret.encode(), hello["nonce"].encode(), hashlib.sha256).hexdigest()
    cnonce = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
    await ws.send(json.dumps({"t": "auth", "mac": mac, "cnonce": cnonce}))
    try:
        ok = json.loads(await asyncio.wait_for(ws.recv(), 5))
    except websockets.ConnectionClosed:
        print("REFUSED", flush=True)
        return False
    proof = hmac.new(secret.encode(), ("srv:" + cnonce).encode(), hashlib.sha256).hexdigest()
    print("OK" if ok == {"t": "ok", "smac": proof} else "BADOK", flush=True)
    seen_seq = 0
    seen_total = False

    def streamed_enough() -> bool:
        return (seen_total if total is not None else seen_seq >= last_seq) and pings <= 0

    while not streamed_enough():
        # Pings come at least every 5 s, so a longer silence is a dead connector.
        message = json.loads(await asyncio.wait_for(ws.recv(), 8))
        if message.get("t") == "state":
            print("STATE " + json.dumps(message, sort_keys=True), flush=True)
            seen_seq = message["seq"]
            seen_total = seen_total or message.get("total_cents") == total
        elif message == {"t": "ping"}:
            print("PING", flush=True)
            pings -= 1
    return True


async def any_port(ports: range, secret: str, last_seq: int, pings: int, total) -> None:
    for port in ports:
        if await main(port, secret, last_seq, pings, total):
            return


if __name__ == "__main__":
    first, _, last = sys.argv[1].partition("-")
    ports = range(int(first), int(last or first) + 1)
    total = int(sys.argv[5]) if len(sys.argv) > 5 else None
    seconds = float(sys.argv[6]) if len(sys.argv) > 6 else 10
    asyncio.run(asyncio.wait_for(
        any_port(ports, sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), total), seconds))
