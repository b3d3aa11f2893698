"""vornak_ktool.Tool: a host like kivo-decode, so the same frames and events give the same
findings and the same levelled audio; its callbacks, the exceptions they raise, its arguments,
the GIL and its threads."""

import gc
import os
import sys
import threading
import weakref

import numpy as np
import pytest

from conftest import SAMPLE, SAMPLE_EVENTS, kivo_decode, read_wav
from vornak_ktool import Event, Tool

FRAME = 160


class Recorder:
    """Callbacks that note (kind, value, frame) in order."""

    def __init__(self):
        self.calls = []

    def on_key(self, key, frame):
        self.calls.append(("key", key, frame))

    def on_carrier(self, frame):
        self.calls.append(("carrier", None, frame))

    def on_byte(self, byte, frame):
        self.calls.append(("byte", byte, frame))

    def tool(self, **kwargs):
        """A Tool calling these callbacks, or those given instead."""
        callbacks = {"on_key": self.on_key, "on_carrier": self.on_carrier,
                     "on_byte": self.on_byte}
        return Tool(**{**callbacks, **kwargs})


def whole_frames(samples):
    """The samples padded with silence to whole frames, as kivo-decode hands the last one."""
    padded = np.zeros(-(-len(samples) // FRAME) * FRAME, dtype=np.int16)
    padded[:len(samples)] = samples
    return padded


def feed(tool, samples, events, chunk_frames=(1, 7, 50)):
    """Hands tool the frames, each event before its frame (as kivo-decode does), in chunks of
    varying size between the events."""
    position, sizes = 0, 0
    for frame, code in [*events, (len(samples) // FRAME, None)]:
        while position < frame:
            step = min(chunk_frames[sizes % len(chunk_frames)], frame - position)
            sizes += 1
            tool.process(samples[position * FRAME:(position + step) * FRAME])
            position += step
        if code is not None:
            tool.event(code)


def frame_of(seconds):
    return round(seconds * 50)


def check_calls(recorded, objects):
    """The callbacks against kivo-decode's findings: the keys and carriers at their frames, the
    bytes of its messages and stray runs in order, each run starting and ending in its frames."""
    assert [(v, f) for kind, v, f in recorded if kind == "key"] == [
        (o["key"], frame_of(o["time"])) for o in objects if o["type"] == "key"]
    assert [f for kind, _, f in recorded if kind == "carrier"] == [
        frame_of(o["time"]) for o in objects if o["type"] == "carrier"]
    got = [(v, f) for kind, v, f in recorded if kind == "byte"]
    runs = [o for o in objects if o["type"] in ("caller_id", "stray")]
    assert [v for v, _ in got] == [int(b, 16) for o in runs for b in o["bytes"].split()]
    first = 0
    for o in runs:
        last = first + len(o["bytes"].split()) - 1
        assert (got[first][1], got[last][1]) == (frame_of(o["time"]), frame_of(o["end"]))
        first = last + 1


@pytest.mark.parametrize("bypass", [False, True])
@pytest.mark.parametrize("call", ["sample", "bell202-mdmf", "v23-sdmf", "corrupt-number",
                                  "noisy-v23", "late-cid"])
def test_same_findings_and_levelled_audio_as_kivo_decode(call, bypass, calls, tmp_path):
    wav, events_file = (SAMPLE, SAMPLE_EVENTS) if call == "sample" else calls[call]
    levelled = str(tmp_path / "levelled.raw")
    status, objects, err = kivo_decode(*(["--no-agc"] if bypass else []), "--events",
                                       events_file, "--out", levelled, wav)
    assert status == 0, err
    events = [(frame_of(o["time"]), o["code"]) for o in objects if o["type"] == "event"]
    assert events[0] == (0, 1)  # plug-in, which the Tool hands over itself

    recorded = Recorder()
    tool = recorded.tool(bypass=bypass)
    original = whole_frames(read_wav(wav))
    samples = original.copy()
    feed(tool, samples, events[1:])

    assert tool.frames == len(samples) // FRAME
    check_calls(recorded.calls, objects)
    assert any(kind == "key" for kind, _, _ in recorded.calls)
    reference = np.fromfile(levelled, dtype="<i2")
    assert np.array_equal(samples[:len(reference)], reference)
    assert np.array_equal(samples, original) == bypass


def test_frames_are_counted_over_the_tools_life():
    samples = whole_frames(read_wav(SAMPLE))
    whole, pieces = Recorder(), Recorder()
    tool = whole.tool()
    tool.event(Event.RINGING)
    tool.process(samples.copy())
    tool = pieces.tool()
    tool.event(Event.RINGING)
    chunked = samples.copy().reshape(-1, FRAME)  # (frames, 160) is taken as well
    for start in range(0, len(chunked), 33):
        tool.process(chunked[start:start + 33])
    assert pieces.calls == whole.calls
    assert tool.frames == len(chunked)


def read_only(samples):
    samples.flags.writeable = False
    return samples


@pytest.mark.parametrize("make, error", [
    (lambda: [1000] * FRAME, TypeError),
    (lambda: np.full(FRAME, 1000, dtype=np.float64), TypeError),
    (lambda: np.full(FRAME, 1000, dtype=np.int32), TypeError),
    (lambda: np.full(FRAME, 1000, dtype=">i2"), TypeError),
    (lambda: np.full(2 * FRAME, 1000, dtype=np.int16)[::2], ValueError),
    (lambda: np.full(FRAME + 1, 1000, dtype=np.int16), ValueError),
    (lambda: np.full((2, 100), 1000, dtype=np.int16), ValueError),
    (lambda: read_only(np.full(FRAME, 1000, dtype=np.int16)), ValueError),
], ids=["list", "float64", "int32", "big-endian", "strided", "161 samples", "2x100",
        "read-only"])
def test_unusable_samples_are_refused_untouched(make, error):
    samples = make()
    tool = Tool()
    with pytest.raises(error):
        tool.process(samples)
    assert tool.frames == 0
    assert np.all(np.asarray(samples) == 1000)


def test_no_samples_is_nothing_to_do():
    tool = Tool()
    tool.process(np.zeros(0, dtype=np.int16))
    assert tool.frames == 0


def test_callbacks_must_be_callable():
    with pytest.raises(TypeError):
        Tool(on_key="print")


def exception_log():
    """The records of the tool's exception log beside this interpreter, by function name."""
    executable = os.path.realpath(sys.executable)
    name = os.path.splitext(os.path.basename(executable))[0] + ".seh"
    path = os.path.join(os.path.dirname(executable), "kivo-log", name)
    if not os.path.exists(path):
        return []
    with open(path, encoding="latin-1") as log:
        return [line.split("func:")[1].strip() for line in log if "func:" in line]


class Failure(Exception):
    pass


@pytest.mark.parametrize("raising", ["on_key", "on_carrier", "on_byte"])
@pytest.mark.parametrize("exception", [Failure, KeyboardInterrupt])
def test_exception_in_a_callback_abandons_its_frame_and_is_raised_after(raising, exception):
    original = whole_frames(read_wav(SAMPLE))
    clean, failing = Recorder(), Recorder()
    reference = original.copy()
    tool = clean.tool()
    tool.event(Event.RINGING)
    tool.process(reference)

    raised = exception("from the callback")

    def fail(*args):
        getattr(Recorder, raising)(failing, *args)
        raise raised

    samples = original.copy()
    tool = failing.tool(**{raising: fail})
    tool.event(Event.RINGING)
    log_before = exception_log()
    with pytest.raises(exception) as caught:
        tool.process(samples)

    assert caught.value is raised
    frame = failing.calls[-1][2]
    assert failing.calls == clean.calls[:len(failing.calls)]
    assert f"raised by {raising} in frame {frame}" in "".join(getattr(raised, "__notes__", []))
    assert tool.frames == frame + 1
    end = frame * FRAME
    assert np.array_equal(samples[:end], reference[:end])  # levelled up to the failing frame
    assert np.array_equal(samples[end:], original[end:])  # that one abandoned, the rest untouched
    # The tool logged the exception as it does for any sink that throws.
    new_records = exception_log()[len(log_before):]
    assert new_records and new_records[-1] == "CKivoTool::handle_record_wave"


def test_tool_is_usable_after_a_callback_failed():
    samples = whole_frames(read_wav(SAMPLE))
    keys = []

    def on_key(key, frame):
        keys.append(key)
        if len(keys) == 1:
            raise Failure()

    tool = Tool(on_key=on_key)
    with pytest.raises(Failure):
        tool.process(samples.copy())
    tool.process(samples[tool.frames * FRAME:].copy())
    assert "".join(keys) == "1234#"


@pytest.mark.parametrize("call_back_in", ["process", "event"])
def test_a_callback_cannot_call_into_its_own_tool(call_back_in):
    samples = whole_frames(read_wav(SAMPLE))
    tools = []

    def on_key(key, frame):
        if call_back_in == "process":
            tools[0].process(np.zeros(FRAME, dtype=np.int16))
        else:
            tools[0].event(Event.RINGING)

    tools.append(Tool(on_key=on_key))
    with pytest.raises(RuntimeError, match="callbacks"):
        tools[0].process(samples)


def test_gil_is_released_while_the_tool_works():
    samples = np.tile(whole_frames(read_wav(SAMPLE)), 40)
    frames = len(samples) // FRAME
    tool = Tool()
    worker = threading.Thread(target=tool.process, args=(samples,))
    seen = set()
    worker.start()
    while worker.is_alive():
        seen.add(tool.frames)
    worker.join()
    # With the GIL held throughout, this thread could only see the counts before and after.
    assert any(0 < n < frames for n in seen)


def test_callbacks_run_on_the_thread_of_process_and_events_may_come_from_another():
    samples = np.tile(whole_frames(read_wav(SAMPLE)), 20)
    threads = set()
    tool = Tool(on_key=lambda key, frame: threads.add(threading.get_ident()))
    worker = threading.Thread(target=tool.process, args=(samples,))
    worker.start()
    events = 0
    while worker.is_alive() or events == 0:
        tool.event(Event.PULL_OUT)  # changes no state that the keys depend on
        events += 1
    worker.join(timeout=60)
    assert not worker.is_alive()
    assert threads == {worker.ident}
    assert tool.frames == len(samples) // FRAME


def test_one_process_call_at_a_time():
    samples = np.tile(whole_frames(read_wav(SAMPLE)), 40)
    started = threading.Event()
    release = threading.Event()

    def on_key(key, frame):
        started.set()
        release.wait()

    tool = Tool(on_key=on_key)
    worker = threading.Thread(target=tool.process, args=(samples,))
    worker.start()
    started.wait()
    with pytest.raises(RuntimeError, match="already running"):
        tool.process(np.zeros(FRAME, dtype=np.int16))
    release.set()
    worker.join()


def test_events_steer_the_tool():
    assert {e.name: int(e) for e in Event.__members__.values()} == {
        "PLUG_IN": 1, "PULL_OUT": 2, "LINE_RESET": 3, "RINGING": 4, "OFF_HOOK": 5,
        "STATE_3": 6, "RING_CANCEL": 7}
    samples = whole_frames(read_wav(SAMPLE))
    off_hook = Recorder()
    tool = off_hook.tool()
    tool.event(Event.OFF_HOOK)
    tool.event(0)
    tool.event(99)
    tool.event(2**32 - 1)
    tool.process(samples.copy())
    kinds = {kind for kind, _, _ in off_hook.calls}
    assert kinds == {"key"}  # no caller ID is listened for off hook
    for code in (-1, 2**32, 1.0, "ringing"):
        with pytest.raises(TypeError):
            tool.event(code)


def test_a_tool_held_by_its_own_callback_is_freed():
    class Line:
        def __init__(self):
            self.tool = Tool(on_key=self.on_key)
            self.keys = []

        def on_key(self, key, frame):
            self.keys.append(key)

    line = Line()
    line.tool.process(whole_frames(read_wav(SAMPLE)))
    assert "".join(line.keys) == "1234#"
    gone = weakref.ref(line.tool)
    del line
    gc.collect()
    assert gone() is None
