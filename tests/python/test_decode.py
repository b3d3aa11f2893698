"""decode_file() and decode(): the objects kivo-decode --json prints for the same input, for the
bundled sample and a table of generated calls; the forms the events take; the failures."""

import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

from conftest import CALLS, SAMPLE, SAMPLE_EVENTS, kivo_decode, read_wav
from vornak_ktool import DecodeError, Event, decode, decode_file, findings_frame


@pytest.mark.parametrize("receiver", ["both", "tool", "line"])
def test_sample_gives_what_kivo_decode_prints(receiver):
    status, expected, _ = kivo_decode("--receiver", receiver, "--events", SAMPLE_EVENTS, SAMPLE)
    assert status == 0
    found = decode_file(SAMPLE, events=SAMPLE_EVENTS, receiver=receiver)
    assert found == expected
    assert [list(o) for o in found] == [list(o) for o in expected]  # keys in the same order
    message = next(o for o in found if o["type"] == "caller_id")
    assert [(f["field"], f["text"]) for f in message["fields"]] == [
        ("date_time", "14 March 09:26"), ("number", "2015550123"), ("name", "JORDAN EXAMPLE")]


@pytest.mark.parametrize("call", sorted(CALLS))
def test_generated_calls_give_what_kivo_decode_prints(call, calls):
    wav, events = calls[call]
    status, expected, _ = kivo_decode("--events", events, wav)
    assert status == 0
    assert decode_file(wav, events=events) == expected
    assert any(o["type"] == "keys" for o in expected)


@pytest.mark.parametrize("rate", [8000, 16000, 44100])
def test_samples_give_what_kivo_decode_prints_for_a_raw_file(rate, tmp_path):
    samples = read_wav(SAMPLE)
    if rate != 8000:
        # Any other rate reaches the tool converted, in decode() as in kivo-decode.
        samples = np.repeat(samples, 2) if rate == 16000 else np.resize(samples, 3 * len(samples))
    raw = tmp_path / "samples.raw"
    samples.astype("<i2").tofile(raw)
    status, expected, _ = kivo_decode("--raw", "--rate", str(rate), "--events", SAMPLE_EVENTS,
                                      str(raw))
    assert status == 0
    for o in expected:
        o["file"] = None
    assert decode(samples, rate=rate, events=SAMPLE_EVENTS) == expected


def test_a_file_name_that_is_not_utf8_is_shown_as_kivo_decode_shows_it(tmp_path):
    path = os.path.join(os.fsencode(tmp_path), b"call-\xff.wav")
    with open(SAMPLE, "rb") as source, open(path, "wb") as copy:
        copy.write(source.read())
    status, expected, _ = kivo_decode(os.fsdecode(path))
    assert status == 0 and expected[0]["file"].endswith("call-\ufffd.wav")
    assert decode_file(path) == expected
    assert decode_file(os.fsdecode(path)) == expected


def test_events_in_every_form_give_the_same_findings():
    expected = decode_file(SAMPLE, events=SAMPLE_EVENTS)  # 0.10:ringing, 2.96:off-hook
    forms = [
        [(0.1, Event.RINGING), (2.96, Event.OFF_HOOK)],
        [(np.float64(2.96), 5), (0.1, 4)],  # any order: sorted by time, as kivo-decode does
        [(0.1, "ringing"), (2.96, "off-hook")],
        ["0.1:4", "2.96:off-hook"],
        os.fsencode(SAMPLE_EVENTS),
    ]
    for events in forms:
        assert decode_file(SAMPLE, events=events) == expected, events


@pytest.mark.parametrize("events, error", [
    (["2.96"], ValueError),
    ([(-1, 4)], ValueError),
    ([(1, "hang-up")], ValueError),
    ([(1, 2**32)], ValueError),
    ([(float("nan"), 4)], ValueError),
    ("no-such.events", ValueError),
    ([(1,)], TypeError),
    ([("1", 4)], TypeError),
    ([(1, 4.0)], TypeError),
])
def test_events_kivo_decode_refuses_are_refused(events, error):
    with pytest.raises(error):
        decode_file(SAMPLE, events=events)


def test_the_receiver_is_one_kivo_decode_knows():
    assert decode_file(SAMPLE) == decode_file(SAMPLE, receiver="both")
    with pytest.raises(ValueError, match="receiver is 'tool', 'line' or 'both', not 'Tool'"):
        decode_file(SAMPLE, receiver="Tool")
    with pytest.raises(TypeError):
        decode(read_wav(SAMPLE), receiver=None)


@pytest.mark.parametrize("name, content", [
    ("missing.wav", None),
    ("text.wav", b"not audio at all"),
    ("empty.raw", b""),
])
def test_a_file_that_cannot_be_decoded_raises_with_what_kivo_decode_prints(name, content,
                                                                           tmp_path):
    path = str(tmp_path / name)
    if content is not None:
        with open(path, "wb") as f:
            f.write(content)
    raw = ["--raw"] if name.endswith(".raw") else []
    status, expected, err = kivo_decode(*raw, path)
    assert status == 1
    if raw:
        with pytest.raises(DecodeError) as caught:
            decode(np.zeros(0, dtype=np.int16))
        for o in expected:
            o["file"] = None
    else:
        with pytest.raises(DecodeError) as caught:
            decode_file(path)
        assert caught.value.path == path
        assert err == f"kivo-decode: {caught.value}\n"
    assert caught.value.findings == expected
    assert caught.value.message == expected[-1]["message"]


@pytest.mark.parametrize("samples, rate, error", [
    (np.zeros(800, dtype=np.float32), 8000, TypeError),
    (np.zeros(800, dtype=np.int32), 8000, TypeError),
    (np.zeros((2, 800), dtype=np.int16), 8000, ValueError),
    (np.zeros(800, dtype=np.int16), 999, ValueError),
    (np.zeros(800, dtype=np.int16), 8000.0, TypeError),
])
def test_samples_decode_cannot_use_are_refused(samples, rate, error):
    with pytest.raises(error):
        decode(samples, rate=rate)


def test_frames_decode_as_the_samples_they_hold():
    samples = read_wav(SAMPLE)
    samples = samples[:len(samples) // 160 * 160]
    frames = samples.reshape(-1, 160)
    assert decode(frames, events=SAMPLE_EVENTS) == decode(samples, events=SAMPLE_EVENTS)


def test_ctrl_c_stops_decoding_a_stream_that_never_ends_and_raises_keyboard_interrupt(tmp_path):
    """The recording comes through a FIFO whose writer never closes it: without the stop the
    read would wait for ever."""
    fifo = tmp_path / "line.wav"
    os.mkfifo(fifo)
    child = subprocess.Popen(
        [sys.executable, "-c",
         "import sys, vornak_ktool\n"
         "print('ready', flush=True)\n"
         "try:\n"
         "    vornak_ktool.decode_file(sys.argv[1])\n"
         "except KeyboardInterrupt:\n"
         "    print('interrupted', flush=True)\n",
         str(fifo)],
        stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        with open(fifo, "wb") as line, open(SAMPLE, "rb") as recording:
            line.write(recording.read(44 + 2 * 8000))  # the header and a second of audio
            line.flush()
            time.sleep(0.5)
            started = time.monotonic()
            child.send_signal(signal.SIGINT)
            out, _ = child.communicate(timeout=30)
            assert time.monotonic() - started < 10
        assert out == "interrupted\n"
        assert child.returncode == 0
    finally:
        child.kill()


def test_a_strided_array_is_decoded_as_its_values():
    samples = read_wav(SAMPLE)
    interleaved = np.repeat(samples, 2)[::2]
    assert decode(interleaved) == decode(samples)


def test_findings_frame_has_a_row_per_finding_and_a_column_per_key():
    found = decode_file(SAMPLE, events=SAMPLE_EVENTS)
    frame = findings_frame(found)
    assert len(frame) == len(found)
    assert list(frame.columns[:3]) == ["file", "type", "schema"]  # the schema object comes first
    assert list(frame["type"]) == [o["type"] for o in found]
    keys = frame[frame["type"] == "key"]
    assert "".join(keys["key"]) == "1234#"
    assert list(keys["time"]) == [3.48, 3.68, 3.88, 4.08, 4.28]
    assert findings_frame(SAMPLE, events=SAMPLE_EVENTS).equals(frame)
    samples = findings_frame(read_wav(SAMPLE), events=SAMPLE_EVENTS)
    assert list(samples["type"]) == list(frame["type"])
