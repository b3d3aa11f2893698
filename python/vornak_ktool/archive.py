"""Decodes an archive of recordings on a Dask cluster.

    python3 -m vornak_ktool.archive GLOB... [--scheduler ADDR] [--workers N] [--batch N]
                                   [--stall-limit S] [--out FILE.jsonl|FILE.csv]
                                   [--events-dir DIR] [--receiver tool|line|both] [-q]

Every matching regular file is decoded as kivo-decode decodes it, in Dask tasks of a batch of
files each (sized from the files and the workers, or --batch N), on a local cluster of one
single-threaded worker process a core (or --workers N), or on the cluster whose scheduler is at
ADDR (its workers need this package and must see the files under the same paths). A match that
is not a regular file (a FIFO, a device) is skipped with a warning, and a file that gives no
audio for --stall-limit seconds fails, so that neither holds up the others. Results are written
as each batch comes in, each file's lines together: the JSON lines that `kivo-decode --json`
prints for the file (the file's path as matched in every object), or with --out FILE.csv the
rows `kivo-decode --csv` prints for it, after its header row, with its notes and warnings on
standard error as kivo-decode prints them there; --receiver chooses who finds caller IDs, as
kivo-decode's does (default both). Progress goes to standard error. Every file
that failed is listed there at the end with its reason, and the exit status is then 1 (2 for a
command line that cannot be used).
A worker that dies has its files decoded again elsewhere; each file is reported exactly once.
"""

import argparse
import csv
import glob
import json
import os
import stat
import sys
import time
from concurrent.futures import CancelledError
from typing import NamedTuple

from . import _native
from ._decode import request

# A file whose decoding gets no audio for this long fails (a network share gone away). Reading a
# local file never pauses for nearly as long, and one on a share that hiccups for a few seconds
# still gets through.
DEFAULT_STALL_LIMIT = 60.0

# The batches, unless --batch says: about this many tasks a worker over the archive, so that the
# workers' last tasks end close together, but no task above these, so that the output and the
# progress still move on a large archive and a worker that dies takes little work with it. 64 MiB
# is over an hour of 8000 Hz 16-bit audio, a second or so of decoding.
TASKS_PER_WORKER = 8
MAX_BATCH_BYTES = 64 << 20
MAX_BATCH_FILES = 256


def not_regular(mode):
    """What a file of this st_mode is, when it is neither a regular file nor a folder (which
    decoding refuses by itself); else None."""
    if stat.S_ISREG(mode) or stat.S_ISDIR(mode):
        return None
    for test, what in ((stat.S_ISFIFO, "a FIFO"), (stat.S_ISCHR, "a character device"),
                       (stat.S_ISBLK, "a block device"), (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return what
    return "a file of another kind"


def decode_one(path, events_path=None, output_format="json", stall_limit=DEFAULT_STALL_LIMIT,
               receiver="both"):
    """One recording: (text, error, seconds, said), the text being what
    `kivo-decode --json|--csv [--events EVENTS_PATH] --receiver RECEIVER PATH` prints without
    the CSV header row,
    error "" when the file was decoded to its end, seconds the audio decoded, and said its notes
    and warnings as ("note"|"warning", text). A FIFO or a device is refused unopened: opening a
    FIFO waits for a writer that may never come."""
    try:
        what = not_regular(os.stat(path).st_mode)
    except OSError:
        what = None  # decoding says why
    if what is not None:
        return failed(path, f"not a regular file ({what})", output_format)
    return _native.decode_file(os.fsencode(path), request(events_path or None, receiver),
                               output_format, stall_limit)


def decode_batch(task, files, output_format, stall_limit, receiver):
    """The Dask task: [task(path, events_path, output_format, stall_limit, receiver)] for files,
    a list of (path, events_path); a file whose task raises gets the reason as its error."""
    results = []
    for path, events_path in files:
        try:
            results.append(task(path, events_path, output_format, stall_limit, receiver))
        except Exception as e:  # the file's failure, not the batch's
            results.append(failed(path, describe(e), output_format))
    return results


def shown(path):
    """A path as kivo-decode shows it in JSON: bytes that are not UTF-8 replaced."""
    return os.fsencode(path).decode("utf-8", "replace")


def failed(path, reason, output_format):
    """A file's result when it could not be decoded: its error object (JSON) and the reason."""
    return (error_line(path, reason) if output_format == "json" else ""), reason, 0.0, []


def error_line(path, message):
    """The object kivo-decode prints for a file it could not decode."""
    line = {"file": shown(path), "type": "error", "message": message}
    return json.dumps(line, ensure_ascii=False, separators=(",", ":")) + "\n"


class Matched(NamedTuple):
    files: list      # the files to decode, in order
    sizes: list      # the bytes of each (0 where it cannot be told)
    unmatched: list  # the patterns that matched nothing
    skipped: list    # (path, what it is) for the matches that are neither files nor folders


def expand(patterns):
    """The files the patterns name, in the order given (each pattern's matches sorted; **
    spans folders), every file once. A name without wildcards is taken as it is (decoding says
    if it is missing or a folder); folders that a pattern matches are passed over, and FIFOs,
    devices and sockets skipped."""
    files, sizes, unmatched, skipped, seen = [], [], [], [], set()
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
            if real in seen:
                continue
            seen.add(real)
            try:
                st = os.stat(match)
            except OSError:
                files.append(match)
                sizes.append(0)
                continue
            what = not_regular(st.st_mode)
            if what is not None:
                skipped.append((match, what))
                continue
            files.append(match)
            sizes.append(st.st_size if stat.S_ISREG(st.st_mode) else 0)
    return Matched(files, sizes, unmatched, skipped)


def batches(files, sizes, workers, batch=None):
    """files cut into runs of consecutive files, a task each: batch files a run, or by bytes,
    about TASKS_PER_WORKER runs a worker (large and small files evening out), none above
    MAX_BATCH_BYTES or MAX_BATCH_FILES."""
    if batch is not None:
        return [files[i:i + batch] for i in range(0, len(files), batch)]
    target = min(MAX_BATCH_BYTES, sum(sizes) / (max(1, workers) * TASKS_PER_WORKER))
    runs, run, run_bytes = [], [], 0
    for path, size in zip(files, sizes):
        run.append(path)
        run_bytes += size
        if run_bytes >= target or len(run) == MAX_BATCH_FILES:
            runs.append(run)
            run, run_bytes = [], 0
    if run:
        runs.append(run)
    return runs


def events_for(path, events_dir):
    """DIR/NAME.events for the recording DIR/.../NAME.wav, when there is such a file."""
    if events_dir is None:
        return None
    stem = os.path.splitext(os.path.basename(path))[0]
    candidate = os.path.join(events_dir, stem + ".events")
    return candidate if os.path.isfile(candidate) else None


def tell_stderr(line):
    print(line, file=sys.stderr, flush=True)


class JsonLinesOutput:
    """kivo-decode's JSON lines; a file whose task failed gets the "error" object that
    kivo-decode prints for a file it cannot decode."""

    format = "json"

    def __init__(self, stream, tell=tell_stderr, receiver="both"):
        self.stream = stream
        self.tell = tell
        self.receiver = receiver  # who finds caller IDs, for the decoding and the CSV columns

    def write(self, text):
        self.stream.write(text)
        self.stream.flush()

    def file(self, path, text, said):
        """One file's lines; said (its notes and warnings) is among them already."""
        self.write(text)

    def failed(self, path, reason):
        self.write(error_line(path, reason))


class CsvOutput(JsonLinesOutput):
    """kivo-decode's CSV: its header row, then each file's rows; as in kivo-decode, a file's
    notes and warnings go to standard error (tell), and a failure has no row (it is listed on
    standard error)."""

    format = "csv"

    def __init__(self, stream, tell=tell_stderr, receiver="both"):
        super().__init__(stream, tell, receiver)
        self.write(_native.csv_header(receiver))

    def file(self, path, text, said):
        for kind, message in said:
            self.tell(f"archive: {shown(path)}: {kind}: {message}")
        self.write(text)

    def failed(self, path, reason):
        pass


class Progress:
    """Files done, hours of audio and the rate, on standard error: one line rewritten in place
    on a terminal, else a line every 10 s; and the same line once more at the end."""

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
        # The last file's line is finish()'s to show.
        if (not self.quiet and self.done < self.total
                and now - self.shown_at >= (0.2 if self.tty else 10.0)):
            self.shown_at = now
            self.stream.write(("\r" + self.text() + "\x1b[K") if self.tty else self.text() + "\n")
            self.stream.flush()

    def say(self, line):
        """A line of its own, in place of the progress line on a terminal (the next one is
        drawn below it)."""
        self.stream.write(("\r\x1b[K" if self.tty else "") + line + "\n")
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


def run(files, client, output, events_dir=None, progress=None, task=decode_one, window=None,
        batch=None, sizes=None, stall_limit=DEFAULT_STALL_LIMIT):
    """Decodes files on the client's cluster, in tasks of batches of files (batch files each,
    or as batches() cuts them by sizes, the bytes of each file, found here when not given), each
    file as task(path, events_path, output.format, stall_limit, output.receiver), writing each
    file's lines to output (a JsonLinesOutput or CsvOutput) as its batch finishes. Returns
    [(path, reason)] for the files that failed. At most `window` tasks are out at a time
    (default: four per worker thread, at least 8), so that the scheduler and this process hold
    a bounded number of them however large the archive.
    A batch whose workers all died is tried again file by file, so that only the file that
    kills them fails; each file's lines are written once, when its task has ended. (A worker's
    death counts against every task the scheduler had given it; on a local cluster
    (local_cluster) that is only the one it runs.)"""
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    threads = sum(client.nthreads().values())
    if window is None:
        window = max(8, 4 * threads)
    if batch is None and sizes is None:
        sizes = []
        for path in files:
            try:
                sizes.append(os.stat(path).st_size)
            except OSError:
                sizes.append(0)
    waiting = batches(files, sizes, threads, batch)
    waiting.reverse()  # taken from the end
    # The files of batches that killed their workers, to be tried one by one, one at a time:
    # nothing else of theirs then shares a worker with the file that kills it.
    suspects = []
    failures = []
    files_of = {}
    finished = as_completed(with_results=True, raise_errors=False)

    def submit(paths):
        future = client.submit(decode_batch, task,
                               [(path, events_for(path, events_dir)) for path in paths],
                               output.format, stall_limit, output.receiver, pure=False)
        files_of[future.key] = paths
        finished.add(future)
        return future.key

    def done(path, text, reason, seconds, said, decoded=True):
        if decoded:
            output.file(path, text, said)
        else:
            output.failed(path, reason)
        if reason:
            failures.append((path, reason))
        if progress is not None:
            progress.add(seconds, bool(reason))

    suspect_key = None
    while waiting and len(files_of) < window:
        submit(waiting.pop())
    for future, result in finished:
        paths = files_of.pop(future.key)
        if future.key == suspect_key:
            suspect_key = None
        if future.status == "finished":
            for path, (text, reason, seconds, said) in zip(paths, result):
                done(path, text, reason, seconds, said)
        else:
            # An error comes as (type, exception, traceback), a cancelled task as the
            # CancelledError itself.
            exception = result[1] if future.status == "error" else result
            if isinstance(exception, KilledWorker) and len(paths) > 1:
                suspects.extend(reversed(paths))
            else:
                for path in paths:
                    done(path, "", describe(exception), 0.0, [], decoded=False)
        future.release()
        if suspect_key is None and suspects:
            suspect_key = submit([suspects.pop()])
        while waiting and len(files_of) < window:
            submit(waiting.pop())
    return failures


def parse_args(argv, prog):
    parser = argparse.ArgumentParser(
        prog=prog,
        description="Decodes recordings of phone lines on a Dask cluster, as kivo-decode does.")
    parser.add_argument("patterns", nargs="+", metavar="GLOB",
                        help="recordings to decode: file names or patterns (** spans folders)")
    parser.add_argument("--scheduler", metavar="ADDR",
                        help="the Dask scheduler to use (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one a core)")
    parser.add_argument("--batch", type=int, metavar="N",
                        help="files a task (default: from the files' sizes and the workers)")
    parser.add_argument("--stall-limit", type=float, metavar="S", default=DEFAULT_STALL_LIMIT,
                        help="a file that gives no audio for S seconds fails "
                             f"(default {DEFAULT_STALL_LIMIT:g})")
    parser.add_argument("--out", metavar="FILE",
                        help="write to FILE.jsonl (JSON lines) or FILE.csv (default: JSON lines "
                             "on standard output)")
    parser.add_argument("--events-dir", metavar="DIR",
                        help="line events for NAME.wav from DIR/NAME.events where there is one")
    parser.add_argument("--receiver", choices=("tool", "line", "both"), default="both",
                        help="who finds caller IDs: the tool, the line receiver or both, as "
                             "kivo-decode's --receiver (default both)")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress")
    args = parser.parse_args(argv)
    if args.workers is not None:
        if args.scheduler:
            parser.error("--workers applies to the local cluster, not to --scheduler")
        if args.workers < 1:
            parser.error("--workers needs at least 1")
    if args.batch is not None and args.batch < 1:
        parser.error("--batch needs at least 1")
    if not args.stall_limit > 0:
        parser.error("--stall-limit needs a number of seconds above 0")
    if args.out and os.path.splitext(args.out)[1].lower() not in (".jsonl", ".csv"):
        parser.error(f"--out needs a name ending in .jsonl or .csv, not '{args.out}'")
    if args.events_dir and not os.path.isdir(args.events_dir):
        parser.error(f"--events-dir: {args.events_dir} is not a folder")
    return args, parser


class OutputStream:
    """The file --out names, written by kivo-decode's rule for every output: a regular file (or a
    new name) whole, through a temporary file beside it that takes its place at the end (with
    what was written up to an interruption), a FIFO or a device straight through; what cannot be
    written is refused before any decoding."""

    def __init__(self, path):
        self.file = _native.OutputFile(os.fsencode(path))

    def write(self, text):
        self.file.write(text.encode("utf-8"))

    def flush(self):
        pass

    def close(self):
        self.file.commit()

    def discard(self):
        """Leaves the file as it was: a failed write's output is not put in its place."""
        self.file.discard()


def main(argv=None, prog="python3 -m vornak_ktool.archive"):
    args, parser = parse_args(sys.argv[1:] if argv is None else argv, prog)
    matched = expand(args.patterns)
    try:
        stream = OutputStream(args.out) if args.out else sys.stdout
    except _native.OutputError as e:
        parser.error(f"cannot write {args.out}: {e}")
    for path, what in matched.skipped:
        print(f"archive: {shown(path)}: warning: not a regular file ({what}): skipped",
              file=sys.stderr)
    failures = [(pattern, "no file matches") for pattern in matched.unmatched]
    progress = Progress(len(matched.files), quiet=args.quiet)
    try:
        output = (CsvOutput(stream, progress.say, args.receiver)
                  if args.out and args.out.lower().endswith(".csv")
                  else JsonLinesOutput(stream, progress.say, args.receiver))
        if matched.files:
            failures += decode_all(matched, args, output, progress)
    except KeyboardInterrupt:
        print("\narchive: interrupted", file=sys.stderr)
        return 130 if close(stream) else 1
    except OSError as e:
        print(f"archive: {e}", file=sys.stderr)
        if stream is not sys.stdout:
            stream.discard()
        return 1
    if not close(stream):
        return 1
    for path, reason in failures:
        print(f"archive: {shown(path)}: {reason}", file=sys.stderr)
    return 1 if failures else 0


def close(stream):
    """Puts the --out file in its place; False (said on standard error) when that fails."""
    if stream is sys.stdout:
        return True
    try:
        stream.close()
        return True
    except OSError as e:
        print(f"archive: {e}", file=sys.stderr)
        return False


def local_cluster(workers, **options):
    """A cluster of single-threaded worker processes on this machine for run()."""
    import dask
    from distributed import LocalCluster

    # The scheduler hands a worker its next task only once it has ended the one before: a
    # worker's death counts against every task it holds, and one queued behind a batch that
    # kills it would be taken for a killer too.
    with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
        # The scheduler serves HTTP even with no dashboard, on port 8787 unless told otherwise:
        # a free port on this machine only, so that two archives never contend for it and
        # nothing is offered to the network.
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                            dashboard_address="127.0.0.1:0", **options)


def decode_all(matched, args, output, progress):
    from distributed import Client

    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        cluster = local_cluster(args.workers or len(os.sched_getaffinity(0)))
        client = Client(cluster)
    try:
        progress.start = time.monotonic()
        failures = run(matched.files, client, output, args.events_dir, progress,
                       batch=args.batch, sizes=matched.sizes, stall_limit=args.stall_limit)
        progress.finish()
        return failures
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    sys.exit(main())
