/*
 * Holds the tablet's page as one raw HTML string for the test's page server. The script reads the
 * secret from the query string and creates a peer connection with no ICE servers and one data
 * channel. It posts the SDP offer to /offer, then polls /answer every 50 ms until a 200 response
 * carries the answer. On the channel, it answers a hello by signing the hello's nonce with
 * HMAC-SHA-256 and adding a fresh 16-byte client nonce. On ok, it sets smac_ok by checking the
 * server's mac over "srv:" plus that client nonce. Every message and connection event is posted to
 * /event.
 */
#pragma once
// The tablet's web page as the browser runs it: it makes an offer with one data channel, hands
// it to the test's page server, takes the answer, passes the challenge with WebCrypto HMAC and
// reports every step back to the page server as a JSON event.

#include <string_view>

namespace mercavo::testing {

// report swallows fetch failures, so a missing event endpoint never stops the handshake. The
// gathering wait gives up after three seconds, and the offer then carries only the candidates
// found by that time.
inline constexpr std::string_view kTabletPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>tablet</title></head><body><script>
const secret = new URLSearchParams(location.search).get("secret");
const report = (event) =>
  fetch("/event", {method: "POST", body: JSON.stringify(event)}).catch(() => {});
const hex = (buffer) =>
  [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, "0")).join("");
async function hmac(key, message) {
  const k = await crypto.subtle.importKey("raw", new TextEncoder().encode(key),
                                          {name: "HMAC", hash: "SHA-256"}, false, ["sign"]);
  return hex(await crypto.subtle.sign("HMAC", k, new TextEncoder().encode(message)));
}
async function main() {
  const started = performance.now();
  const pc = new RTCPeerConnection({iceServers: []});
  const dc = pc.createDataChannel("mercavo");
  let cnonce = "";
  dc.onopen = () => report({t: "open", ms: performance.now() - started});
  dc.onmessage = async (e) => {
    const m = JSON.parse(e.data);
    if (m.t === "hello") {
      cnonce = hex(crypto.getRandomValues(new Uint8Array(16)));
      dc.send(JSON.stringify({t: "auth", mac: await hmac(secret, m.nonce), cnonce}));
    } else if (m.t === "ok") {
      m.smac_ok = m.smac === await hmac(secret, "srv:" + cnonce);
    }
    report(m);
  };
  pc.onicecandidate = (e) => report({t: "candidate", text: e.candidate ? e.candidate.candidate : ""});
  pc.onicecandidateerror = (e) => report({t: "candidate-error", text: e.errorText || ""});
  pc.oniceconnectionstatechange = () => report({t: "ice", state: pc.iceConnectionState});
  await pc.setLocalDescription(await pc.createOffer());
  // No trickle: the offer goes with every candidate gathered.
  await new Promise((resolve) => {
    if (pc.iceGatheringState === "complete") return resolve();
    pc.onicegatheringstatechange = () => pc.iceGatheringState === "complete" && resolve();
    setTimeout(resolve, 3000);
  });
  await fetch("/offer", {method: "POST", body: pc.localDescription.sdp});
  for (;;) {
    const r = await fetch("/answer");
    if (r.status === 200) {
      await pc.setRemoteDescription({type: "answer", sdp: await r.text()});
      report({t: "answered"});
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
main().catch((e) => report({t: "error", text: String(e)}));
</script></body></html>
)HTML";

}  // namespace mercavo::testing
