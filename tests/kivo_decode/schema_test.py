#!/usr/bin/python3
"""kivo-decode's JSON schema: a valid draft 2020-12 schema that accepts what kivo-decode prints
and refuses objects that are wrong. What the program prints is checked against it in the
program's own tests; these are the objects it must refuse.

usage: schema_test.py SCHEMA"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_schema  # noqa: E402

SCHEMA = None

FIELD = {"parameter": 2, "field": "number", "text": "2015550123", "valid": True,
         "bytes": "32 30 31 35 35 35 30 31 32 33"}
MESSAGE = {"file": "a.wav", "type": "caller_id", "channel": 1, "time": 1.82, "end": 2.16, "message_type": 128,
           "description": "MDMF call setup", "layout": "MDMF", "length": 12, "complete": True,
           "checksum": "ok", "checksum_received": 181, "checksum_expected": 181, "verdict": "ok",
           "fields": [FIELD], "problems": [], "bytes": "80 0c 02 0a"}
DTMF_FIELD = {"key": "A", "field": "number", "text": "4670123456", "valid": True,
              "keys": "4670123456"}
DTMF = {"file": "a.wav", "type": "caller_id", "channel": 1, "time": 0.22, "end": 1.76,
        "layout": "dtmf", "description": "DTMF caller ID", "keys": "A4670123456C",
        "complete": True, "ending": "end_key", "verdict": "ok", "number": "4670123456",
        "fields": [DTMF_FIELD], "problems": []}


RECEPTION = {"modem": "v23", "seizure": False, "off_hook": False,
             "character_format": "seven_data_bits_even_parity", "stop_bits": 4, "retries": 0,
             "corrected_bits": 0, "doubtful_bits": 0}
JAPAN = {"file": "a.wav", "type": "caller_id", "channel": 1, "time": 1.5, "end": 1.8,
         "source": "line", "audio_start": 1.50025, "audio_end": 1.809875, "message_type": 64,
         "description": "Japanese caller ID", "layout": "japanese", "header": 7, "length": 3,
         "bytes_received": 14, "complete": True, "parity": "ok", "parity_errors": 0, "crc": "ok",
         "crc_received": 21243, "crc_expected": 21243, "verdict": "ok",
         "fields": [{"parameter": 4, "field": "number_absent", "text": "public telephone",
                     "valid": True, "reason": "public_telephone", "bytes": "43"}],
         "problems": [], "bytes": "90 81 87 90 82 c0 03 84 01 c3 90 03 fb 52",
         "reception": RECEPTION}
ALERT = {"file": "a.wav", "type": "alert", "channel": 1, "time": 1.28, "end": 1.4, "source": "line",
         "audio_start": 1.29975, "audio_end": 1.41025, "signal": "dual_tone",
         "description": "dual-tone alert", "off_hook": False, "duration": 0.1105,
         "tones": [{"hz": 2130, "dbm0": -13.0}, {"hz": 2750, "dbm0": -12.9}]}
ACK = {"file": "a.wav", "type": "acknowledgement", "channel": 1, "time": 0.96, "end": 1.02,
       "source": "line", "audio_start": 0.969, "audio_end": 1.033, "key": "D", "delay": 0.049,
       "duration": 0.064}


def changed(base, **changes):
    out = json.loads(json.dumps(base))
    for key, value in changes.items():
        if value is None:
            del out[key]
        else:
            out[key] = value
    return out


GOOD = [
    {"file": "a.wav", "type": "schema", "schema": "urn:vornak-ktool:kivo-decode:1", "version": 1},
    {"file": "a.wav", "type": "input", "format": "WAV", "encoding": "16-bit PCM", "rate": 8000,
     "channels": 2, "decoded_channels": [1, 2], "stream": False, "seconds": 4.96,
     "converted": False},
    {"file": "a.wav", "type": "event", "channel": 1, "time": 0.0, "code": 1, "name": "plug-in"},
    {"file": "a.wav", "type": "key", "channel": 2, "time": 3.48, "key": "#", "code": 15},
    {"file": "a.wav", "type": "keys", "channel": 1, "time": 3.48, "end": 4.28, "keys": "1234#"},
    MESSAGE,
    changed(MESSAGE, complete=False, checksum="missing", checksum_received=None,
            checksum_expected=None, length=-1, verdict="incomplete"),
    changed(MESSAGE, fields=[dict(FIELD, field="redirecting_number")]),
    DTMF,
    changed(DTMF, keys="D3#", complete=False, ending="key_gap", verdict="incomplete",
            number=None, fields=[{"key": "D", "field": "number_absent", "text": "withheld",
                                  "valid": True, "reason": "withheld", "keys": "3"}],
            problems=["no end key"]),
    changed(MESSAGE, fields=[dict(FIELD, field="date_time", month=3, day=14, hour=9, minute=26)]),
    {"file": "a.wav", "type": "stray", "channel": 1, "time": 2.2, "end": 2.3, "bytes": ""},
    {"file": "-", "type": "input", "format": "raw", "encoding": "mu-law", "rate": 11025.5,
     "channels": 1, "decoded_channels": [1], "stream": True, "seconds": None, "converted": True},
    {"file": "a.wav", "type": "warning", "message": "the file ends before its header says"},
    {"file": "a.wav", "type": "error", "message": "no such file"},
    # What the line receiver adds (minor version 2).
    JAPAN,
    ALERT,
    changed(ALERT, signal="ring_pulse", description="ring pulse", tones=[]),
    ACK,
    {"file": "a.wav", "type": "carrier", "channel": 1, "time": 1.82, "source": "tool"},
    changed(MESSAGE, source="both", audio_start=1.498875, audio_end=2.159125,
            reception=dict(RECEPTION, modem="bell202", seizure=True,
                           character_format="eight_data_bits", stop_bits=1)),
    changed(MESSAGE, source="tool",
            other={k: v for k, v in JAPAN.items() if k not in ("file", "type", "channel")}),
    changed(DTMF, source="line", form="number_then_hash", audio_start=0.2, audio_end=1.5),
    {"file": "a.wav", "type": "stray", "channel": 1, "time": 2.2, "end": 2.3, "source": "tool",
     "bytes": "55", "other": {"time": 2.2, "end": 2.3, "source": "line", "audio_start": 2.2,
                              "audio_end": 2.31, "bytes": "55 55"}},
    {"file": "a.wav", "type": "summary", "seconds": 4.96, "caller_ids": 1, "key_strings": 1,
     "truncated": False, "interrupted": False},
]
STREAM = next(o for o in GOOD if o["type"] == "input" and o["stream"])
SUMMARY = GOOD[-1]

# Each of these is wrong in one way.
BAD = {
    "no file": {"type": "carrier", "channel": 1, "time": 1.0},
    "file not a string": {"file": 3, "type": "carrier", "channel": 1, "time": 1.0},
    "unknown type": {"file": "a.wav", "type": "ring", "channel": 1, "time": 1.0},
    "carrier without a time": {"file": "a.wav", "type": "carrier", "channel": 1},
    "carrier without its channel": {"file": "a.wav", "type": "carrier", "time": 1.0},
    "channel 0": {"file": "a.wav", "type": "carrier", "channel": 0, "time": 1.0},
    "negative time": {"file": "a.wav", "type": "carrier", "channel": 1, "time": -0.02},
    "time as text": {"file": "a.wav", "type": "carrier", "channel": 1, "time": "1.0"},
    "key that is no key": {"file": "a.wav", "type": "key", "channel": 1, "time": 1.0, "key": "E",
                           "code": 16},
    "two keys in a key": {"file": "a.wav", "type": "key", "channel": 1, "time": 1.0, "key": "12",
                          "code": 1},
    "empty key string": {"file": "a.wav", "type": "keys", "channel": 1, "time": 1.0, "end": 1.0,
                         "keys": ""},
    "event code negative": {"file": "a.wav", "type": "event", "channel": 1, "time": 0,
                            "code": -1, "name": "x"},
    "no channel decoded": changed(STREAM, decoded_channels=[]),
    "a channel decoded twice": changed(STREAM, decoded_channels=[1, 1]),
    "stream without its flag": changed(STREAM, stream=None),
    "length as text": changed(STREAM, seconds="unknown"),
    "rate of a stream zero": changed(STREAM, rate=0),
    "warning without message": {"file": "a.wav", "type": "warning"},
    "summary without truncated": changed(SUMMARY, truncated=None),
    "summary count negative": changed(SUMMARY, caller_ids=-1),
    "schema of another version": changed(GOOD[0], version=2),
    "schema of another name": changed(GOOD[0], schema="urn:other:1"),
    "rate of zero": changed(GOOD[1], rate=0),
    "channels missing": changed(GOOD[1], channels=None),
    "error without message": {"file": "a.wav", "type": "error"},
    "bytes in upper case": changed(MESSAGE, bytes="80 0C"),
    "bytes without spaces": changed(MESSAGE, bytes="800c"),
    "layout unknown to the schema": changed(MESSAGE, layout="XDMF"),
    "complete message without its checksum": changed(MESSAGE, checksum_received=None),
    "complete message with checksum missing": changed(MESSAGE, checksum="missing"),
    "incomplete message with checksum ok": changed(MESSAGE, complete=False),
    "message type above a byte": changed(MESSAGE, message_type=256),
    "field kind unknown to the schema": changed(MESSAGE, fields=[dict(FIELD, field="city")]),
    "field without its bytes": changed(MESSAGE, fields=[{k: v for k, v in FIELD.items() if k != "bytes"}]),
    "month without the rest of the date": changed(MESSAGE, fields=[dict(FIELD, month=3)]),
    "month 13": changed(MESSAGE, fields=[dict(FIELD, month=13, day=1, hour=0, minute=0)]),
    "problems not a list": changed(MESSAGE, problems="none"),
    "FSK message without its verdict": changed(MESSAGE, verdict=None),
    "verdict unknown to the schema": changed(MESSAGE, verdict="fine"),
    "DTMF message without its keys": changed(DTMF, keys=None),
    "DTMF message with a byte string for keys": changed(DTMF, keys="a4 67"),
    "DTMF message ended otherwise": changed(DTMF, ending="timeout"),
    "DTMF message with FSK fields": changed(DTMF, fields=[FIELD]),
    "DTMF field started by two keys": changed(DTMF, fields=[dict(DTMF_FIELD, key="AB")]),
    "DTMF field absent for no reason known": changed(
        DTMF, fields=[dict(DTMF_FIELD, field="number_absent", reason="lost")]),
    "FSK message with DTMF fields": changed(MESSAGE, fields=[DTMF_FIELD]),
    "source unknown to the schema": changed(MESSAGE, source="spandsp"),
    "alert of an unknown signal": changed(ALERT, signal="bell"),
    "alert without its tones": changed(ALERT, tones=None),
    "alert from the tool": changed(ALERT, source="tool"),
    "acknowledgement with no such key": changed(ACK, key="E"),
    "Japanese message without its parity": changed(JAPAN, parity=None),
    "Japanese message complete without its CRC": changed(JAPAN, crc_received=None),
    "Japanese field absent for no reason known": changed(
        JAPAN, fields=[dict(JAPAN["fields"][0], reason="asleep")]),
    "reception of an unknown modem": changed(JAPAN, reception=dict(RECEPTION, modem="v21")),
    "other reading without its source": changed(
        MESSAGE, other={k: v for k, v in MESSAGE.items() if k not in ("file", "type", "channel")}),
    "other reading of another kind": changed(MESSAGE, other={"source": "line", "key": "D"}),
}


class Schema(unittest.TestCase):
    def setUp(self):
        self.open = check_schema.validator(SCHEMA, closed=False)
        self.closed = check_schema.validator(SCHEMA)

    def test_accepts_what_the_program_prints(self):
        for good in GOOD:
            with self.subTest(good["type"]):
                self.assertEqual(list(self.closed.iter_errors(good)), [])

    def test_refuses_wrong_objects(self):
        for name, bad in BAD.items():
            with self.subTest(name):
                self.assertFalse(self.open.is_valid(bad), name)

    def test_later_fields_of_the_same_version_are_accepted(self):
        later = dict(GOOD[2], line=2)
        self.assertTrue(self.open.is_valid(later))
        self.assertFalse(self.closed.is_valid(later))  # but the program's own output lists all

    def test_checker_reports_each_bad_line(self):
        lines = [json.dumps(GOOD[0]), json.dumps(GOOD[2]), "{not json",
                 json.dumps(BAD["unknown type"])]
        found = list(check_schema.faults(self.closed, lines))
        self.assertEqual({f.split(":")[0] for f in found}, {"line 3", "line 4"}, found)
        self.assertTrue(found[0].startswith("line 3: not JSON"))
        self.assertTrue(found[1].startswith("line 4: type:"))

    def test_each_input_begins_with_its_one_schema_object(self):
        schema, event = json.dumps(GOOD[0]), json.dumps(GOOD[2])
        other = json.dumps(dict(GOOD[2], file="b.wav"))
        cases = {
            "in order": ([schema, event, event], []),
            "no schema object": ([event], ["line 1"]),
            "schema object later": ([event, schema], ["line 1", "line 2"]),
            "second input without its own": ([schema, event, other], ["line 3"]),
            "two for one input": ([schema, event, schema], ["line 3"]),
        }
        for name, (lines, expected) in cases.items():
            with self.subTest(name):
                found = list(check_schema.faults(self.closed, lines))
                self.assertEqual([f.split(":")[0] for f in found], expected, found)


if __name__ == "__main__":
    SCHEMA = sys.argv.pop(1)
    unittest.main()
