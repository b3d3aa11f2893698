#!/usr/bin/python3
"""The call page in a real browser: kivo-decode writes the page of a recording, headless Chromium
opens it, and the page must load with no console error and no request beyond itself, show the
findings that kivo-decode printed (their count, the caller's number, the keys), hold a playable
audio clip per finding, and draw a spectrogram that is not blank. Chromium is driven over its
DevTools protocol on a pipe, so nothing listens on a port.

usage: call_page_browser_test.py KIVO_DECODE CALL_SYNTH CHROMIUM SAMPLES_DIR WORK_DIR SCHEMA
WORK_DIR receives the pages and call-page.png, the screenshot the README shows; what kivo-decode
prints is checked against SCHEMA as well."""

import base64
import io
import json
import math
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

try:
    from PIL import Image, ImageStat
except ImportError:
    sys.exit("python3-pil is missing: make deps-test installs it (or apt-get install python3-pil)")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_schema  # noqa: E402

KIVO_DECODE = CALL_SYNTH = CHROMIUM = SAMPLES = WORK = SCHEMA_CHECK = None


class Browser:
    """Headless Chromium with a fresh profile, one page, commands over --remote-debugging-pipe
    (messages of JSON ended by NUL: commands on the child's fd 3, answers on its fd 4)."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="kivo_chromium_")
        to_child, self.commands = os.pipe()
        self.answers, from_child = os.pipe()

        def wire_pipes():
            # Through fresh numbers first: os.pipe() may itself have returned 3 or 4.
            a, b = os.dup(to_child), os.dup(from_child)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                "--autoplay-policy=no-user-gesture-required", "--mute-audio", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium refuses to start sandboxed as root
        self.process = subprocess.Popen(args, preexec_fn=wire_pipes, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child)
        os.close(from_child)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target["targetId"], "flatten": True},
                                 session=False)["sessionId"]
        for domain in ("Runtime", "Log", "Page", "Network"):
            self.call(domain + ".enable")
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})

    def close(self):
        try:
            self.call("Browser.close", session=False, timeout=5)
        except (OSError, TimeoutError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.commands)
        os.close(self.answers)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            ready, _, _ = select.select([self.answers], [], [], max(0.0, deadline - time.time()))
            if not ready:
                raise TimeoutError("Chromium did not answer")
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                raise OSError("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            answer = self._receive(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for_event(self, method, timeout=30):
        deadline = time.time() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    return self.events.pop(i)
            self.events.append(self._receive(deadline))

    def open(self, path):
        self.events.clear()
        self.call("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_for_event("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(f"page script failed: {result['exceptionDetails']}")
        return result["result"].get("value")

    def problems(self):
        """Console errors, uncaught exceptions, browser log errors (a refused policy, a failed
        load) and requests for anything but the page itself and its data: URIs."""
        found = []
        for event in self.events:
            method, params = event.get("method"), event.get("params", {})
            if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
                found.append("console: " + json.dumps(params.get("args")))
            elif method == "Runtime.exceptionThrown":
                found.append("exception: " + json.dumps(params.get("exceptionDetails")))
            elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
                found.append("log: " + params["entry"].get("text", ""))
            elif method == "Network.requestWillBeSent":
                url = params["request"]["url"]
                if not (url.startswith("data:") or url.startswith("file://")):
                    found.append("request: " + url)
        return found

    def screenshot(self, clip=None):
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        data = self.call("Page.captureScreenshot", params)["data"]
        return base64.b64decode(data)


PAGE_FACTS = """(() => {
    const text = (q) => [...document.querySelectorAll(q)].map((e) => e.textContent);
    const box = document.querySelector(".spectrum").getBoundingClientRect();
    const perLine = (q) => [...document.querySelectorAll("section.line")].map(
        (s) => [...s.querySelectorAll(q)].map((e) => e.textContent));
    return {
        lines: document.querySelectorAll("section.line").length,
        summary: document.getElementById("summary").textContent,
        line_findings: [...document.querySelectorAll("section.line")].map(
            (s) => s.querySelectorAll("tr.finding").length),
        line_numbers: perLine(".caller-id tr[data-field=number] .text"),
        line_keys: perLine(".keys-string .keys"),
        findings: text("tr.finding").length,
        types: [...document.querySelectorAll("tr.finding")].map((r) => r.dataset.type),
        numbers: text(".caller-id tr[data-field=number] .text"),
        names: text(".caller-id tr[data-field=name] .text"),
        keys: text(".keys-string .keys"),
        key_times: text(".keys-string tr.key td:last-child"),
        verdicts: text(".caller-id .verdict"),
        counts: text(".caller-id .counts"),
        labels: text(".lane .label"),
        found_by: text(".caller-id .found-by"),
        audio: document.querySelectorAll("tr.finding audio").length,
        spectrum: {x: box.x + window.scrollX, y: box.y + window.scrollY,
                   width: box.width, height: box.height},
    };
})()"""

# Each clip loads, has the length the page gives it, and plays: its time moves on.
CLIPS_PLAY = """(async () => {
    const out = [];
    for (const audio of document.querySelectorAll("tr.finding audio")) {
        if (audio.readyState < 1) {
            await new Promise((done) => {
                audio.addEventListener("loadedmetadata", done, {once: true});
                audio.addEventListener("error", done, {once: true});
                audio.load();
            });
        }
        let played = 0;
        if (!audio.error) {
            audio.muted = true;
            await audio.play();
            // A loaded machine may take a while to start the clock: up to 5 s.
            for (let waited = 0; audio.currentTime === 0 && waited < 5000; waited += 50) {
                await new Promise((done) => setTimeout(done, 50));
            }
            played = audio.currentTime;
            audio.pause();
        }
        out.push({error: audio.error && audio.error.code, duration: audio.duration,
                  expected: Number(audio.dataset.seconds), played: played});
    }
    return out;
})()"""


def decode(args):
    # From the samples' parent folder, so that the pages (and the README's screenshot) name the
    # sample as samples/incoming-call.wav.
    run = subprocess.run([KIVO_DECODE] + args, capture_output=True, text=True, timeout=120,
                         cwd=os.path.dirname(os.path.abspath(SAMPLES)))
    return run


class CallPageInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def page_of(self, name, args):
        page = os.path.join(WORK, name + ".html")
        run = decode(["--json", "--report", page] + args)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(list(check_schema.faults(SCHEMA_CHECK, lines)), [])
        printed = [json.loads(line) for line in lines]
        self.browser.open(page)
        return page, printed

    def check_clips_and_picture(self, facts):
        for clip in self.browser.evaluate(CLIPS_PLAY):
            self.assertIsNone(clip["error"], clip)
            self.assertAlmostEqual(clip["duration"], clip["expected"], delta=0.01)
            self.assertGreater(clip["played"], 0, clip)
        picture = os.path.join(WORK, "spectrum.png")
        with open(picture, "wb") as f:
            f.write(self.browser.screenshot(facts["spectrum"]))
        with Image.open(picture) as shot:
            grey = shot.convert("L")
            stats = ImageStat.Stat(grey)
            histogram = grey.histogram()
        # Line noise is dark, tones are bright: a blank or one-colour picture has neither.
        self.assertGreater(stats.stddev[0], 15, "the spectrogram looks blank")
        bright = sum(histogram[160:]) / sum(histogram)
        dark = sum(histogram[:60]) / sum(histogram)
        self.assertGreater(bright, 0.005)
        self.assertGreater(dark, 0.3)

    def test_sample_page(self):
        folder = os.path.basename(os.path.abspath(SAMPLES))
        page, printed = self.page_of("incoming-call", [
            "--events", os.path.join(folder, "incoming-call.events"),
            os.path.join(folder, "incoming-call.wav")])
        self.assertEqual(self.browser.problems(), [])
        facts = self.browser.evaluate(PAGE_FACTS)
        findings = [o for o in printed if "time" in o]
        self.assertEqual(facts["lines"], 1)
        self.assertEqual(facts["findings"], len(findings))
        self.assertEqual(facts["types"], [o["type"] for o in findings])
        self.assertEqual(facts["numbers"], ["2015550123"])
        self.assertEqual(facts["names"], ["JORDAN EXAMPLE"])
        self.assertEqual(facts["verdicts"], ["checksum ok (0xb5)"])
        # Named as the JSON object names them: its length and bytes_received.
        self.assertEqual(facts["counts"], ["length 38, 41 bytes received"])
        self.assertEqual(facts["keys"], ["1234#"])
        self.assertEqual(facts["key_times"], ["3.480", "3.680", "3.880", "4.080", "4.280"])
        self.assertEqual(facts["audio"], len(findings))
        self.check_clips_and_picture(facts)
        # The picture of the page that the README shows.
        self.browser.call("Emulation.setDeviceMetricsOverride",
                          {"width": 1100, "height": 760, "deviceScaleFactor": 1, "mobile": False})
        # In 256 colours, which the page's flat colours and the spectrogram's palette need.
        with Image.open(io.BytesIO(self.browser.screenshot())) as shot:
            shot.convert("RGB").quantize(256).save(os.path.join(WORK, "call-page.png"),
                                                   optimize=True)
        self.browser.call("Emulation.setDeviceMetricsOverride",
                          {"width": 1280, "height": 900, "deviceScaleFactor": 1, "mobile": False})
        self.assertLess(os.path.getsize(page), 600_000)

    def test_stereo_file_two_lines(self):
        calls = []
        for n, (number, keys) in enumerate([("2015550123", "12"), ("6175550199", "98#")]):
            path = os.path.join(WORK, f"line{n + 1}.wav")
            subprocess.run([CALL_SYNTH, "--number", number, "--keys", keys, path], check=True,
                           capture_output=True, timeout=60)
            calls.append(path)
        stereo = os.path.join(WORK, "two-lines.wav")
        subprocess.run(["sox", "-M"] + calls + [stereo], check=True, capture_output=True,
                       timeout=60)
        page, printed = self.page_of("two-lines", ["--channel", "all", stereo])
        self.assertEqual(self.browser.problems(), [])
        facts = self.browser.evaluate(PAGE_FACTS)
        self.assertEqual(facts["lines"], 2)
        per_channel = [len([o for o in printed if o.get("channel") == c]) for c in (1, 2)]
        self.assertEqual(facts["line_findings"], per_channel)
        self.assertEqual(facts["line_numbers"], [["2015550123"], ["6175550199"]])
        self.assertEqual(facts["line_keys"], [["12"], ["98#"]])
        self.assertEqual(facts["audio"], sum(per_channel))
        self.check_clips_and_picture(facts)

    def test_stream_from_standard_input(self):
        page = os.path.join(WORK, "stream.html")
        with wave.open(os.path.join(SAMPLES, "incoming-call.wav"), "rb") as call:
            audio = call.readframes(call.getnframes())  # 16-bit little-endian mono
        # Through a pipe: a stream whose length is known only at its end.
        run = subprocess.run([KIVO_DECODE, "--report", page, "--raw", "-"], input=audio,
                             capture_output=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.browser.open(page)
        self.assertEqual(self.browser.problems(), [])
        facts = self.browser.evaluate(PAGE_FACTS)
        self.assertEqual(facts["numbers"], ["2015550123"])
        self.assertEqual(facts["keys"], ["1234#"])
        self.assertTrue(facts["summary"].endswith("4.96 s (stream)"), facts["summary"])

    def test_caller_id_sent_as_keys(self):
        # 0.2 s of silence, the keys (70 ms tones, 70 ms apart, -10 dBm0 each), 0.5 s of silence.
        rate, keys = 8000, "A4670123456C"
        rows, columns = [697, 770, 852, 941], [1209, 1336, 1477, 1633]
        layout = ["123A", "456B", "789C", "*0#D"]
        samples = [0] * 1600
        for key in keys:
            row = next(r for r, line in enumerate(layout) if key in line)
            low, high = rows[row], columns[layout[row].index(key)]
            for n in range(560):
                t = n / rate
                samples.append(int(7000 * (math.sin(2 * math.pi * low * t) +
                                           math.sin(2 * math.pi * high * t))))
            samples += [0] * 560
        samples += [0] * 4000
        path = os.path.join(WORK, "dtmf-call.wav")
        with wave.open(path, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(struct.pack("<%dh" % len(samples), *samples))
        page, printed = self.page_of("dtmf-call", ["--event", "2:4", path])
        self.assertEqual(self.browser.problems(), [])
        facts = self.browser.evaluate(PAGE_FACTS)
        [message] = [o for o in printed if o["type"] == "caller_id"]
        self.assertEqual(message["layout"], "dtmf")
        self.assertEqual(facts["numbers"], ["4670123456"])
        self.assertEqual(facts["audio"], len([o for o in printed if "time" in o]))

    def test_what_the_line_receiver_hears(self):
        # A dual-tone alert before a V.23 caller ID both receivers find, and Japan's caller ID,
        # which the line receiver alone finds: the alert on the timeline, each caller ID with
        # who found it and where it lies on the line.
        expected = [
            ("alert", ["--alert", "--standard", "v23"], ["checksum ok (0xb5)"],
             "Found by both receivers; on the line from 1.500 to "),
            ("japan", ["--standard", "japan", "--number", "0312345678"], ["parity ok, CRC ok"],
             "Found by the line receiver; on the line from 1.500 to "),
        ]
        for name, synth_args, verdicts, found_by in expected:
            with self.subTest(name):
                path = os.path.join(WORK, name + ".wav")
                subprocess.run([CALL_SYNTH, *synth_args, "--events", path + ".events", path],
                               check=True, capture_output=True, timeout=60)
                page, printed = self.page_of(name, ["--events", path + ".events", path])
                self.assertEqual(self.browser.problems(), [])
                facts = self.browser.evaluate(PAGE_FACTS)
                findings = [o for o in printed if "time" in o]
                self.assertEqual(facts["types"], [o["type"] for o in findings])
                self.assertEqual(facts["verdicts"], verdicts)
                [found] = facts["found_by"]
                self.assertTrue(found.startswith(found_by), found)
                self.assertEqual("alert" in facts["labels"], name == "alert", facts["labels"])
                self.assertEqual(facts["audio"], len(findings))

    def test_text_from_the_recording_stays_text(self):
        # A file name is the one text of a page that its user chooses freely.
        name = os.path.join(WORK, "<img src=x onerror=alert(1)>.wav")
        shutil.copyfile(os.path.join(SAMPLES, "incoming-call.wav"), name)
        page = os.path.join(WORK, "hostile.html")
        run = decode(["--report", page, name])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.browser.open(page)
        self.assertEqual(self.browser.problems(), [])
        self.assertEqual(self.browser.evaluate("document.getElementById('title').textContent"),
                         name)
        self.assertEqual(self.browser.evaluate("document.images.length"), 1)  # the spectrogram


if __name__ == "__main__":
    KIVO_DECODE, CALL_SYNTH, CHROMIUM, SAMPLES, WORK, schema = sys.argv[1:7]
    del sys.argv[1:7]
    if shutil.which(CHROMIUM) is None:
        sys.exit("chromium is missing: make deps-test installs it (or apt-get install chromium)")
    SCHEMA_CHECK = check_schema.validator(schema)
    os.makedirs(WORK, exist_ok=True)
    unittest.main()
