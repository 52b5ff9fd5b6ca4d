// The stand-in service's call page: joins the room of its ?room= parameter
// through the service's signalling (/api/call/, harness/signalling.py) and
// holds a two-party call with camera and microphone. The peer that joins a
// room where someone waits makes the offer. Offers and answers go whole,
// once their candidates are gathered, so no candidate messages are needed.
//
// window.call, for the scenarios (through control.js) and the buttons:
//   join([room]) -> {peer, role} once the connection is up (rejects after 20 s)
//   hangup()  -> leaves the room; the other side's call ends too
//   stats()   -> {state, videoFramesDecoded, audioBytesReceived,
//                 videoFramesSent, audioBytesSent, remoteWidth, remoteHeight}
//   state     -> "idle", "joining", "connected", "ended"
(function () {
  var params = new URLSearchParams(location.search);
  var room = params.get('room') || 'room-1';
  var api = '/api/call/';
  var call = {state: 'idle'};
  var pc = null, me = null, local = null, session = 0;

  function el(id) { return document.getElementById(id); }
  function show(state) {
    call.state = state;
    var s = el('state');
    if (s) s.textContent = state;
  }
  function url(action, extra) {
    return api + action + '?room=' + encodeURIComponent(room) + (extra || '');
  }
  async function post(action, body) {
    var r = await fetch(url(action, me ? '&peer=' + encodeURIComponent(me) : ''),
                        {method: 'POST', headers: {'Content-Type': 'application/json'},
                         body: body === undefined ? '' : JSON.stringify(body)});
    if (r.status >= 400) throw new Error(action + ': HTTP ' + r.status + ' ' + (await r.text()));
    return r.status === 204 ? null : r.json();
  }
  function gathered(conn) {
    if (conn.iceGatheringState === 'complete') return Promise.resolve();
    return new Promise(function (done) {
      var timer = setTimeout(done, 5000);
      conn.addEventListener('icegatheringstatechange', function () {
        if (conn.iceGatheringState === 'complete') { clearTimeout(timer); done(); }
      });
    });
  }
  async function describe(conn, kind) {
    var d = kind === 'offer' ? await conn.createOffer() : await conn.createAnswer();
    await conn.setLocalDescription(d);
    await gathered(conn);
    return {type: kind, sdp: conn.localDescription.sdp};
  }
  function ended(mine) {
    if (mine !== session) return;
    // The other side left: a call of two is over, so this side leaves too.
    post('leave').catch(function () {});
    if (pc) pc.close();
    pc = null;
    me = null;
    el('remote').srcObject = null;
    show('ended');
  }
  async function onMessage(mine, m) {
    if (mine !== session || !pc) return;
    if (m.type === 'offer') {
      await pc.setRemoteDescription({type: 'offer', sdp: m.sdp});
      await post('send', await describe(pc, 'answer'));
    } else if (m.type === 'answer') {
      await pc.setRemoteDescription({type: 'answer', sdp: m.sdp});
    } else if (m.type === 'left') {
      ended(mine);
    }
  }
  async function poll(mine) {
    while (mine === session && me) {
      var r;
      try {
        r = await fetch(url('poll', '&peer=' + encodeURIComponent(me)), {cache: 'no-store'});
      } catch (e) {
        await new Promise(function (done) { setTimeout(done, 250); });
        continue;
      }
      if (r.status !== 200) return;
      var got = await r.json();
      for (var i = 0; i < got.messages.length; i++) {
        try { await onMessage(mine, got.messages[i]); } catch (e) { report({event: 'call-error', error: String(e)}); }
      }
    }
  }
  function connected(conn) {
    return new Promise(function (done, fail) {
      var timer = setTimeout(function () { fail(new Error('no connection within 20 s: ' + conn.connectionState)); }, 20000);
      function check() {
        if (conn.connectionState === 'connected') { clearTimeout(timer); done(); }
        if (conn.connectionState === 'failed' || conn.connectionState === 'closed') {
          clearTimeout(timer); fail(new Error('connection ' + conn.connectionState));
        }
      }
      conn.addEventListener('connectionstatechange', check);
      check();
    });
  }

  call.join = async function (otherRoom) {
    if (pc) throw new Error('already in a call');
    if (otherRoom) room = otherRoom;
    el('room').textContent = room;
    var mine = ++session;
    show('joining');
    if (!local) {
      local = await navigator.mediaDevices.getUserMedia({video: {width: 640, height: 360}, audio: true});
      el('local').srcObject = local;
    }
    pc = new RTCPeerConnection({iceServers: []});
    local.getTracks().forEach(function (t) { pc.addTrack(t, local); });
    pc.addEventListener('track', function (e) { el('remote').srcObject = e.streams[0]; });
    var conn = pc;
    var joined = await post('join');
    me = joined.peer;
    poll(mine);
    var role = joined.others.length ? 'caller' : 'callee';
    if (role === 'caller') await post('send', await describe(conn, 'offer'));
    await connected(conn);
    show('connected');
    return {peer: me, role: role};
  };

  call.hangup = async function () {
    var mine = session;
    if (me) await post('leave').catch(function () {});
    session++;
    if (pc) pc.close();
    pc = null;
    me = null;
    el('remote').srcObject = null;
    show(mine ? 'ended' : 'idle');
  };

  call.stats = async function () {
    var out = {state: call.state, videoFramesDecoded: 0, audioBytesReceived: 0,
               videoFramesSent: 0, audioBytesSent: 0};
    var remote = el('remote');
    out.remoteWidth = remote.videoWidth;
    out.remoteHeight = remote.videoHeight;
    if (!pc) return out;
    (await pc.getStats()).forEach(function (s) {
      if (s.type === 'inbound-rtp' && s.kind === 'video') out.videoFramesDecoded += s.framesDecoded || 0;
      if (s.type === 'inbound-rtp' && s.kind === 'audio') out.audioBytesReceived += s.bytesReceived || 0;
      if (s.type === 'outbound-rtp' && s.kind === 'video') out.videoFramesSent += s.framesEncoded || 0;
      if (s.type === 'outbound-rtp' && s.kind === 'audio') out.audioBytesSent += s.bytesSent || 0;
    });
    return out;
  };

  window.call = call;
  window.addEventListener('DOMContentLoaded', function () {
    el('room').textContent = room;
    el('join').addEventListener('click', function () { call.join().catch(function (e) { show('failed: ' + e.message); }); });
    el('hangup').addEventListener('click', function () { call.hangup(); });
    setInterval(async function () {
      var s = await call.stats();
      el('frames').textContent = s.videoFramesDecoded;
      el('audio').textContent = s.audioBytesReceived;
    }, 500);
    if (typeof RTCPeerConnection === 'undefined') show('no RTCPeerConnection in this engine');
  });
})();
