"""python3 -m vornak_ktool.archive: a local cluster of two workers on 50 generated calls gives
what kivo-decode gives on the same files, each file once and its lines together; failures are
listed; a worker that dies mid-task has its file decoded elsewhere, still once."""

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
from distributed import Client, Future, LocalCluster, get_worker

from conftest import CALLS, KIVO_DECODE, kivo_decode, synth
from vornak_ktool import archive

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
    out = tmp_path / "findings.jsonl"
    r = run_archive(os.path.join(folder, "call-*.wav"), bad, os.path.join(folder, "none-*.wav"),
                    "--workers", "2", "--events-dir", folder, "--out", str(out))
    assert r.returncode == 1, r.stderr
    found = by_file(out.read_text().splitlines())
    assert sorted(found) == sorted([*paths, bad])
    for path in [*paths, bad]:
        status, expected, err = expected_for(folder, path)
        assert found[path] == expected
    bad_reason = expected_for(folder, bad)[1][-1]["message"]
    failures = [line for line in r.stderr.splitlines() if not line.startswith("archive: 51/")]
    assert failures[-2:] == [f"archive: {os.path.join(folder, 'none-*.wav')}: no file matches",
                             f"archive: {bad}: {bad_reason}"]
    assert "archive: 51/51 files (1 failed)" in r.stderr


def test_csv_is_what_kivo_decode_prints(archive_folder, tmp_path):
    folder, paths = archive_folder
    out = tmp_path / "findings.csv"
    r = run_archive(*paths[:4], "--workers", "1", "--events-dir", folder, "--out", str(out),
                    "--quiet")
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    header, *rows = out.read_text().splitlines()
    expected = {}
    for path in paths[:4]:
        events = os.path.splitext(path)[0] + ".events"
        with_events = ["--events", events] if os.path.exists(events) else []
        k = subprocess.run([KIVO_DECODE, "--csv", *with_events, path], capture_output=True,
                           text=True, check=True)
        kivo_header, *expected[path] = k.stdout.splitlines()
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


def test_expand_names_every_file_once(archive_folder):
    folder, paths = archive_folder
    files, unmatched = archive.expand([
        os.path.join(folder, "call-0*.wav"), paths[3], os.path.join(folder, ".", "call-03-*.wav"),
        os.path.join(folder, "**", "call-1?-*.wav"), os.path.join(folder, "x*")])
    assert files == paths[:20]
    assert unmatched == [os.path.join(folder, "x*")]


def die_first_time(marks, path, events_path, output_format):
    """A task that kills its own worker the first time it decodes a file named in marks."""
    mark = marks.get(os.path.basename(path))
    if mark is not None and not os.path.exists(mark):
        open(mark, "w").close()
        os.kill(os.getpid(), signal.SIGKILL)
    return archive.decode_one(path, events_path, output_format)


def die_always(path, events_path, output_format):
    os.kill(os.getpid(), signal.SIGKILL)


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
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


def test_files_of_a_worker_that_dies_are_decoded_elsewhere_once(archive_folder, tmp_path,
                                                                two_workers):
    folder, paths = archive_folder
    marks = {os.path.basename(paths[n]): str(tmp_path / f"died-{n}") for n in (7, 31)}
    output = Lines()
    failures = archive.run(paths, two_workers, archive.JsonLinesOutput(output),
                           events_dir=folder, task=functools.partial(die_first_time, marks))
    assert failures == []
    assert all(os.path.exists(mark) for mark in marks.values())  # both workers did die
    found = by_file(output.lines)
    assert sorted(found) == sorted(paths)
    for path in paths:
        assert found[path] == expected_for(folder, path)[1]


def test_a_file_that_kills_every_worker_is_listed_as_failed(archive_folder):
    folder, paths = archive_folder
    with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            output = Lines()
            failures = archive.run(paths[:1], client, archive.JsonLinesOutput(output),
                                   task=die_always)
    reason = "every worker that tried to decode it died"
    assert failures == [(paths[0], reason)]
    assert [json.loads(line) for line in output.lines] == [
        {"file": paths[0], "type": "error", "message": reason}]


def decode_once_lines_are_out(marker, last, path, events_path, output_format):
    """A task that decodes `last` only after the output has had another file's lines."""
    if path == last and not wait_for(marker, 60):
        raise TimeoutError("no lines were written while files were still being decoded")
    return archive.decode_one(path, events_path, output_format)


def test_lines_are_written_as_files_are_done(archive_folder, tmp_path, two_workers):
    folder, paths = archive_folder
    marker = str(tmp_path / "written")
    output = Lines(marker)
    failures = archive.run(paths[:6], two_workers, archive.JsonLinesOutput(output),
                           task=functools.partial(decode_once_lines_are_out, marker, paths[5]))
    assert failures == []
    assert sorted(by_file(output.lines)) == sorted(paths[:6])


def wait_to_be_cancelled(key_file, go_on, target, path, events_path, output_format):
    """A task that, for `target`, tells its key through key_file and waits to be cancelled."""
    if path == target:
        with open(key_file + ".part", "w") as f:
            f.write(get_worker().get_current_task())
        os.rename(key_file + ".part", key_file)
        wait_for(go_on, 60)
    return archive.decode_one(path, events_path, output_format)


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
                                                      paths[2]))
    finally:
        open(go_on, "w").close()
        canceller.join()
    reason = "its task was cancelled on the cluster"
    assert failures == [(paths[2], reason)]
    found = by_file(output.lines)
    assert sorted(found) == sorted(paths[:4])
    assert found[paths[2]] == [{"file": paths[2], "type": "error", "message": reason}]
