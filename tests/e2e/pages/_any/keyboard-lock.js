// A "Full screen" button (id "lock"): a click asks for full screen and then
// locks the keyboard (navigator.keyboard.lock, which wants full screen and
// the click's activation), and reports
// {event: "keyboard-lock", fullscreen, lock: "locked" | "absent" | error name}.
(function () {
  async function lock() {
    var out = {event: 'keyboard-lock', host: location.host};
    try {
      await document.documentElement.requestFullscreen();
      out.fullscreen = true;
    } catch (e) {
      out.fullscreen = (e && e.name) || String(e);
    }
    if (!navigator.keyboard || typeof navigator.keyboard.lock !== 'function') {
      out.lock = 'absent';
    } else {
      try {
        await navigator.keyboard.lock();
        out.lock = 'locked';
      } catch (e) {
        out.lock = (e && e.name) || String(e);
      }
    }
    report(out);
  }
  window.addEventListener('DOMContentLoaded', function () {
    document.getElementById('lock').addEventListener('click', lock);
  });
})();
