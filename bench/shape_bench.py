#!/usr/bin/env python3
"""Whole-process benchmark of -dump on page shapes that can grow (not run by ./test.sh): a generator
writes each shape at two sizes, 1x and 4x, and the table shows

- norvo's median time on the 1x and the 4x page and their ratio (linear: about 4, target: at most 5);
- norvo's and lynx's median time and peak memory on the 4x page (targets: norvo at most lynx's time
  and at most twice its peak memory);
- the same comparison on the Python documentation pages that bench/dump_bench.py uses.

lynx is Debian's package (installed with apt-get when missing) and runs as a whole program,
`lynx -dump -width=80 -nolist FILE`, only for its time and memory; its output is thrown away. The
commands alternate; times are medians of RUNS runs and peaks the largest, both measured by
/usr/bin/time around the program. Pages are local files, so the network plays no part.

With --browser, each 4x page is opened in the browser instead (80x25 in tmux, as the program tests
do): the time from the start until its first page is shown (the file arrives at once, so this is
the formatting), then the time until Space shows the second page, until a resize to 100 columns
has drawn it again at that width, and until Q has ended the program (target: each within a
second).

Run: python3 bench/shape_bench.py [--only NAME,NAME] [--keep DIR] [--browser] [norvo binary,
default build/norvo]. --keep writes the pages into DIR and leaves them there."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

# The documentation pages of the other whole-process benchmark: the largest page and two ordinary ones.
from dump_bench import ensure_python_docs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = 5
TIME = "/usr/bin/time"
LYNX = "/usr/bin/lynx"
MB = 1000 * 1000
TIMEOUT = 300

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut "
         "labore et dolore magna aliqua").split()


def text(count, start=0):
    return " ".join(WORDS[(start + i) % len(WORDS)] for i in range(count))


def page(body):
    return "<html><head><title>shape</title></head><body>\n" + body + "</body></html>\n"


# Each shape: its name, what it is, and a function of the size unit n (1 or 4) giving the page.
def checkboxes(n):
    long_paragraph = "<p>" + text(120) + "</p>\n"
    return page("".join(f"{long_paragraph}<input type=checkbox name=c{i} value=v{i}> box {i}\n"
                        for i in range(1000 * n)))


def control_tables(n):
    long_paragraph = "<p>" + text(250) + "</p>\n"
    return page("".join(f"{long_paragraph}<table border=1><tr><td><button name=b{i}>press {i}</button></td>"
                        f"<td><input type=checkbox name=c{i}> tick</td></tr></table>\n" for i in range(250 * n)))


def id_paragraphs(n):
    return page("".join(f"<p id=p{i}>{text(30, i)}</p>\n" for i in range(10000 * n)))


def centred_anchors(n):
    return page("<center>\n" + "".join(f"<a name=a{i}>x{i}</a><br>\n" for i in range(20000 * n)) + "</center>\n")


def bordered_table(n):
    rows = "".join(f"<tr><td>{i}</td><td>n{i}</td><td>{i % 97}</td><td>c</td><td>x{i % 13}</td><td>e</td></tr>\n"
                   for i in range(5000 * n))
    return page(f"<table border=1>\n{rows}</table>\n")


def link_paragraphs(n):
    return page("".join(f"<p>{text(8, i)} <a href=\"/l{i}\">link {i}</a> {text(4)}</p>\n" for i in range(8000 * n)))


def link_list(n):
    return page("<ul>\n" + "".join(f"<li><a href=\"/entry{i}.html\">entry {i}</a>\n" for i in range(20000 * n))
                + "</ul>\n")


def nested_lists(n):
    depth = 2500 * n
    return page("".join(f"<ul><li>level {i} {text(6)}\n" for i in range(depth)) + "</ul>\n" * depth)


def long_line(n):
    return page("<p>" + text(50000 * n) + "</p>\n")


def long_word(n):
    return page("<p>" + "abcdefghij" * (30000 * n) + "</p>\n")


def long_pre(n):
    return page("<pre>\n" + "".join(f"{i:8d}  {text(10, i)}\n" for i in range(25000 * n)) + "</pre>\n")


def long_pre_line(n):
    return page("<pre>" + text(50000 * n) + "</pre>\n")


def many_frames(n):
    count = 5000 * n
    return ("<html><head><title>frames</title></head><frameset rows=\"" + ",".join(["*"] * count) + "\">\n"
            + "".join(f"<frame src=\"frame.html\" name=f{i}>\n" for i in range(count))
            + "<noframes><body>no frames</body></noframes></frameset></html>\n")


def entity_flood(n):
    return page("<p>" + "&amp;&lt;&gt;&#233;&eacute;&nbsp;&#x41;&quot; " * (40000 * n) + "</p>\n")


def many_images(n):
    return page("".join(f"<img src=\"i{i}.png\" alt=\"image {i}\"> " for i in range(10000 * n)) + "\n")


def table_anchors(n):
    rows = "".join(f"<tr><td><a name=r{i}>row {i}</a></td><td><a href=\"/t{i}\">go {i}</a></td>"
                   f"<td>{text(5, i)}</td></tr>\n" for i in range(4000 * n))
    return page(f"<table border=1>\n{rows}</table>\n")


SHAPES = [
    ("checkboxes", "checkboxes between paragraphs, no FORM", checkboxes),
    ("control_tables", "small tables holding a button and a checkbox", control_tables),
    ("id_paragraphs", "paragraphs <p id=pN> of wrapped text", id_paragraphs),
    ("centred_anchors", "centred lines <a name=aN>xN</a><br>", centred_anchors),
    ("bordered_table", "a bordered table of 6 columns", bordered_table),
    ("link_paragraphs", "paragraphs with a link each", link_paragraphs),
    ("link_list", "<li><a href>entry N</a> lines", link_list),
    ("nested_lists", "lists nested deep", nested_lists),
    ("long_line", "one paragraph of words", long_line),
    ("long_word", "one word without spaces", long_word),
    ("long_pre", "a long PRE of short lines", long_pre),
    ("long_pre_line", "one long PRE line", long_pre_line),
    ("many_frames", "a frameset of many frames", many_frames),
    ("entity_flood", "a paragraph of entities", entity_flood),
    ("many_images", "many images with alt texts", many_images),
    ("table_anchors", "a table with an anchor and a link per row", table_anchors),
]


def write_frame_page(work):
    """The page that every frame of the frameset shape shows."""
    with open(os.path.join(work, "frame.html"), "w") as f:
        f.write(page("<p>" + text(12) + "</p>\n"))


def arguments():
    args = sys.argv[1:]
    only, keep, browser = None, None, False
    while args[:1] and args[0].startswith("--"):
        if args[0] == "--browser":
            browser = True
            args = args[1:]
            continue
        if args[0] == "--only":
            only = set(args[1].split(","))
        elif args[0] == "--keep":
            keep = os.path.abspath(args[1])
        else:
            raise SystemExit(__doc__)
        args = args[2:]
    binary = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "norvo"))
    return only, keep, browser, binary


def ensure_lynx():
    if not os.path.exists(LYNX):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "lynx"], env=env, check=True, stdout=subprocess.DEVNULL)


def timed(argv, home):
    """Wall time, peak resident bytes and exit status of one run of argv, measured by /usr/bin/time
    (a child forked from this interpreter would count the interpreter's own pages in its peak). The
    wait has no timeout of its own (subprocess polls in steps of up to 50 ms then, which would round
    the times); a timer ends a run that takes longer than TIMEOUT."""
    with tempfile.NamedTemporaryFile("r", dir=home, suffix=".rss") as rss:
        start = time.monotonic()
        child = subprocess.Popen([TIME, "-f", "%M", "-o", rss.name] + argv,
                                 env=dict(os.environ, HOME=home, LANG="C", TERM="vt100"),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, cwd=home, start_new_session=True)
        timer = threading.Timer(TIMEOUT, lambda: os.killpg(child.pid, signal.SIGKILL))
        timer.start()
        status = child.wait()
        elapsed = time.monotonic() - start
        timer.cancel()
        words = rss.read().split()
        peak = int(words[-1]) * 1024 if words and words[-1].isdigit() else 0
        return elapsed, peak, status


def norvo_argv(binary, path):
    return [binary, "-dump", "file://" + path]


def lynx_argv(path):
    return [LYNX, "-dump", "-width=80", "-nolist", path]


def measure(commands, home):
    """Runs the commands alternately RUNS times; for each, the median time, the largest peak and
    whether any run failed."""
    results = [[] for _ in commands]
    for _ in range(RUNS):
        for i, argv in enumerate(commands):
            results[i].append(timed(argv, home))
    return [(statistics.median(r[0] for r in runs), max(r[1] for r in runs), any(r[2] for r in runs))
            for runs in results]


def verdict(growth, time4, peak4, lynx_time, lynx_peak):
    faults = []
    if growth is not None and growth > 5:
        faults.append("growth")
    if time4 > lynx_time:
        faults.append("time")
    if peak4 > 2 * lynx_peak:
        faults.append("memory")
    return "ok" if not faults else "over: " + ",".join(faults)


def page_counter(rows):
    """The "(pK of N)" at the end of the title line, or None."""
    title = rows[0].rstrip()
    at = title.rfind("(p")
    return title[at:] if at >= 0 and title.endswith(")") else None


def answered(session, condition, what, limit=60.0):
    """Seconds until condition(rows) holds, polled every 10 ms."""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        if condition(session.lines()):
            return time.monotonic() - start
        time.sleep(0.01)
    raise SystemExit(f"{what} not seen within {limit} s:\n{session.screen()}")


def browse(binary, path):
    """Space, resize and Q latencies on the page once it is shown."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    from tmux_session import TmuxSession  # noqa: E402
    session = TmuxSession([binary, "file://" + path])
    try:
        # Shown: a title and text below it, with a page counter when there is more than one page.
        shown = answered(session, lambda rows: rows[0].strip() and any(row.strip() for row in rows[1:24]),
                         "the page")
        time.sleep(0.5)
        first = page_counter(session.lines()) or "(one page)"
        space = None
        if first.startswith("(p1 of") and first != "(p1 of 1)":
            session.keys("Space")
            space = answered(session, lambda rows: (page_counter(rows) or "").startswith("(p2 of"),
                             "the second page")
        before = session.lines()
        session.tmux("resize-window", "-t", "c", "-x", "100", "-y", "25")
        # Drawn again at the new width: the title line ends at column 100 and the text has moved.
        resize = answered(session, lambda rows: len(rows[0].rstrip()) > 80 and rows != before, "the reformatted page")
        session.keys("Q")
        start = time.monotonic()
        session.exit_code(timeout=60)
        quit_time = time.monotonic() - start
        return shown, first, space, resize, quit_time
    finally:
        session.close()


def browser_table(binary, work, only):
    print(f"{'shape':16} {'4x size':>8} {'shown':>7} {'pages':>12} {'Space':>7} {'resize':>7} {'Q':>7}  verdict")
    for name, _, generate in SHAPES:
        if only and name not in only:
            continue
        path = os.path.join(work, f"{name}-4x.html")
        with open(path, "w") as f:
            f.write(generate(4))
        shown, first, space, resize, quit_time = browse(binary, path)
        slow = [what for what, t in (("shown", shown), ("Space", space), ("resize", resize), ("Q", quit_time))
                if t and t > 1]
        space_text = f"{space:6.2f}s" if space is not None else "      -"
        print(f"{name:16} {os.path.getsize(path) / MB:6.2f}MB {shown:6.2f}s {first:>12} {space_text} {resize:6.2f}s"
              f" {quit_time:6.2f}s  {'ok' if not slow else 'over: ' + ','.join(slow)}", flush=True)


def main():
    only, keep, browser, binary = arguments()
    if browser:
        work = keep or tempfile.mkdtemp(prefix="norvo-shape-bench-")
        os.makedirs(work, exist_ok=True)
        write_frame_page(work)
        try:
            browser_table(binary, work, only)
        finally:
            if not keep:
                shutil.rmtree(work, ignore_errors=True)
        return
    ensure_lynx()
    work = keep or tempfile.mkdtemp(prefix="norvo-shape-bench-")
    os.makedirs(work, exist_ok=True)
    write_frame_page(work)
    home = tempfile.mkdtemp(prefix="norvo-shape-home-")
    try:
        print(f"{'shape':16} {'4x size':>8} {'1x':>8} {'4x':>8} {'growth':>6} {'peak 4x':>8}"
              f" {'lynx 4x':>8} {'peak':>8}  verdict")
        failed = False
        for name, _, generate in SHAPES:
            if only and name not in only:
                continue
            paths = []
            for n in (1, 4):
                path = os.path.join(work, f"{name}-{n}x.html")
                with open(path, "w") as f:
                    f.write(generate(n))
                paths.append(path)
            (t1, _, f1), (t4, p4, f4), (lt, lp, _) = measure(
                [norvo_argv(binary, paths[0]), norvo_argv(binary, paths[1]), lynx_argv(paths[1])], home)
            failed |= f1 or f4
            growth = t4 / t1 if t1 > 0 else 0
            mark = "!" if f1 or f4 else " "
            print(f"{name:16} {os.path.getsize(paths[1]) / MB:6.2f}MB {t1:7.3f}s {t4:7.3f}s{mark}{growth:5.1f}x"
                  f" {p4 / MB:6.1f}MB {lt:7.3f}s {lp / MB:6.1f}MB  {verdict(growth, t4, p4, lt, lp)}", flush=True)
        if not only:
            for path in ensure_python_docs():
                (t, p, f), (lt, lp, _) = measure([norvo_argv(binary, path), lynx_argv(path)], home)
                failed |= f
                mark = "!" if f else " "
                print(f"{os.path.basename(path)[:16]:16} {os.path.getsize(path) / MB:6.2f}MB {'':8} {t:7.3f}s{mark}"
                      f"{'':6} {p / MB:6.1f}MB {lt:7.3f}s {lp / MB:6.1f}MB  {verdict(None, t, p, lt, lp)}",
                      flush=True)
        print("growth: 4x time / 1x time; ! marks a norvo run that failed or timed out")
    finally:
        shutil.rmtree(home, ignore_errors=True)
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
