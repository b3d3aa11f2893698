"use strict";
// Draws the call page from its data block. Text from the recording goes into the page as text
// nodes only, never as markup.
(function () {
    const data = JSON.parse(document.getElementById("call-data").textContent);

    function el(tag, attributes, ...children) {
        const node = document.createElement(tag);
        for (const [name, value] of Object.entries(attributes || {})) {
            if (name === "class") {
                node.className = value;
            } else {
                node.setAttribute(name, value);
            }
        }
        for (const child of children) {
            if (child === null || child === undefined) {
                continue;
            }
            node.append(child instanceof Node ? child : document.createTextNode(String(child)));
        }
        return node;
    }

    const seconds = (t) => t.toFixed(3);
    const hex = (n) => "0x" + n.toString(16).padStart(2, "0");

    // An FSK message's two counts, named as its object names them.
    function counts(o) {
        const received = o.bytes_received + (o.bytes_received === 1 ? " byte received" : " bytes received");
        return o.length >= 0 ? "length " + o.length + ", " + received : received;
    }

    const hex4 = (n) => "0x" + n.toString(16).padStart(4, "0");
    const ms = (s) => Math.round(s * 1000) + " ms";

    // Japan's checks: the parity of every character and the CRC.
    function japaneseChecks(o) {
        if (!o.complete) {
            return "INCOMPLETE";
        }
        const parity = o.parity === "ok" ? "parity ok" : "parity BAD (" + o.parity_errors + ")";
        const crc = o.crc === "ok" ? "CRC ok" : "CRC BAD (" + hex4(o.crc_received) + ", expected " + hex4(o.crc_expected) + ")";
        return parity + ", " + crc;
    }

    function alertText(o) {
        const tones = o.tones.map((t) => t.hz + " Hz at " + t.dbm0.toFixed(1) + " dBm0").join(", ");
        return o.description + ", " + ms(o.duration) + (tones ? ": " + tones : "") + (o.off_hook ? ", off hook" : "");
    }

    const foundBy = {tool: "the tool", line: "the line receiver", both: "both receivers"};

    // How an FSK message came, as the line receiver heard it.
    function receptionText(r) {
        const parts = [r.modem === "bell202" ? "Bell 202" : "V.23", r.seizure ? "channel seizure" : "marks only",
            r.off_hook ? "off hook" : "on hook"];
        if (r.character_format === "seven_data_bits_even_parity") {
            parts.push("7 data bits with even parity");
        }
        if (r.stop_bits > 1) {
            parts.push(r.stop_bits + " stop bits");
        }
        if (r.corrected_bits > 0) {
            parts.push(r.corrected_bits + (r.corrected_bits === 1 ? " bit" : " bits") + " corrected (" + r.retries + " tries)");
        } else if (r.retries > 0) {
            parts.push(r.retries + " corrections tried");
        }
        return parts.join(", ");
    }

    // With the line receiver on: who found a caller ID, where it lies on the line and how it came,
    // and the other receiver's reading where the two differ.
    function provenance(o) {
        if (!o.source) {
            return [];
        }
        let where = "Found by " + foundBy[o.source];
        if (typeof o.audio_start === "number") {
            where += "; on the line from " + seconds(o.audio_start) + " to " + seconds(o.audio_end) + " s";
            if (o.reception) {
                where += ": " + receptionText(o.reception);
            }
            if (o.form === "number_then_hash") {
                where += ": the number and # alone";
            }
        }
        const parts = [el("p", {class: "found-by"}, where + ".")];
        if (o.other) {
            parts.push(el("p", {class: "other"}, "The reading of " + foundBy[o.other.source] + ": " +
                describe(Object.assign({type: o.type}, o.other)) +
                (o.other.bytes ? ", bytes " : ""), o.other.bytes ? el("code", {class: "raw"}, o.other.bytes) : null));
        }
        return parts;
    }

    function describe(o) {
        switch (o.type) {
            case "event": return o.name + " (" + o.code + ")";
            case "carrier": return "caller-ID carrier found";
            case "key": return o.key;
            case "keys": return o.keys + "  (from " + seconds(o.time) + " to " + seconds(o.end) + ")";
            case "caller_id": {
                if (o.layout === "dtmf") {
                    return o.description + ", keys " + o.keys + ", " + o.verdict.replace(/_/g, " ");
                }
                if (o.layout === "japanese") {
                    return o.description + ", " + counts(o) + ", " + japaneseChecks(o);
                }
                let text = o.description + ", " + counts(o) + ", ";
                text += o.complete ? "checksum " + o.checksum : "INCOMPLETE";
                return text;
            }
            case "stray": return o.bytes;
            case "alert": return alertText(o);
            case "acknowledgement": return "key " + o.key + ", " + ms(o.delay) + " after the alert, " + ms(o.duration) + " long";
            default: return JSON.stringify(o);
        }
    }

    function label(o) {
        switch (o.type) {
            case "event": return o.name;
            case "carrier": return "carrier";
            case "key": return o.key;
            case "caller_id": return "caller ID";
            case "stray": return "stray";
            case "alert": return o.signal === "ring_pulse" ? "ring pulse" : "alert";
            case "acknowledgement": return "ack " + o.key;
            default: return null;
        }
    }

    function niceStep(span) {
        const steps = [0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];
        return steps.find((s) => span / s <= 12) || 7200;
    }

    function clock(t) {
        if (t < 60) {
            return (Math.round(t * 10) / 10) + " s";
        }
        const m = Math.floor(t / 60);
        const s = Math.round(t - m * 60);
        return m + ":" + String(s).padStart(2, "0");
    }

    function select(row) {
        for (const old of document.querySelectorAll("tr.finding.selected")) {
            old.classList.remove("selected");
        }
        row.classList.add("selected");
        row.scrollIntoView({block: "center"});
    }

    function audioFor(entry) {
        if (!entry.clip) {
            return el("span", {class: "note"}, entry.clip_note || "");
        }
        const audio = el("audio", {controls: "", preload: "metadata",
            "data-start": String(entry.clip.start), "data-seconds": String(entry.clip.seconds),
            title: "from " + seconds(entry.clip.start) + " s, " + entry.clip.seconds.toFixed(2) + " s"});
        audio.src = entry.clip.uri;
        return audio;
    }

    function figure(line) {
        const picture = line.spectrogram;
        const span = picture.seconds || line.seconds || 1;
        const at = (t) => Math.min(100, Math.max(0, (t / span) * 100));
        const lane = el("div", {class: "lane"});
        const spectrum = el("div", {class: "spectrum"});
        if (picture.uri) {
            spectrum.append(el("img", {src: picture.uri, alt: "spectrogram of line " + line.line,
                width: String(picture.width), height: String(picture.height)}));
            for (let khz = 0; khz * 1000 <= picture.top_hz + 1; ++khz) {
                const mark = el("span", {class: "hz"}, khz + " kHz");
                mark.style.top = (100 - (khz * 1000 / picture.top_hz) * 100) + "%";
                spectrum.append(mark);
            }
        }
        const spans = el("div", {class: "spans"});
        line.findings.forEach((entry, i) => {
            const o = entry.object;
            if (o.type === "keys") {
                // Its keys are marked one by one; the string shows as a span alone.
            } else {
                const mark = el("div", {class: "mark " + o.type});
                mark.style.left = at(o.time) + "%";
                spectrum.append(mark);
            }
            // Where the line receiver heard it, from its first sample to its last; else the
            // frames in which the tool reported it.
            const heard = typeof o.audio_start === "number";
            if (heard || (typeof o.end === "number" && o.end > o.time)) {
                const from = heard ? o.audio_start : o.time;
                const to = heard ? o.audio_end : o.end + 0.02;
                const bar = el("div", {class: "span " + o.type, title: describe(o)});
                bar.style.left = at(from) + "%";
                bar.style.width = (at(to) - at(from)) + "%";
                spans.append(bar);
            }
            const text = label(o);
            if (text !== null) {
                const tag = el("span", {class: "label " + o.type, title: seconds(o.time) + " s: " + describe(o)}, text);
                tag.style.left = at(o.time) + "%";
                tag.addEventListener("click", () => select(document.getElementById("f" + line.line + "-" + i)));
                lane.append(tag);
            }
        });
        const states = el("div", {class: "states"});
        for (const s of line.states) {
            const band = el("div", {class: s.state.replace(/ /g, "-"), title: s.state + " from " + seconds(s.time) + " to " + seconds(s.end) + " s"}, s.state);
            band.style.left = at(s.time) + "%";
            band.style.width = (at(s.end) - at(s.time)) + "%";
            states.append(band);
        }
        const axis = el("div", {class: "axis"});
        const step = niceStep(span);
        for (let t = 0; t <= span + 1e-9; t += step) {
            const tick = el("span", {}, clock(t));
            tick.style.left = at(t) + "%";
            axis.append(tick);
        }
        return el("div", {class: "figure"}, lane, spans, spectrum, states, axis);
    }

    // A caller ID sent as keys: its fields are runs of keys, its verdict has no checksum.
    function dtmfCallerId(line, entry, i) {
        const o = entry.object;
        const good = o.verdict === "ok";
        const verdict = el("span", {class: "verdict " + (good ? "ok" : "bad")},
            (good ? "ok" : o.verdict.replace(/_/g, " ").toUpperCase()) + ", ended by " + o.ending.replace(/_/g, " "));
        const rows = o.fields.map((f) => el("tr", {"data-field": f.field, class: f.valid ? "" : "invalid"},
            el("td", {}, f.field.replace(/_/g, " ")),
            el("td", {class: "mono"}, f.key),
            el("td", {class: "text"}, f.text + (f.valid ? "" : " (invalid)")),
            el("td", {class: "mono"}, f.keys)));
        return el("section", {class: "caller-id", id: "cid" + line.line + "-" + i},
            el("h3", {}, seconds(o.time) + " s: " + o.description),
            el("p", {}, verdict),
            el("table", {}, el("thead", {}, el("tr", {}, el("th", {}, "Field"), el("th", {}, "Key"),
                el("th", {}, "Value"), el("th", {}, "Keys"))), el("tbody", {}, ...rows)),
            o.problems.length ? el("ul", {class: "problems"}, ...o.problems.map((p) => el("li", {}, p))) : null,
            el("p", {}, "Keys received: ", el("code", {class: "raw"}, o.keys)),
            ...provenance(o));
    }

    // Japan's message: its parity and CRC verdicts, its fields by parameter.
    function japaneseCallerId(line, entry, i) {
        const o = entry.object;
        const good = o.parity === "ok" && o.crc === "ok";
        const verdict = el("span", {class: "verdict " + (good ? "ok" : o.complete ? "bad" : "missing")}, japaneseChecks(o));
        const rows = o.fields.map((f) => el("tr", {"data-field": f.field, class: f.valid ? "" : "invalid"},
            el("td", {}, f.field.replace(/_/g, " ")),
            el("td", {class: "mono"}, hex(f.parameter)),
            el("td", {class: "text"}, f.text + (f.valid ? "" : " (invalid)")),
            el("td", {class: "mono"}, f.bytes)));
        return el("section", {class: "caller-id", id: "cid" + line.line + "-" + i},
            el("h3", {}, seconds(o.time) + " s: " + o.description + " (" + hex(o.message_type) + "), Japan's layout"),
            el("p", {}, verdict, ", ", el("span", {class: "counts"}, counts(o))),
            el("table", {}, el("thead", {}, el("tr", {}, el("th", {}, "Field"), el("th", {}, "Parameter"),
                el("th", {}, "Value"), el("th", {}, "Bytes"))), el("tbody", {}, ...rows)),
            o.problems.length ? el("ul", {class: "problems"}, ...o.problems.map((p) => el("li", {}, p))) : null,
            el("p", {}, "Characters received: ", el("code", {class: "raw"}, o.bytes)),
            ...provenance(o));
    }

    function callerId(line, entry, i) {
        const o = entry.object;
        if (o.layout === "dtmf") {
            return dtmfCallerId(line, entry, i);
        }
        if (o.layout === "japanese") {
            return japaneseCallerId(line, entry, i);
        }
        let verdict;
        if (o.checksum === "ok") {
            verdict = el("span", {class: "verdict ok"}, "checksum ok (" + hex(o.checksum_received) + ")");
        } else if (o.checksum === "bad") {
            verdict = el("span", {class: "verdict bad"}, "checksum BAD (" + hex(o.checksum_received) +
                ", expected " + hex(o.checksum_expected) + ")");
        } else {
            verdict = el("span", {class: "verdict missing"}, "INCOMPLETE: no checksum");
        }
        const rows = o.fields.map((f) => el("tr", {"data-field": f.field, class: f.valid ? "" : "invalid"},
            el("td", {}, f.field.replace(/_/g, " ")),
            el("td", {class: "mono"}, f.parameter ? hex(f.parameter) : ""),
            el("td", {class: "text"}, f.text + (f.valid ? "" : " (invalid)")),
            el("td", {class: "mono"}, f.bytes)));
        return el("section", {class: "caller-id", id: "cid" + line.line + "-" + i},
            el("h3", {}, seconds(o.time) + " s: " + o.description + " (" + hex(o.message_type) + "), " + o.layout),
            el("p", {}, verdict, ", ", el("span", {class: "counts"}, counts(o))),
            el("table", {}, el("thead", {}, el("tr", {}, el("th", {}, "Field"), el("th", {}, "Parameter"),
                el("th", {}, "Value"), el("th", {}, "Bytes"))), el("tbody", {}, ...rows)),
            o.problems.length ? el("ul", {class: "problems"}, ...o.problems.map((p) => el("li", {}, p))) : null,
            el("p", {}, "Bytes received: ", el("code", {class: "raw"}, o.bytes)),
            ...provenance(o));
    }

    function keyString(line, entry) {
        const o = entry.object;
        const keys = line.findings.map((e) => e.object)
            .filter((k) => k.type === "key" && k.time >= o.time && k.time <= o.end);
        return el("div", {class: "keys-string"},
            el("p", {}, el("span", {class: "keys"}, o.keys), " from " + seconds(o.time) + " to " + seconds(o.end) + " s"),
            el("table", {}, el("thead", {}, el("tr", {}, el("th", {}, "Key"), el("th", {}, "Time (s)"))),
                el("tbody", {}, ...keys.map((k) => el("tr", {class: "key"}, el("td", {class: "mono"}, k.key),
                    el("td", {}, seconds(k.time)))))));
    }

    function section(line, input) {
        const heading = "Line " + line.line + (input && input.channels > 1 ? " (channel " + line.line + " of " + input.channels + ")" : "");
        const parts = [el("h2", {}, heading), figure(line)];
        const messages = [];
        const strings = [];
        line.findings.forEach((entry, i) => {
            if (entry.object.type === "caller_id") {
                messages.push(callerId(line, entry, i));
            } else if (entry.object.type === "keys") {
                strings.push(keyString(line, entry));
            }
        });
        parts.push(el("h3", {}, "Caller ID"), ...(messages.length ? messages : [el("p", {class: "note"}, "No caller-ID message.")]));
        parts.push(el("h3", {}, "Keys"), ...(strings.length ? strings : [el("p", {class: "note"}, "No keys.")]));
        const rows = line.findings.map((entry, i) => {
            const o = entry.object;
            const what = o.type === "caller_id"
                ? el("a", {href: "#cid" + line.line + "-" + i}, describe(o)) : describe(o);
            return el("tr", {class: "finding", id: "f" + line.line + "-" + i, "data-type": o.type, "data-time": String(o.time)},
                el("td", {}, seconds(o.time)), el("td", {}, o.type.replace(/_/g, " ")), el("td", {}, what),
                el("td", {}, audioFor(entry)));
        });
        parts.push(el("h3", {}, "Findings"), el("table", {class: "findings"},
            el("thead", {}, el("tr", {}, el("th", {}, "Time (s)"), el("th", {}, "Type"), el("th", {}, "What"), el("th", {}, "Clip"))),
            el("tbody", {}, ...rows)));
        return el("section", {class: "line", id: "line" + line.line, "data-line": String(line.line)}, ...parts);
    }

    document.title = "Call page: " + data.file;
    document.getElementById("title").textContent = data.file;
    const input = data.recording.find((o) => o.type === "input");
    if (input) {
        // A stream's length is known at its end only: the summary's, else the longest line's.
        const summary = data.recording.find((o) => o.type === "summary");
        const length = typeof input.seconds === "number" ? input.seconds
            : summary ? summary.seconds : Math.max(0, ...data.lines.map((l) => l.seconds));
        document.getElementById("summary").textContent = input.format + ", " + input.encoding + ", " +
            input.rate + " Hz, " + input.channels + (input.channels === 1 ? " channel, " : " channels, ") +
            length.toFixed(2) + " s" + (input.stream ? " (stream)" : "");
    }
    const messages = document.getElementById("messages");
    for (const o of data.recording) {
        if (o.type === "note" || o.type === "warning" || o.type === "error") {
            messages.append(el("li", {class: o.type}, o.message));
        }
    }
    const lines = document.getElementById("lines");
    for (const line of data.lines) {
        lines.append(section(line, input));
    }
    // Labels that would overlap go to further rows of their lane.
    for (const lane of document.querySelectorAll(".lane")) {
        const rowEnds = [];
        for (const tag of lane.querySelectorAll(".label")) {
            const box = tag.getBoundingClientRect();
            let row = rowEnds.findIndex((end) => box.left > end + 4);
            if (row < 0) {
                row = rowEnds.length;
                rowEnds.push(0);
            }
            rowEnds[row] = box.right;
            tag.style.bottom = (row * 1.1) + "rem";
        }
        lane.style.height = (Math.max(1, rowEnds.length) * 1.1 + 0.3) + "rem";
    }
    document.getElementById("generator").textContent = "Made by " + data.generator + ".";
})();
