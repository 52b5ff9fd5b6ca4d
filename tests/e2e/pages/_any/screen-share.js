// A "Share screen" button (id "share"): a click asks for the screen with
// getDisplayMedia (which wants the click's user activation) and reports
// {event: "screen-share", ok, error | width, height, surface, frames}.
// window.screenShare is the stream while it is shared.
(function () {
  async function frames(track, ms) {
    var video = document.createElement('video');
    video.muted = true;
    video.srcObject = new MediaStream([track]);
    await video.play().catch(function () {});
    var n = 0;
    if (video.requestVideoFrameCallback) {
      var tick = function () { n++; video.requestVideoFrameCallback(tick); };
      video.requestVideoFrameCallback(tick);
    }
    await new Promise(function (done) { setTimeout(done, ms); });
    return {n: n, width: video.videoWidth, height: video.videoHeight};
  }
  async function share() {
    try {
      var stream = await navigator.mediaDevices.getDisplayMedia({video: true, audio: false});
      window.screenShare = stream;
      var track = stream.getVideoTracks()[0];
      var settings = track.getSettings();
      var seen = await frames(track, 1500);
      report({event: 'screen-share', ok: true, surface: settings.displaySurface || null,
              width: seen.width, height: seen.height, frames: seen.n, host: location.host});
    } catch (e) {
      report({event: 'screen-share', ok: false, error: (e && e.name) || String(e), host: location.host});
    }
  }
  window.addEventListener('DOMContentLoaded', function () {
    var button = document.getElementById('share');
    if (button) button.addEventListener('click', share);
  });
})();
