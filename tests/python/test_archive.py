"""python3 -m vornak_ktool.archive: a local cluster of two workers on 50 generated calls gives
what kivo-decode gives on the same files, each file once and its lines together; failures are
listed; FIFOs and devices are skipped and a file that stalls fails, the others going on; a worker
that dies mid-task has its batch decoded elsewhere, each file still once."""

import contextlib
import csv
import functools
import json
import os
import signal
import subprocess
import sys
import threading
import time

import cloudpickle
import dask
import pytest
from distributed import Client, Future, get_worker

from conftest import CALLS, KIVO_DECODE, SAMPLE, kivo_decode, synth
from vornak_ktool import _native, archive
from vornak_ktool._decode import request

# The tasks below are shipped to the workers whole, not by the name of this module.
cloudpickle.register_pickle_by_value(sys.modules[__name__])


@pytest.fixture(scope="module")
def archive_folder(tmp_path_factory):
    """50 calls, five of each kind of CALLS with their keys, caller ID and timing varied; every
    other one with its events file. Returns (folder, paths in order)."""
    folder = str(tmp_path_factory.mktemp("archive"))
    paths = []
    for n in range(50):
        kind = sorted(CALLS)[n % len(CALLS)]
        args = [*CALLS[kind], "--cid-at", f"{1.3 + 0.1 * (n % 5):.1f}"]
        if "--keys" not in args:
            args += ["--keys", str(n)]
        wav, events = synth(folder, f"call-{n:02}-{kind}", args)
        if n % 2:
            os.remove(events)
        paths.append(wav)
    return folder, paths


def expected_for(folder, path):
    """What kivo-decode --json prints for one file of the archive, with its events if it has
    them."""
    events = os.path.splitext(path)[0] + ".events"
    status, objects, err = kivo_decode(*(["--events", events] if os.path.exists(events) else []),
                                       path)
    return status, objects, err


def by_file(lines):
    """{path: [objects]} from JSON lines, checking that each file's lines come together."""
    files, finished = {}, set()
    current = None
    for line in lines:
        o = json.loads(line)
        if o["file"] != current:
            assert o["file"] not in finished, f"{o['file']} reported in two places"
            if current is not None:
                finished.add(current)
            current = o["file"]
        files.setdefault(current, []).append(o)
    return files


def run_archive(*args):
    return subprocess.run([sys.executable, "-m", "vornak_ktool.archive", *args],
                          capture_output=True, text=True, timeout=240)


def test_local_cluster_gives_what_kivo_decode_gives(archive_folder, tmp_path):
    folder, paths = archive_folder
    bad = os.path.join(folder, "bad.wav")
    with open(bad, "w") as f:
        f.write("not audio")
    # Matched by the pattern, and each would keep a decoding going for ever: a FIFO no one
    # writes to, a device that never ends.
    fifo, device = os.path.join(folder, "call-fifo.wav"), os.path.join(folder, "call-zero.wav")
    os.mkfifo(fifo)
    os.symlink("/dev/zero", device)
    out = tmp_path / "findings.jsonl"
    try:
        r = run_archive(os.path.join(folder, "call-*.wav"), bad,
                        os.path.join(folder, "none-*.wav"), "--workers", "2", "--events-dir",
                        folder, "--out", str(out))
    finally:
        os.remove(fifo)
        os.remove(device)
    assert r.returncode == 1, r.stderr
    found = by_file(out.read_text().splitlines())
    assert sorted(found) == sorted([*paths, bad])
    for path in [*paths, bad]:
        status, expected, err = expected_for(folder, path)
        assert found[path] == expected
    bad_reason = expected_for(folder, bad)[1][-1]["message"]
    lines = r.stderr.splitlines()
    assert lines[:2] == [f"archive: {fifo}: warning: not a regular file (a FIFO): skipped",
                         f"archive: {device}: warning: not a regular file (a character device): "
                         "skipped"]
    assert lines[-2:] == [f"archive: {os.path.join(folder, 'none-*.wav')}: no file matches",
                          f"archive: {bad}: {bad_reason}"]
    assert r.stderr.count("archive: 51/51 files (1 failed)") == 1


def truncated_copy(source, path):
    """source with the last third of its audio cut off, its header still counting it."""
    with open(source, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[:len(data) * 2 // 3])
    return path


# With the tool alone, as with both receivers: its header and rows are kivo-decode's.
@pytest.mark.parametrize("receiver", [[], ["--receiver", "tool"]])
def test_csv_is_what_kivo_decode_prints_with_its_notes_and_warnings(archive_folder, tmp_path,
                                                                    receiver):
    folder, paths = archive_folder
    stereo = str(tmp_path / "stereo.wav")
    subprocess.run(["sox", "-M", SAMPLE, SAMPLE, stereo], check=True)  # a note: channel 1 only
    truncated = truncated_copy(SAMPLE, str(tmp_path / "truncated.wav"))  # a warning
    inputs = [*paths[:4], stereo, truncated]
    out = tmp_path / "findings.csv"
    r = run_archive(*inputs, "--workers", "1", "--events-dir", folder, "--out", str(out), "-q",
                    *receiver)
    assert r.returncode == 0, r.stderr
    header, *rows = out.read_text().splitlines()
    expected, expected_err = {}, {}
    for path in inputs:
        events = os.path.splitext(path)[0] + ".events"
        with_events = ["--events", events] if os.path.exists(events) else []
        k = subprocess.run([KIVO_DECODE, "--csv", *receiver, *with_events, path],
                           capture_output=True, text=True, check=True)
        kivo_header, *expected[path] = k.stdout.splitlines()
        expected_err[path] = [line.replace("kivo-decode: ", "archive: ", 1)
                              for line in k.stderr.splitlines()]
    assert header == kivo_header
    # Each file's rows come together, in kivo-decode's order; the files in any order.
    found, order = {}, []
    for row in rows:
        path = next(csv.reader([row]))[0]
        if not order or order[-1] != path:
            assert path not in found, f"{path} reported in two places"
            order.append(path)
        found.setdefault(path, []).append(row)
    assert found == expected
    # Standard error holds the notes and warnings alone (-q: no progress), each file's together.
    assert expected_err[stereo][0].startswith(f"archive: {stereo}: note: 2 channels")
    assert expected_err[truncated][0].startswith(f"archive: {truncated}: warning: ")
    said = r.stderr.splitlines()
    assert sorted(said) == sorted(line for lines in expected_err.values() for line in lines)
    for path in (stereo, truncated):
        start = said.index(expected_err[path][0])
        assert said[start:start + len(expected_err[path])] == expected_err[path]


def test_expand_names_every_file_once(archive_folder):
    folder, paths = archive_folder
    matched = archive.expand([
        os.path.join(folder, "call-0*.wav"), paths[3], os.path.join(folder, ".", "call-03-*.wav"),
        os.path.join(folder, "**", "call-1?-*.wav"), os.path.join(folder, "x*")])
    assert matched.files == paths[:20]
    assert matched.sizes == [os.path.getsize(path) for path in paths[:20]]
    assert matched.unmatched == [os.path.join(folder, "x*")]
    assert matched.skipped == []


def test_batches_even_out_the_bytes_of_a_task():
    files = [f"f{n}" for n in range(10)]
    # 2 workers, eight tasks each over the archive: about 1/16 of the bytes a task.
    sizes = [16, 1, 1, 1, 1, 1, 1, 1, 1, 8]
    assert archive.batches(files, sizes, 2) == [
        ["f0"], ["f1", "f2"], ["f3", "f4"], ["f5", "f6"], ["f7", "f8"], ["f9"]]
    assert archive.batches(files, sizes, 2, batch=4) == [files[:4], files[4:8], files[8:]]
    # One worker's eighth of these would be 288 files.
    many = [f"f{n}" for n in range(9 * archive.MAX_BATCH_FILES)]
    assert [len(b) for b in archive.batches(many, [1] * len(many), 1)] == [
        archive.MAX_BATCH_FILES] * 9
    # A sixteenth of 64 files would be 4 of them, more than a task may hold.
    big = [archive.MAX_BATCH_BYTES // 2] * 64
    assert [len(b) for b in archive.batches(many[:64], big, 2)] == [2] * 32
    assert archive.batches([], [], 4) == []


def die_first_time(marks, path, events_path, output_format, stall_limit, receiver):
    """A task that kills its own worker the first time it decodes a file named in marks."""
    mark = marks.get(os.path.basename(path))
    if mark is not None and not os.path.exists(mark):
        open(mark, "w").close()
        os.kill(os.getpid(), signal.SIGKILL)
    return archive.decode_one(path, events_path, output_format, stall_limit, receiver)


def die_on(target, path, events_path, output_format, stall_limit, receiver):
    """A task that kills its own worker whenever it comes to target."""
    if path == target:
        os.kill(os.getpid(), signal.SIGKILL)
    return archive.decode_one(path, events_path, output_format, stall_limit, receiver)


class Lines:
    """A stream that keeps the lines written to it, and makes the file `marker` once it has
    some."""

    def __init__(self, marker=None):
        self.lines = []
        self.marker = marker

    def write(self, text):
        self.lines += text.splitlines()
        if self.marker is not None and self.lines:
            open(self.marker, "a").close()

    def flush(self):
        pass


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


@pytest.fixture
def two_workers():
    with archive.local_cluster(2) as cluster, Client(cluster) as client:
        yield client


def test_files_of_a_worker_that_dies_are_decoded_elsewhere_once(archive_folder, tmp_path,
                                                                two_workers):
    folder, paths = archive_folder
    # Each dies in the middle of its batch of five: the files before it had been decoded.
    marks = {os.path.basename(paths[n]): str(tmp_path / f"died-{n}") for n in (7, 31)}
    output = Lines()
    failures = archive.run(paths, two_workers, archive.JsonLinesOutput(output),
                           events_dir=folder, task=functools.partial(die_first_time, marks),
                           batch=5)
    assert failures == []
    assert all(os.path.exists(mark) for mark in marks.values())  # both workers did die
    found = by_file(output.lines)
    assert sorted(found) == sorted(paths)
    for path in paths:
        assert found[path] == expected_for(folder, path)[1]


def test_only_the_file_that_kills_every_worker_is_listed_as_failed(archive_folder):
    folder, paths = archive_folder
    with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
        with archive.local_cluster(2) as cluster, Client(cluster) as client:
            output = Lines()
            failures = archive.run(paths[:4], client, archive.JsonLinesOutput(output),
                                   events_dir=folder, task=functools.partial(die_on, paths[1]),
                                   batch=4)
    reason = "every worker that tried to decode it died"
    assert failures == [(paths[1], reason)]
    found = by_file(output.lines)
    assert sorted(found) == sorted(paths[:4])
    assert found.pop(paths[1]) == [{"file": paths[1], "type": "error", "message": reason}]
    for path, objects in found.items():
        assert objects == expected_for(folder, path)[1]


def decode_a_stalled_fifo(fifo, path, events_path, output_format, stall_limit, receiver):
    """The task, but fifo is decoded as it is, with no look at what it is first."""
    if path != fifo:
        return archive.decode_one(path, events_path, output_format, stall_limit, receiver)
    return _native.decode_file(os.fsencode(path), request(None, receiver), output_format,
                               stall_limit)


@contextlib.contextmanager
def stalled_fifo(path, data):
    """A FIFO at path that, once a reader opens it, gets data and then nothing, open until the
    block ends. Yields an Event that is set once the data is written."""
    os.mkfifo(path)
    written, go_on = threading.Event(), threading.Event()

    def writer():
        deadline = time.monotonic() + 60
        while not go_on.is_set() and time.monotonic() < deadline:  # until a reader opens it
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                time.sleep(0.02)
        else:
            return
        os.set_blocking(fd, True)
        os.write(fd, data)
        written.set()
        go_on.wait(60)
        os.close(fd)

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        yield written
    finally:
        go_on.set()
        thread.join()


def sample_start(seconds):
    """The bundled sample's header and its first seconds of audio."""
    with open(SAMPLE, "rb") as f:
        data = f.read()
    return data[:data.index(b"data") + 8 + 2 * 8000 * seconds]


def test_a_file_that_stalls_fails_and_the_others_go_on(archive_folder, tmp_path, two_workers):
    """A FIFO that gives the start of a recording and then nothing, kept open: the decoding ends
    after the stall limit with what it found and why it ended. One that turns up among the files
    (a file swapped for a FIFO after the patterns were matched) is refused unopened."""
    folder, paths = archive_folder
    stalled, refused = str(tmp_path / "stalled.wav"), str(tmp_path / "refused.wav")
    os.mkfifo(refused)
    output = Lines()
    files = [paths[0], stalled, refused, paths[1]]
    began = time.monotonic()
    with stalled_fifo(stalled, sample_start(1)) as written:
        failures = archive.run(files, two_workers, archive.JsonLinesOutput(output), folder,
                               task=functools.partial(decode_a_stalled_fifo, stalled),
                               batch=2, stall_limit=0.5)
    assert written.is_set() and time.monotonic() - began < 30
    stall = "no audio came for 0.5 s: given up"
    assert sorted(failures) == [(refused, "not a regular file (a FIFO)"), (stalled, stall)]
    found = by_file(output.lines)
    assert found[paths[0]] == expected_for(folder, paths[0])[1]
    assert found[paths[1]] == expected_for(folder, paths[1])[1]
    assert found[refused] == [{"file": refused, "type": "error",
                               "message": "not a regular file (a FIFO)"}]
    objects = found[stalled]
    assert [o["type"] for o in objects[:2]] == ["schema", "input"] and objects[1]["stream"]
    assert objects[-2] == {"file": stalled, "type": "error", "message": stall}
    assert objects[-1]["type"] == "summary" and objects[-1]["interrupted"]
    assert objects[-1]["seconds"] == 1.0


def test_the_stall_limit_holds_on_the_main_thread_too(tmp_path):
    """There the decoding runs on a thread of its own, watched for Ctrl-C as well."""
    stalled = str(tmp_path / "stalled.wav")
    with stalled_fifo(stalled, sample_start(0)):
        began = time.monotonic()
        text, reason, seconds, said = _native.decode_file(os.fsencode(stalled), request(None),
                                                          "csv", 0.3)
        took = time.monotonic() - began
    assert (reason, seconds, said) == ("no audio came for 0.3 s: given up", 0.0, [])
    # Then it waited; the row has the line receiver's columns, empty for an event.
    assert text == f'"{stalled}",1,"event",0.000,,1,"plug-in"' + "," * 20 + "\n"
    assert 0.3 <= took < 10


def decode_once_lines_are_out(marker, last, path, events_path, output_format, stall_limit,
                              receiver):
    """A task that decodes `last` only after the output has had another file's lines."""
    if path == last and not wait_for(marker, 60):
        raise TimeoutError("no lines were written while files were still being decoded")
    return archive.decode_one(path, events_path, output_format, stall_limit, receiver)


def test_lines_are_written_as_files_are_done(archive_folder, tmp_path, two_workers):
    folder, paths = archive_folder
    marker = str(tmp_path / "written")
    output = Lines(marker)
    failures = archive.run(paths[:6], two_workers, archive.JsonLinesOutput(output),
                           task=functools.partial(decode_once_lines_are_out, marker, paths[5]),
                           batch=1)
    assert failures == []
    assert sorted(by_file(output.lines)) == sorted(paths[:6])


def wait_to_be_cancelled(key_file, go_on, target, path, events_path, output_format,
                         stall_limit, receiver):
    """A task that, for `target`, tells its key through key_file and waits to be cancelled."""
    if path == target:
        with open(key_file + ".part", "w") as f:
            f.write(get_worker().get_current_task())
        os.rename(key_file + ".part", key_file)
        wait_for(go_on, 60)
    return archive.decode_one(path, events_path, output_format, stall_limit, receiver)


def test_a_task_cancelled_on_the_cluster_is_listed_as_failed(archive_folder, tmp_path,
                                                             two_workers):
    folder, paths = archive_folder
    key_file, go_on = str(tmp_path / "key"), str(tmp_path / "go-on")

    def cancel():
        if wait_for(key_file, 60):
            with open(key_file) as f:
                two_workers.cancel([Future(f.read(), two_workers)])

    canceller = threading.Thread(target=cancel)
    canceller.start()
    output = Lines()
    try:
        failures = archive.run(paths[:4], two_workers, archive.JsonLinesOutput(output),
                               task=functools.partial(wait_to_be_cancelled, key_file, go_on,
                                                      paths[2]), batch=1)
    finally:
        open(go_on, "w").close()
        canceller.join()
    reason = "its task was cancelled on the cluster"
    assert failures == [(paths[2], reason)]
    found = by_file(output.lines)
    assert sorted(found) == sorted(paths[:4])
    assert found[paths[2]] == [{"file": paths[2], "type": "error", "message": reason}]


@pytest.mark.parametrize("kind", ["folder", "read-only file", "missing folder"])
def test_an_out_that_cannot_be_written_is_refused_before_decoding(kind, tmp_path):
    out = tmp_path / "findings.jsonl"
    if kind == "folder":
        out.mkdir()
    elif kind == "read-only file":
        out.write_text("old\n")
        out.chmod(0o444)
    else:
        out = tmp_path / "no-such-folder" / "findings.jsonl"
    r = run_archive(SAMPLE, "--out", str(out))
    assert r.returncode == 2
    assert f"cannot write {out}: " in r.stderr
    assert "files" not in r.stderr  # no decoding started
    if kind == "read-only file":
        assert out.read_text() == "old\n"


def test_an_out_through_a_link_or_a_fifo_gets_every_line(tmp_path):
    _, expected, _ = kivo_decode(SAMPLE)
    target = tmp_path / "target.jsonl"
    target.write_text("old\n")
    link = tmp_path / "link.jsonl"
    link.symlink_to(target)
    r = run_archive(SAMPLE, "--workers", "1", "--out", str(link))
    assert r.returncode == 0, r.stderr
    assert link.is_symlink()
    assert [json.loads(line) for line in target.read_text().splitlines()] == expected

    fifo = tmp_path / "findings.jsonl"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_text()))
    reader.start()
    r = run_archive(SAMPLE, "--workers", "1", "--out", str(fifo))
    reader.join(timeout=60)
    assert r.returncode == 0, r.stderr
    assert [json.loads(line) for line in received[0].splitlines()] == expected
