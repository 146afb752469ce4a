"""A tablet played by the python websockets library: connects, answers the challenge with the
given secret, checks the connector's proof, and prints what it receives, one line each:
OK, REFUSED or BADOK after the challenge, then STATE <json> for state messages and PING for
pings, until it has seen a state whose seq reaches the one asked for and the pings asked for;
it gives up after 10 s in all."""

import asyncio
import hashlib
import hmac
import json
import sys

import websockets


async def main(port: int, secret: str, last_seq: int, pings: int) -> None:
    async with websockets.connect(f"ws://127.0.0.1:{port}/tablet", open_timeout=5,
                                  ping_interval=None, close_timeout=1) as ws:
        hello = json.loads(await asyncio.wait_for(ws.recv(), 5))
        assert hello["t"] == "hello" and hello["v"] == 2, hello
        mac = hmac.new(secret.encode(), hello["nonce"].encode(), hashlib.sha256).hexdigest()
        cnonce = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
        await ws.send(json.dumps({"t": "auth", "mac": mac, "cnonce": cnonce}))
        try:
            ok = json.loads(await asyncio.wait_for(ws.recv(), 5))
        except websockets.ConnectionClosed:
            print("REFUSED", flush=True)
            return
        proof = hmac.new(secret.encode(), ("srv:" + cnonce).encode(), hashlib.sha256).hexdigest()
        print("OK" if ok == {"t": "ok", "smac": proof} else "BADOK", flush=True)
        seen_seq = 0
        while seen_seq < last_seq or pings > 0:
            message = json.loads(await asyncio.wait_for(ws.recv(), 5))
            if message.get("t") == "state":
                print("STATE " + json.dumps(message, sort_keys=True), flush=True)
                seen_seq = message["seq"]
            elif message == {"t": "ping"}:
                print("PING", flush=True)
                pings -= 1


if __name__ == "__main__":
    asyncio.run(asyncio.wait_for(
        main(int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])), 10))
