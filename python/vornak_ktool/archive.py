"""Decodes an archive of recordings on a Dask cluster.

    python3 -m vornak_ktool.archive GLOB... [--scheduler ADDR] [--workers N]
                                   [--out FILE.jsonl|FILE.csv] [--events-dir DIR] [--quiet]

Every matching file is one Dask task that decodes it as kivo-decode does, on a local cluster of
one single-threaded worker process a core (or --workers N), or on the cluster whose scheduler is
at ADDR (its workers need this package and must see the files under the same paths). Results are
written as they come in, each file's lines together: the JSON lines that `kivo-decode --json`
prints for the file (the file's path as matched in every object), or with --out FILE.csv the
rows `kivo-decode --csv` prints for it, after its header row. Progress goes to standard error.
Every file that failed is listed there at the end with its reason, and the exit status is then 1
(2 for a command line that cannot be used).
A worker that dies has its files decoded again elsewhere; each file is reported exactly once.
"""

import argparse
import csv
import glob
import json
import os
import sys
import time
from concurrent.futures import CancelledError

from . import _native
from ._decode import request

def decode_one(path, events_path=None, output_format="json"):
    """The Dask task: (text, error, seconds) for one recording, the text being what
    `kivo-decode --json|--csv [--events EVENTS_PATH] PATH` prints without the CSV header row,
    error "" when the file was decoded to its end, and seconds the audio decoded."""
    return _native.decode_file(os.fsencode(path), request(events_path or None), output_format)


def shown(path):
    """A path as kivo-decode shows it in JSON: bytes that are not UTF-8 replaced."""
    return os.fsencode(path).decode("utf-8", "replace")


def error_line(path, message):
    """The object kivo-decode prints for a file it could not decode."""
    line = {"file": shown(path), "type": "error", "message": message}
    return json.dumps(line, ensure_ascii=False, separators=(",", ":")) + "\n"


def expand(patterns):
    """(files, unmatched): the files the patterns name, in the order given (each pattern's
    matches sorted; ** spans folders), every file once; and the patterns that matched nothing.
    A name without wildcards is taken as it is (decoding says if it is missing)."""
    files, unmatched, seen = [], [], set()
    for pattern in patterns:
        if glob.escape(pattern) == pattern:
            matches = [pattern]
        else:
            matches = [m for m in sorted(glob.glob(pattern, recursive=True))
                       if not os.path.isdir(m)]
            if not matches:
                unmatched.append(pattern)
        for match in matches:
            real = os.path.realpath(match)
            if real not in seen:
                seen.add(real)
                files.append(match)
    return files, unmatched


def events_for(path, events_dir):
    """DIR/NAME.events for the recording DIR/.../NAME.wav, when there is such a file."""
    if events_dir is None:
        return None
    stem = os.path.splitext(os.path.basename(path))[0]
    candidate = os.path.join(events_dir, stem + ".events")
    return candidate if os.path.isfile(candidate) else None


class JsonLinesOutput:
    """kivo-decode's JSON lines; a file whose task failed gets the "error" object that
    kivo-decode prints for a file it cannot decode."""

    format = "json"

    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        self.stream.write(text)
        self.stream.flush()

    def failed(self, path, reason):
        self.write(error_line(path, reason))


class CsvOutput(JsonLinesOutput):
    """kivo-decode's CSV: its header row, then each file's rows; as in kivo-decode, a failure
    has no row (it is listed on standard error)."""

    format = "csv"

    def __init__(self, stream):
        super().__init__(stream)
        self.write(_native.csv_header())

    def failed(self, path, reason):
        pass


class Progress:
    """Files done, hours of audio and the rate, on standard error: one line rewritten in place
    on a terminal, else a line every 10 s; and a summary at the end."""

    def __init__(self, total, stream=sys.stderr, quiet=False):
        self.total = total
        self.done = 0
        self.failed = 0
        self.seconds = 0.0
        self.stream = stream
        self.quiet = quiet
        self.tty = stream.isatty()
        self.start = time.monotonic()
        self.shown_at = 0.0

    def text(self):
        elapsed = max(time.monotonic() - self.start, 1e-9)
        failed = f" ({self.failed} failed)" if self.failed else ""
        return (f"archive: {self.done}/{self.total} files{failed}, "
                f"{self.seconds / 3600:.2f} h of audio in {elapsed:.1f} s: "
                f"{self.done / elapsed:.1f} files/s, {self.seconds / elapsed:.0f}x real time")

    def add(self, seconds, failed):
        self.done += 1
        self.failed += failed
        self.seconds += seconds
        now = time.monotonic()
        if not self.quiet and now - self.shown_at >= (0.2 if self.tty else 10.0):
            self.shown_at = now
            self.stream.write(("\r" + self.text() + "\x1b[K") if self.tty else self.text() + "\n")
            self.stream.flush()

    def finish(self):
        if not self.quiet:
            self.stream.write(("\r" + self.text() + "\x1b[K\n") if self.tty else self.text() + "\n")
            self.stream.flush()


def describe(exception):
    """The reason a task failed, in one line."""
    from distributed.scheduler import KilledWorker
    if isinstance(exception, KilledWorker):
        return "every worker that tried to decode it died"
    if isinstance(exception, CancelledError):
        return "its task was cancelled on the cluster"
    text = str(exception).strip().splitlines()
    return f"{type(exception).__name__}: {text[0]}" if text else type(exception).__name__


def run(files, client, output, events_dir=None, progress=None, task=decode_one, window=None):
    """Decodes files on the client's cluster, each as task(path, events_path, output.format),
    writing each file's lines to output (a JsonLinesOutput or CsvOutput) as its task finishes.
    Returns [(path, reason)] for the files that failed. At most `window` tasks are out
    at a time (default: four per worker thread, at least 32), so that the scheduler and this
    process hold a bounded number of them however large the archive."""
    from distributed import as_completed

    if window is None:
        threads = sum(client.nthreads().values())
        window = max(32, 4 * threads)
    failures = []
    waiting = iter(files)
    path_of = {}
    finished = as_completed(with_results=True, raise_errors=False)

    def submit_next():
        path = next(waiting, None)
        if path is not None:
            future = client.submit(task, path, events_for(path, events_dir), output.format,
                                   pure=False)
            path_of[future.key] = path
            finished.add(future)

    for _ in range(window):
        submit_next()
    for future, result in finished:
        path = path_of.pop(future.key)
        seconds = 0.0
        if future.status == "finished":
            text, reason, seconds = result
            output.write(text)
        else:
            # An error comes as (type, exception, traceback), a cancelled task as the
            # CancelledError itself.
            reason = describe(result[1] if future.status == "error" else result)
            output.failed(path, reason)
        if reason:
            failures.append((path, reason))
        if progress is not None:
            progress.add(seconds, bool(reason))
        future.release()
        submit_next()
    return failures


def parse_args(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m vornak_ktool.archive",
        description="Decodes recordings of phone lines on a Dask cluster, as kivo-decode does.")
    parser.add_argument("patterns", nargs="+", metavar="GLOB",
                        help="recordings to decode: file names or patterns (** spans folders)")
    parser.add_argument("--scheduler", metavar="ADDR",
                        help="the Dask scheduler to use (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one a core)")
    parser.add_argument("--out", metavar="FILE",
                        help="write to FILE.jsonl (JSON lines) or FILE.csv (default: JSON lines "
                             "on standard output)")
    parser.add_argument("--events-dir", metavar="DIR",
                        help="line events for NAME.wav from DIR/NAME.events where there is one")
    parser.add_argument("--quiet", action="store_true", help="no progress")
    args = parser.parse_args(argv)
    if args.workers is not None:
        if args.scheduler:
            parser.error("--workers applies to the local cluster, not to --scheduler")
        if args.workers < 1:
            parser.error("--workers needs at least 1")
    if args.out and os.path.splitext(args.out)[1].lower() not in (".jsonl", ".csv"):
        parser.error(f"--out needs a name ending in .jsonl or .csv, not '{args.out}'")
    if args.events_dir and not os.path.isdir(args.events_dir):
        parser.error(f"--events-dir: {args.events_dir} is not a folder")
    return args, parser


def main(argv=None):
    args, parser = parse_args(sys.argv[1:] if argv is None else argv)
    files, unmatched = expand(args.patterns)
    try:
        stream = open(args.out, "w", newline="", encoding="utf-8") if args.out else sys.stdout
    except OSError as e:
        parser.error(f"cannot write {args.out}: {e.strerror}")
    failures = [(pattern, "no file matches") for pattern in unmatched]
    try:
        output = (CsvOutput(stream) if args.out and args.out.lower().endswith(".csv")
                  else JsonLinesOutput(stream))
        if files:
            failures += decode_all(files, args, output)
    except KeyboardInterrupt:
        print("\narchive: interrupted", file=sys.stderr)
        return 130
    except OSError as e:
        print(f"archive: {e}", file=sys.stderr)
        return 1
    finally:
        if stream is not sys.stdout:
            stream.close()
    for path, reason in failures:
        print(f"archive: {shown(path)}: {reason}", file=sys.stderr)
    return 1 if failures else 0


def decode_all(files, args, output):
    from distributed import Client, LocalCluster

    progress = Progress(len(files), quiet=args.quiet)
    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        workers = args.workers or len(os.sched_getaffinity(0))
        # The scheduler serves HTTP even with no dashboard, on port 8787 unless told otherwise:
        # a free port on this machine only, so that two archives never contend for it and
        # nothing is offered to the network.
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    try:
        progress.start = time.monotonic()
        failures = run(files, client, output, args.events_dir, progress)
        progress.finish()
        return failures
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    sys.exit(main())
