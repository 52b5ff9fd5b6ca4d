"""window.open from a service page: web addresses are handed out; an empty
pop-up stays hidden and passes its first real address on, then closes."""

import time

from harness.scenario import scenario
from scenarios._common import check_state_layout, log, read_state_text, start_main


@scenario(timeout=60, needs="client")
def window_open_with_a_trusted_url_is_handed_out(env):
    """window.open("https://velmoria.com/...") opens it with the default
    handler; no window opens, nothing is loaded, no pop-up number is spent."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    # Every X window of the client, hidden ones too (GTK keeps some of its
    # own): the same set must be there afterwards.
    all_before = env.display.windows(pid=p.pid, only_visible=False)
    env.check(window in all_before, f"the main window {window} is not among the client's windows {all_before}")
    after = time.monotonic()
    got = env.page_value("plain", "const w = window.open('https://velmoria.com/elsewhere?a=1'); return w === null;")
    env.check(got is True, "window.open returned a window")
    env.check(env.wait_for_opened(10, lambda u: u == "https://velmoria.com/elsewhere?a=1") is not None,
              f"not handed out; logged {env.opened_urls()}")
    env.sleep(0.5)
    env.check(not env.page_requests(after=after), f"asked for: {[r.url_path for r in env.page_requests(after=after)]}")
    visible = env.display.windows(pid=p.pid)
    env.check(visible == [window], f"a window opened: visible {visible}, want [{window}]")
    all_after = env.display.windows(pid=p.pid, only_visible=False)
    env.check(sorted(all_after) == sorted(all_before),
              f"a hidden window opened: the client's windows {all_before} became {all_after}")
    env.check(env.page_value("plain", "return location.href") == "https://velmoria.com/plain.html",
              "the main window moved")
    env.server.control("plain", "window.velmoriaDesktop.window.getCurrentWindow().close();")
    rc = p.wait(15)
    env.check(rc == 0, f"exit status {rc} after the bridge's close")
    records = check_state_layout(env, read_state_text(env))
    env.check(list(records) == ["main"], f"state file labels {list(records)}: a pop-up number was spent")


@scenario(timeout=60, needs="client")
def empty_popup_passes_its_address_on_and_closes(env):
    """window.open() then setting its location: the address goes to the
    default handler and the hidden pop-up closes (so closing the main window
    ends the program); the state file holds "popup-0" and "popup-1"."""
    p, window, _ = start_main(env, "velmoria://plain.html", page="plain")
    visible_before = env.display.windows(pid=p.pid)
    for n, url in enumerate(["https://velmoria.com/later?b=2", "https://other.example/away"]):
        after = time.monotonic()
        kind = env.page_value("plain", f"""window.lastPopup = window.open();
            const kind = window.lastPopup ? String(window.lastPopup.location.href) : 'none';
            window.lastPopup.location = '{url}';
            return kind;""")
        env.check(kind == "about:blank", f"window.open() gave {kind}")
        env.check(env.wait_for_opened(10, lambda u, url=url: u == url) is not None,
                  f"{url} not handed out; logged {env.opened_urls()}")
        closed = env.page_value("plain", """for (let i = 0; i < 100 && !window.lastPopup.closed; i++)
                await new Promise(r => setTimeout(r, 50));
            return window.lastPopup.closed;""")
        env.check(closed is True, f"pop-up {n} did not close after passing {url} on")
        env.check(not env.page_requests(after=after), "the pop-up's address was loaded in the app")
        env.check(env.display.windows(pid=p.pid) == visible_before, "a pop-up became visible")
    env.server.control("plain", "window.velmoriaDesktop.window.getCurrentWindow().close();")
    rc = p.wait(15)
    env.check(rc is not None, "the program still runs after the main window closed: a pop-up is left open")
    env.check(rc == 0, f"exit status {rc}")
    records = check_state_layout(env, read_state_text(env))
    env.check(sorted(records) == ["main", "popup-0", "popup-1"], f"state file labels {sorted(records)}")
