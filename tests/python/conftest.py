"""What the Python tests share: the programs they compare with (kivo-decode, call-synth, from
the environment CTest gives them), call recordings made with call-synth, and readers for them."""

import json
import os
import subprocess
import wave

import numpy as np
import pytest

KIVO_DECODE = os.environ["KIVO_DECODE"]
CALL_SYNTH = os.environ["CALL_SYNTH"]
SAMPLES_DIR = os.environ["SAMPLES_DIR"]
SAMPLE = os.path.join(SAMPLES_DIR, "incoming-call.wav")
SAMPLE_EVENTS = os.path.join(SAMPLES_DIR, "incoming-call.events")

# Calls that differ in what the decoders meet: both FSK systems, both layouts, absent fields,
# a corrupted byte, no caller ID at all, heavier noise, other rates and encodings, and what the
# line receiver alone hears: Japan's caller ID, a dual-tone alert.
CALLS = {
    "bell202-mdmf": [],
    "v23-sdmf": ["--standard", "v23", "--message", "sdmf", "--number", "5550199"],
    "mdmf-absent": ["--number-absent", "O", "--name-absent", "P", "--keys", "*0#"],
    "sdmf-private": ["--message", "sdmf", "--number-absent", "P", "--keys", "ABCD"],
    "corrupt-number": ["--corrupt", "14", "--keys", "9"],
    "no-caller-id": ["--message", "none", "--keys", "5551234"],
    "noisy-v23": ["--standard", "v23", "--noise", "-45", "--keys", "78"],
    "late-cid": ["--cid-at", "2.2", "--name", "SIXTEEN CHAR NAM"],
    "16k-ulaw": ["--rate", "16000", "--encoding", "ulaw", "--keys", "0"],
    "11025-alaw": ["--rate", "11025", "--encoding", "alaw", "--standard", "v23"],
    "japan": ["--standard", "japan", "--number", "0312345678"],
    "alert-v23": ["--alert", "--standard", "v23", "--keys", "#"],
}


def synth(folder, name, args):
    """Makes the recording folder/name.wav and its line events folder/name.events."""
    wav = os.path.join(folder, name + ".wav")
    events = os.path.join(folder, name + ".events")
    subprocess.run([CALL_SYNTH, *args, "--events", events, wav], check=True,
                   capture_output=True)
    return wav, events


def kivo_decode(*args):
    """(status, objects, stderr) of `kivo-decode --json ARGS`."""
    r = subprocess.run([KIVO_DECODE, "--json", *args], capture_output=True, text=True)
    return r.returncode, [json.loads(line) for line in r.stdout.splitlines()], r.stderr


def read_wav(path):
    """The samples of a mono 16-bit PCM WAV file."""
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int16)


@pytest.fixture(scope="session")
def calls(tmp_path_factory):
    """name -> (wav, events) for every call of CALLS."""
    folder = tmp_path_factory.mktemp("calls")
    return {name: synth(str(folder), name, args) for name, args in CALLS.items()}
