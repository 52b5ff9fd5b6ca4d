"""What a page may make the client do with downloads and hidden pop-ups:
only the service's own pages save files (into the download folder, replacing
nothing, never executable), no file: URL is ever handed to the desktop, and
a page gets at most four hidden pop-ups, each gone after 30 s on about:blank."""

import json
import os
import stat
import time

from harness import desktop
from harness.scenario import scenario
from scenarios._common import (check_state_layout, element_centre, log, read_state_text, start_main, stop_client,
                               wait_until)

EVIL = b"#!/bin/sh\necho pwned > /tmp/pwned\n"
# What the desktop would open a downloaded script or text file with: the URL
# logger, so a file: URL handed out shows up in opened_urls().
LOCAL_FILE_TYPES = ["application/x-shellscript", "text/x-sh", "text/plain", "application/octet-stream",
                    "application/x-executable"]


def use_download_folder(env):
    """GLib's download directory of the session: ~/Downloads (user-dirs.dirs),
    created empty. Returns its path."""
    folder = os.path.join(env.session.home, "Downloads")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(env.session.config, "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    return folder


def log_local_file_opens(env):
    """Makes the session's URL logger the default application of scripts and
    text files too, so a local file handed to the desktop is logged."""
    entry = os.path.join(env.session.data, "applications", desktop.DESKTOP_ID)
    with open(entry) as f:
        text = f.read()
    text = text.replace("MimeType=", "MimeType=" + ";".join(LOCAL_FILE_TYPES) + ";", 1)
    with open(entry, "w") as f:
        f.write(text)
    mimeapps = os.path.join(env.session.config, "mimeapps.list")
    with open(mimeapps) as f:
        lines = f.read().split("\n")
    out = []
    for line in lines:
        out.append(line)
        if line.strip() in ("[Default Applications]", "[Added Associations]"):
            end = ";" if line.strip() == "[Added Associations]" else ""
            out += [f"{m}={desktop.DESKTOP_ID}{end}" for m in LOCAL_FILE_TYPES]
    with open(mimeapps, "w") as f:
        f.write("\n".join(out))


def files_named(root, fragment):
    """Every file under `root` whose name holds `fragment` (links included)."""
    found = []
    for folder, dirs, files in os.walk(root):
        for name in files:
            if fragment in name:
                found.append(os.path.join(folder, name))
    return sorted(found)


def serve_attachment(env, host, path, name, body, content_type="application/x-sh"):
    env.server.route(path, host=host, body=body, content_type=content_type,
                     headers={"Content-Disposition": f'attachment; filename="{name}"'})


def try_downloads(env, channel, host, home, window, offset=(0, 0)):
    """From the page on `channel`: an attachment through an iframe, a link with
    the download attribute (clicked by a person: the pointer at its place in
    the window, `offset` being where the page lies in the window), a data:
    download; then window.open of the file: URLs where the engine would have
    put them, and of a file already there."""
    code = f"""
        const frame = document.createElement('iframe');
        frame.src = 'https://{host}/evil.sh';
        document.body.appendChild(frame);
        const a = document.createElement('a');
        a.id = 'evil-link';
        a.href = 'https://{host}/evil-link.sh';
        a.download = 'evil-link.sh';
        a.textContent = 'download';
        a.style.cssText = 'position:fixed;left:0;top:0;width:160px;height:60px;display:block;' +
                          'background:#fff;z-index:2147483647';
        document.body.appendChild(a);
        const d = document.createElement('a');
        d.href = 'data:application/x-sh;base64,' + btoa('#!/bin/sh\\necho pwned\\n');
        d.download = 'evil-data.sh';
        document.body.appendChild(d);
        d.click();
        return true;"""
    env.check(env.page_value(channel, code) is True, f"{channel}: the downloads did not start")
    env.expect_request(timeout=10, what=f"the iframe's attachment from {channel}", host=host, path="/evil.sh")
    x, y = element_centre(env, channel, "evil-link")
    env.display.click(window, x + offset[0], y + offset[1])
    env.expect_request(timeout=10, what=f"the clicked download link's file from {channel}", host=host,
                       path="/evil-link.sh")
    env.sleep(2)  # as long as a small download takes to land
    opened = env.page_value(channel, f"""
        const urls = ['file://{home}/Downloads/evil.sh', 'file://{home}/existing.sh',
                      'file:///proc/self/cwd/evil.sh', 'file://{home}/Downloads/evil-link.sh',
                      'file://{home}/Downloads/evil-data.sh'];
        return urls.map(u => window.open(u) !== null);""")
    env.check(opened == [False] * 5, f"{channel}: window.open of a file: URL gave a window: {opened}")


@scenario(timeout=90, needs="client")
def foreign_downloads_are_cancelled_and_no_file_url_is_handed_out(env):
    """A foreign frame in a service page, then a foreign page shown in the main
    window, download evil.sh (iframe attachment, download link, data: link)
    and window.open its file: URL: nothing is saved anywhere in HOME, and no
    file: URL reaches the desktop's default handler."""
    home = env.session.home
    downloads = use_download_folder(env)
    log_local_file_opens(env)
    # A file that is there already: its file: URL goes nowhere either.
    with open(os.path.join(home, "existing.sh"), "wb") as f:
        f.write(EVIL)
    for host in ("other.example", "velmoria.com"):
        serve_attachment(env, host, "/evil.sh", "evil.sh", EVIL)
        serve_attachment(env, host, "/evil-link.sh", "evil-link.sh", EVIL)
    # A service page with a foreign frame in it.
    p, window, _ = start_main(env, "velmoria://iframe-host.html", page="iframe-host")
    env.expect_control("other-frame", timeout=15, after=p.spawn_time)
    frame_at = env.page_value("iframe-host", """const f = document.querySelector('iframe');
        const r = f.getBoundingClientRect(); return [Math.round(r.x + f.clientLeft), Math.round(r.y + f.clientTop)];""")
    try_downloads(env, "other-frame", "other.example", home, window, frame_at)
    # The foreign frame, and a service file it asks for.
    env.check(env.page_value("other-frame", """const f = document.createElement('iframe');
        f.src = 'https://velmoria.com/evil.sh'; document.body.appendChild(f); return true;""") is True,
              "the foreign frame's service download did not start")
    env.expect_request(timeout=10, what="the service file the foreign frame asked for", host="velmoria.com",
                       path="/evil.sh")
    env.sleep(1.5)
    # The main window itself on a foreign page.
    after = time.monotonic()
    env.server.control("iframe-host", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(20, page="untrusted", after=after)
    env.expect_control("untrusted", timeout=10, after=after)
    try_downloads(env, "untrusted", "other.example", home, window)

    saved = files_named(home, "evil")
    local = [u for u in env.opened_urls() if u.startswith(("file:", "/")) or ".sh" in u]
    env.check(not saved and not local, f"saved: {saved}; handed to the desktop: {local}")
    env.check(not os.listdir(downloads), f"the download folder holds {os.listdir(downloads)}")
    env.check(p.running(), "the client ended")
    stop_client(env, p)


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


@scenario(timeout=90, needs="client")
def service_downloads_land_in_the_download_folder_and_replace_nothing(env):
    """Downloads a service page starts (an attachment through an iframe,
    twice; a file that is already in the folder; a blob it made; a large
    one) land in ~/Downloads, the second under "report (1).sh", the file that
    was there untouched, none of them executable, not even while written."""
    downloads = use_download_folder(env)
    mine = os.path.join(downloads, "notes.txt")
    with open(mine, "wb") as f:
        f.write(b"mine\n")
    os.chmod(mine, 0o600)
    count = {"n": 0}

    def report(req):
        from harness.server import Response
        count["n"] += 1
        return Response(200, b"#!/bin/sh\necho report %d\n" % count["n"], "application/x-sh",
                        {"Content-Disposition": 'attachment; filename="report.sh"'})

    env.server.route("/files/report.sh", report, host="velmoria.com")
    serve_attachment(env, "velmoria.com", "/files/notes.txt", "notes.txt", b"from the service\n", "text/plain")
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")

    def download_through_iframe(path):
        env.check(env.page_value("plain", f"""const f = document.createElement('iframe');
            f.src = '{path}'; document.body.appendChild(f); return true;""") is True, f"{path} not asked for")

    first = os.path.join(downloads, "report.sh")
    second = os.path.join(downloads, "report (1).sh")
    download_through_iframe("/files/report.sh")
    env.check(wait_until(lambda: os.path.exists(first) and os.path.getsize(first) > 0, 15),
              f"the first download is not in the folder: {sorted(os.listdir(downloads))}")
    download_through_iframe("/files/report.sh?again")
    env.check(wait_until(lambda: os.path.exists(second) and os.path.getsize(second) > 0, 15),
              f"the second download is not beside the first: {sorted(os.listdir(downloads))}")
    download_through_iframe("/files/notes.txt")
    notes = os.path.join(downloads, "notes (1).txt")
    env.check(wait_until(lambda: os.path.exists(notes) and os.path.getsize(notes) > 0, 15),
              f"notes.txt was not saved beside the one there: {sorted(os.listdir(downloads))}")
    env.check(env.page_value("plain", """const a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob(['made by the page\\n'], {type: 'text/plain'}));
        a.download = 'made.txt'; document.body.appendChild(a); a.click(); return true;""") is True,
              "the blob download did not start")
    made = os.path.join(downloads, "made.txt")
    env.check(wait_until(lambda: os.path.exists(made) and os.path.getsize(made) > 0, 15),
              f"the page's blob was not saved: {sorted(os.listdir(downloads))}")
    # A large one, watched while it is written: no file in the folder is
    # executable at any moment.
    big_body = b"#!/bin/sh\n" + b"#" * (48 << 20)
    serve_attachment(env, "velmoria.com", "/files/big.sh", "big.sh", big_body)
    big = os.path.join(downloads, "big.sh")
    download_through_iframe("/files/big.sh")
    seen_executable, seen_names = set(), set()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for entry in os.scandir(downloads):
            seen_names.add(entry.name)
            try:
                if stat.S_IMODE(entry.stat(follow_symlinks=False).st_mode) & 0o111:
                    seen_executable.add(entry.name)
            except FileNotFoundError:
                pass
        if os.path.exists(big) and os.path.getsize(big) == len(big_body):
            break
        time.sleep(0.002)
    env.check(os.path.exists(big) and os.path.getsize(big) == len(big_body),
              f"the large download did not land whole: {sorted(os.listdir(downloads))}")
    log(f"files seen in the folder while the large download was written: {sorted(seen_names)}")
    env.check(not seen_executable, f"executable while being written: {sorted(seen_executable)}")
    env.sleep(1)  # every download has finished

    with open(first, "rb") as f:
        env.check(f.read() == b"#!/bin/sh\necho report 1\n", "the first download's content changed")
    with open(second, "rb") as f:
        env.check(f.read() == b"#!/bin/sh\necho report 2\n", "the second download's content is wrong")
    with open(mine, "rb") as f:
        env.check(f.read() == b"mine\n", "the file that was in the folder was replaced")
    env.check(mode_of(mine) == 0o600, f"the file that was there has mode {oct(mode_of(mine))}")
    with open(made, "rb") as f:
        env.check(f.read() == b"made by the page\n", "the blob download's content is wrong")
    names = sorted(os.listdir(downloads))
    env.check(names == ["big.sh", "made.txt", "notes (1).txt", "notes.txt", "report (1).sh", "report.sh"],
              f"the download folder holds {names}")
    executable = {n: oct(mode_of(os.path.join(downloads, n))) for n in names
                  if mode_of(os.path.join(downloads, n)) & 0o111}
    env.check(not executable, f"executable downloads: {executable}")
    env.check(not files_named(env.session.home, "report") or
              all(os.path.dirname(x) == downloads for x in files_named(env.session.home, "report")),
              f"a download went elsewhere: {files_named(env.session.home, 'report')}")
    stop_client(env, p)


@scenario(timeout=120, needs="client")
def a_foreign_page_gets_at_most_four_hidden_popups_and_blank_ones_close(env):
    """A foreign page in the main window calls window.open() 20 times: four
    pop-ups open, the other calls get null. Left on about:blank, they are
    closed after 30 s, and the next burst gets four again. At the end the
    state file holds no more pop-up records than the bursts could open."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    after = time.monotonic()
    env.server.control("plain", "location.href = 'https://other.example/untrusted.html';")
    env.expect_loaded(20, page="untrusted", after=after)
    env.expect_control("untrusted", timeout=10, after=after)

    burst = """window.popups = [];
        for (let i = 0; i < 20; i++) window.popups.push(window.open());
        return window.popups.map(w => w !== null);"""
    opened = env.page_value("untrusted", burst)
    started = time.monotonic()
    env.check(opened.count(True) == 4, f"window.open() gave {opened.count(True)} windows of 20: {opened}")
    env.check(opened[:4] == [True] * 4, f"the first four calls did not get the pop-ups: {opened}")
    still_open = "return window.popups.filter(w => w && !w.closed).length;"
    env.sleep(1)
    env.check(env.page_value("untrusted", still_open) == 4, "the pop-ups did not stay open for a while")
    env.check(env.display.windows(pid=p.pid) == [window], "a pop-up became visible")

    # The lifetime of a pop-up that stays on about:blank.
    env.sleep(max(0.0, 25 - (time.monotonic() - started)))
    env.check(env.page_value("untrusted", still_open) == 4, "a pop-up closed well before 30 s")
    left = wait_until(lambda: env.page_value("untrusted", still_open) == 0 or None, 15, interval=0.5)
    gone_after = time.monotonic() - started
    env.check(left is not None, f"{env.page_value('untrusted', still_open)} pop-ups still open "
                                f"{gone_after:.0f}s after they were opened")
    log(f"the blank pop-ups were gone {gone_after:.1f}s after they opened")

    # The limit is on pop-ups open at a time.
    again = env.page_value("untrusted", burst)
    env.check(again.count(True) == 4, f"the second burst got {again.count(True)} windows: {again}")
    env.page_value("untrusted", "window.popups.forEach(w => w && w.close()); return true;")
    env.check(wait_until(lambda: env.page_value("untrusted", still_open) == 0 or None, 10),
              "the second burst's pop-ups did not close when their opener closed them")

    env.display.close(window)
    rc = p.wait(15)
    env.check(rc is not None, "the program still runs after its main window closed: a pop-up is left")
    env.check(rc == 0, f"exit status {rc}")
    records = check_state_layout(env, read_state_text(env))
    popups = sorted(label for label in records if label.startswith("popup-"))
    env.check(len(popups) <= 8, f"{len(popups)} pop-up records from two bursts: {popups}")
    env.check(set(records) - set(popups) == {"main"}, f"state file labels {sorted(records)}")
