// Lets a scenario drive the page: after the load, the page polls the
// stand-in's /__control?ch=<channel> for scripts (bodies of async
// functions), runs each and reports {event: "result", ch, id, ok, value|error}.
// The channel is the page's ?ch= parameter, else its data-page, else its path.
// Needs report.js.
(function () {
  var params = new URLSearchParams(location.search);
  var channel = params.get('ch') || document.documentElement.dataset.page || location.pathname;
  window.controlChannel = channel;
  function text(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }
  async function poll() {
    for (;;) {
      var cmd = null;
      try {
        var r = await fetch('/__control?ch=' + encodeURIComponent(channel), {cache: 'no-store'});
        if (r.status === 200) cmd = await r.json();
      } catch (e) {
        await new Promise(function (done) { setTimeout(done, 250); });
      }
      if (!cmd) continue;
      var out = {event: 'result', ch: channel, id: cmd.id};
      try {
        var fn = new Function('return (async () => {' + cmd.code + '\n})();');
        out.value = await fn();
        out.ok = true;
      } catch (e) {
        out.ok = false;
        out.error = text(e);
      }
      if (out.value === undefined) out.value = null;
      await report(out);
    }
  }
  // "control-ready" first: from then on the stand-in hands this channel's
  // scripts to this page only, not to a poll of an earlier page that is gone.
  window.addEventListener('load', function () {
    report({event: 'control-ready', ch: channel}).then(poll);
  });
})();
