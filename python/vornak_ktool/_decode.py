"""Whole recordings decoded by the engine kivo-decode runs on (in the compiled module), so that
each finding is the object `kivo-decode --json` prints for the same input, with the same keys."""

import os

import numpy as np

from . import _native


class DecodeError(Exception):
    """A recording that could not be decoded to its end. `message` is kivo-decode's reason,
    `path` the input (None for samples), `findings` everything kivo-decode --json prints for it:
    the findings up to the failure and the closing "error" object."""

    def __init__(self, path, message, findings):
        super().__init__(f"{path}: {message}" if path is not None else message)
        self.path = path
        self.message = message
        self.findings = findings


def request(events=None, receiver="both"):
    """The decoding request for events: None, the path of an events file (one T:CODE a line),
    or an iterable of "T:CODE" strings and (seconds, code) pairs whose code is an Event, a
    number or one of kivo-decode's names ("off-hook"); and for the receivers that find caller
    IDs, as kivo-decode's --receiver: "tool", "line" or "both"."""
    if not isinstance(receiver, str):
        raise TypeError(f"receiver is 'tool', 'line' or 'both', not {receiver!r}")
    if events is None:
        return _native.Request(receiver=receiver)
    if isinstance(events, (str, bytes, os.PathLike)):
        return _native.Request(events_file=os.fsencode(events), receiver=receiver)
    forms = []
    for event in events:
        if isinstance(event, str):
            forms.append(event)
            continue
        try:
            seconds, code = event
        except (TypeError, ValueError):
            raise TypeError(f"an event is 'T:CODE' or (seconds, code), not {event!r}") from None
        if isinstance(seconds, bool) or not isinstance(seconds, (int, float, np.number)):
            raise TypeError(f"an event's time is a number of seconds, not {seconds!r}")
        if isinstance(code, (int, np.integer, _native.Event)) and not isinstance(code, bool):
            code = int(code)
        elif not isinstance(code, str):
            raise TypeError(f"an event's code is an Event, a number or a name, not {code!r}")
        forms.append((float(seconds), code))
    return _native.Request(events=forms, receiver=receiver)


def _findings(path, result):
    findings, error = result[:2]
    if path is None:
        for finding in findings:
            finding["file"] = None
    if error:
        raise DecodeError(path, error, findings)
    return findings


def decode_file(path, events=None, receiver="both"):
    """The findings of the recording at path (any format kivo-decode reads), decoded with the
    given line events after plug-in, as the list of objects `kivo-decode --json` prints;
    receiver as its --receiver: "tool", "line" or "both" (the default, as in kivo-decode).
    Raises DecodeError when the file cannot be decoded to its end, ValueError for events or a
    receiver kivo-decode would refuse, KeyboardInterrupt on Ctrl-C (after the current frame)."""
    name = os.fsdecode(path)
    return _findings(name, _native.decode_file(os.fsencode(path), request(events, receiver)))


def decode(samples, rate=8000, events=None, receiver="both"):
    """The findings of samples in memory: a 1-D int16 NumPy array, or an (N, 160) array of
    20 ms frames, at `rate` Hz (converted to 8000 Hz as kivo-decode converts a file). The
    objects are those `kivo-decode --json --raw --rate RATE` prints for a file of these
    samples, with "file" set to None."""
    samples = np.asarray(samples)
    if samples.dtype != np.int16:
        raise TypeError(f"decode() takes int16 samples, not {samples.dtype}")
    if samples.ndim == 2 and samples.shape[1] == _native.FRAME_SAMPLES:
        samples = samples.reshape(-1)
    if samples.ndim != 1:
        raise ValueError("decode() takes one channel: a 1-D array or an (N, "
                         f"{_native.FRAME_SAMPLES}) array of frames, not {samples.shape}")
    if isinstance(rate, bool) or not isinstance(rate, (int, np.integer)):
        raise TypeError(f"rate is a whole number of samples a second, not {rate!r}")
    if not 1000 <= rate <= 768000:
        raise ValueError(f"rate must be from 1000 to 768000 samples a second, not {rate}")
    result = _native.decode_samples(np.ascontiguousarray(samples), int(rate),
                                    request(events, receiver))
    return _findings(None, result)


def findings_frame(findings, **decode_args):
    """A pandas DataFrame with one row per finding and one column per key (in the order the keys
    first appear). findings is a list of finding objects, or a recording to decode first: a path
    (decode_file) or an int16 array (decode), with their keyword arguments."""
    try:
        import pandas
    except ImportError:
        raise ImportError("findings_frame() needs pandas (Debian: python3-pandas)") from None
    if isinstance(findings, (str, bytes, os.PathLike)):
        findings = decode_file(findings, **decode_args)
    elif isinstance(findings, np.ndarray):
        findings = decode(findings, **decode_args)
    elif decode_args:
        raise TypeError("keyword arguments apply only to a recording to decode")
    return pandas.DataFrame.from_records(list(findings))
