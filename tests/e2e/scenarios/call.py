"""A real call: the service's call page (pages/velmoria.com/call.html) joins
a room through the stand-in's signalling with a second peer, a headless
Chromium of the harness's own; both send Chromium's fake camera and
microphone, and getStats must show video frames decoded and audio bytes
received on both sides, then hanging up ends the call on both sides and a
second call works. Screen capture: the service's page gets the (Xvfb)
screen, a foreign page is refused."""

import json
import time

from harness.scenario import scenario
from scenarios._common import log, start_main, wait_until

# Over MEASURE seconds each side must decode at least this many frames and
# receive this many audio bytes (the fake devices send 30 frames and about
# 4 KB of Opus a second).
MEASURE = 3.0
MIN_FRAMES = 15
MIN_AUDIO_BYTES = 2000


def result_of(env, cid, timeout, what):
    r = env.server.wait_for_report(timeout, lambda v: isinstance(v, dict) and v.get("event") == "result"
                                   and v.get("id") == cid)
    if r is None:
        env.fail(f"{what}: no result within {timeout}s")
    v = r["value"]
    env.check(v.get("ok"), f"{what} failed: {v.get('error')}")
    return v.get("value")


def start_peer(env, room, channel="peer"):
    peer = env.start_peer_browser(f"https://velmoria.com/call.html?room={room}&ch={channel}", name=channel)
    env.expect_control(channel, timeout=30, after=peer.spawn_time)
    return peer


def connect(env, room, first, second):
    """`first` joins and waits; `second` joins and calls it. Both joins
    must end connected."""
    join = f"return await call.join({json.dumps(room)});"
    cid = env.server.control(first, join)
    env.check(wait_until(lambda: len(env.signalling.peers(room)) == 1, 15),
              f"{first} did not join room {room}: peers {env.signalling.peers(room)}")
    joined = env.page_value(second, join, timeout=30)
    waiting = result_of(env, cid, 30, f"{first}'s join")
    env.check(joined["role"] == "caller" and waiting["role"] == "callee",
              f"roles: {second} {joined}, {first} {waiting}")


def media_both_ways(env, sides, what):
    """Frames and audio bytes arrive on every side within MEASURE seconds."""
    before = {s: env.page_value(s, "return await call.stats();") for s in sides}
    time.sleep(MEASURE)
    after = {s: env.page_value(s, "return await call.stats();") for s in sides}
    for s in sides:
        frames = after[s]["videoFramesDecoded"] - before[s]["videoFramesDecoded"]
        audio = after[s]["audioBytesReceived"] - before[s]["audioBytesReceived"]
        log(f"{what}: {s} decoded {frames} frames, received {audio} audio bytes in {MEASURE}s; {after[s]}")
        env.check(after[s]["state"] == "connected", f"{what}: {s} is {after[s]['state']}")
        env.check(frames >= MIN_FRAMES, f"{what}: {s} decoded {frames} video frames in {MEASURE}s")
        env.check(audio >= MIN_AUDIO_BYTES, f"{what}: {s} received {audio} audio bytes in {MEASURE}s")
        env.check(after[s]["remoteWidth"] > 0, f"{what}: {s} shows no remote video: {after[s]}")
    return after


def hang_up(env, room, who, other):
    env.page_value(who, "await call.hangup(); return call.state;")
    env.check(wait_until(lambda: env.page_value(other, "return call.state;") == "ended", 10),
              f"{other}'s call did not end when {who} hung up")
    env.check(wait_until(lambda: env.signalling.peers(room) == [], 5),
              f"after {who} hung up, room {room} still holds {env.signalling.peers(room)}")
    ended = env.page_value(other, "return await call.stats();")
    env.check(ended["videoFramesDecoded"] == 0 and ended["remoteWidth"] == 0,
              f"{other} still receives after the hang-up: {ended}")


def two_calls(env, a, b, shot=None):
    connect(env, "r1", b, a)
    media_both_ways(env, (a, b), "first call")
    if shot:
        shot()
    hang_up(env, "r1", a, b)
    # The second call in the other direction: the first caller now waits.
    connect(env, "r2", a, b)
    media_both_ways(env, (a, b), "second call")
    hang_up(env, "r2", b, a)


@scenario(timeout=120, needs="chromium")
def call_between_two_peer_browsers(env):
    """The call page and the signalling themselves, between two headless
    Chromiums: media both ways, hang-up, a second call."""
    start_peer(env, "r1", "peer-a")
    start_peer(env, "r1", "peer-b")
    two_calls(env, "peer-a", "peer-b")


@scenario(timeout=150, needs=("client", "chromium"))
def call_with_a_second_peer(env):
    """The client on the service's call page and a headless Chromium:
    fake camera and microphone both ways, hang-up, a second call."""
    p, window, _ = start_main(env, "velmoria://call.html?room=r1", page="call")
    start_peer(env, "r1", "peer")

    def shot():
        env.screenshot("call", window)
    two_calls(env, "call", "peer", shot)
    env.check(p.running(), "the client ended during the calls")


def share_clicked(env, window, channel, after):
    from scenarios._common import outcome_of_click
    return outcome_of_click(env, window, channel, "share", "screen-share", after, 20)


@scenario(timeout=90, needs="client")
def screen_capture_for_the_service_only(env):
    """A click on the service page's "Share screen" gets the whole screen
    (frames arrive) without a prompt; the same click on a foreign page is
    refused (NotAllowedError) and nothing is captured."""
    p, window, _ = start_main(env, "velmoria://call.html", page="call")
    got = share_clicked(env, window, "call", time.monotonic())
    log(f"service page: {got}")
    env.check(got["ok"], f"the service page's screen capture was refused: {got}")
    env.check(got["frames"] > 0 and (got["width"], got["height"]) == (1920, 1080),
              f"the capture shows no screen frames: {got}")
    env.check(got["surface"] in (None, "monitor"), f"captured a {got['surface']}, not the screen")
    env.page_value("call", "window.screenShare.getTracks().forEach((t) => t.stop()); return true;")

    after = time.monotonic()
    env.server.control("call", "location.href = 'https://other.example/share.html'; return null;")
    env.expect_control("share-foreign", timeout=20, after=after)
    got = share_clicked(env, window, "share-foreign", time.monotonic())
    log(f"foreign page: {got}")
    env.check(not got["ok"] and got["error"] == "NotAllowedError",
              f"the foreign page was not refused the screen: {got}")
