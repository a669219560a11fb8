#!/usr/bin/env python3
"""Whole-process benchmarks of -dump (not run by ./test.sh), each page beside the build of an earlier
commit, in one run:

1. pages of the Python documentation (Debian's python3.11-doc, installed with apt-get when missing):
   the largest page (about 2 MB: target well under half a second, peak memory within a few times
   the page's size) and two ordinary ones;
2. a generated 10 MB page of paragraphs;
3. tables of N and 4N rows (N = 20,000): the time must grow with the rows, not with their square;
4. nested tables, eight deep, repeated.

The pages are read from local files (file: URLs), so the network plays no part. Commands alternate
between the two builds; times are medians of RUNS runs, peaks the largest, both measured by
/usr/bin/time around the program.

Run: python3 bench/dump_bench.py [--baseline REV] [norvo binary, default build/norvo]
The baseline (default HEAD~1) is built into a temporary git worktree and removed afterwards."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = 3
TIME = "/usr/bin/time"
DOCS = "/usr/share/doc/python3.11/html"
MB = 1000 * 1000


def arguments():
    args = sys.argv[1:]
    baseline = "HEAD~1"
    if args[:1] == ["--baseline"]:
        baseline = args[1]
        args = args[2:]
    binary = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "norvo"))
    return baseline, binary


def build_baseline(revision, directory):
    tree = os.path.join(directory, "tree")
    subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, revision], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    build = os.path.join(directory, "build")
    subprocess.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DNORVO_BENCH=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j4", "--target", "norvo"], check=True, stdout=subprocess.DEVNULL)
    return tree, os.path.join(build, "norvo")


def remove_baseline(tree):
    subprocess.run(["git", "-C", ROOT, "worktree", "remove", "--force", tree], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def ensure_python_docs():
    if not os.path.isdir(DOCS):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "python3.11-doc"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
    pages = []
    for root, _, files in os.walk(DOCS):
        for name in files:
            if name.endswith(".html"):
                path = os.path.join(root, name)
                pages.append((os.path.getsize(path), path))
    pages.sort()
    largest = pages[-1][1]
    ordinary = [p for p in (os.path.join(DOCS, "library", "stdtypes.html"),
                            os.path.join(DOCS, "tutorial", "classes.html")) if os.path.exists(p)]
    return [largest] + ordinary


def generated_pages(directory):
    pages = []

    def write(name, text):
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write(text)
        pages.append(path)

    words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split()
    paragraph = "<p>" + " ".join(words[i % len(words)] for i in range(150)) + "</p>\n"
    write("paragraphs-10MB.html", "<html><body>\n" + paragraph * (10 * MB // len(paragraph)) + "</body></html>\n")
    for rows in (20000, 80000):
        body = "".join(f"<tr><td>{i}</td><td>row {i} text</td><td><a href=\"/r{i}\">link</a></td></tr>\n"
                       for i in range(rows))
        write(f"table-{rows}.html", f"<html><body><table border=1>\n{body}</table></body></html>\n")
    nested = "cell"
    for depth in range(8):
        nested = f"<table border=1><tr><td>{depth}</td><td>{nested}</td></tr><tr><td colspan=2>x</td></tr></table>"
    write("nested-tables.html", "<html><body>\n" + (nested + "\n") * 300 + "</body></html>\n")
    return pages


def timed(binary, path, home):
    with tempfile.NamedTemporaryFile("r", dir=home, suffix=".rss") as rss:
        argv = [TIME, "-f", "%M", "-o", rss.name, binary, "-dump", "file://" + path]
        start = time.monotonic()
        status = subprocess.run(argv, env=dict(os.environ, HOME=home, LANG="C"), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=home).returncode
        elapsed = time.monotonic() - start
        return elapsed, int(rss.read().split()[-1]) * 1024, status


def main():
    baseline_revision, binary = arguments()
    work = tempfile.mkdtemp(prefix="norvo-dump-bench-")
    home = os.path.join(work, "home")
    os.makedirs(home)
    tree = None
    try:
        tree, baseline = build_baseline(baseline_revision, work)
        pages = ensure_python_docs() + generated_pages(work)
        print(f"baseline {baseline_revision}")
        print(f"{'page':32} {'size':>9}  {'time':>8} {'peak':>9}   {'baseline':>8} {'peak':>9}")
        times = {}
        for path in pages:
            results = {binary: [], baseline: []}
            for _ in range(RUNS):
                for b in (binary, baseline):
                    results[b].append(timed(b, path, home))
            size = os.path.getsize(path)
            line = f"{os.path.basename(path)[:32]:32} {size / MB:7.2f}MB"
            for b in (binary, baseline):
                t = statistics.median(r[0] for r in results[b])
                peak = max(r[1] for r in results[b])
                failed = any(r[2] for r in results[b])
                line += f"  {t:7.3f}s {peak / MB:7.1f}MB" + ("!" if failed else " ")
                times[(b, os.path.basename(path))] = t
            print(line, flush=True)
        ratio = times[(binary, "table-80000.html")] / times[(binary, "table-20000.html")]
        print(f"4N/N rows time ratio: {ratio:.2f} (linear: about 4)")
        print("! marks a build that exited with an error")
    finally:
        if tree:
            remove_baseline(tree)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
