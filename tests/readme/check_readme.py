#!/usr/bin/python3
"""Every code sample of README.md, used as a reader would: the tree is installed into a fresh
prefix, the host program is built against it with the CMake lines and with the pkg-config lines
and run with nothing set in its environment, and the kivo-decode commands are run from the source
folder with the installed program, their output compared with what the README shows.

The README's build and install block is run from its `cmake --install` line on: the configure and
build lines are what made the build folder this test runs in."""
import argparse
import os
import re
import shutil
import subprocess
import sys

parser = argparse.ArgumentParser()
for name in ("readme", "source-dir", "build-dir", "work-dir", "cxx", "cmake", "bindir"):
    parser.add_argument("--" + name, required=True)
parser.add_argument("--host-flags", default="")
# The Python package: the interpreter that runs its samples, and where it is installed below the
# prefix. Without them its samples are not run.
parser.add_argument("--python")
parser.add_argument("--python-dir")
args = parser.parse_args()

INSTALL_PREFIX = "/opt/vornak"  # as the README writes it
prefix = os.path.join(args.work_dir, "prefix")
shutil.rmtree(args.work_dir, ignore_errors=True)
os.makedirs(args.work_dir)
# The host runs as a reader's would: no library path of ours in its environment.
clean_env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}


def fail(what, detail=""):
    sys.exit(f"README: {what}\n{detail}")


# Programs the README's commands use beside ours, with the Debian package that has each.
TOOLS = {"jq": "jq", "sox": "sox"}


def run(command, cwd, env=clean_env):
    for tool, package in TOOLS.items():
        if isinstance(command, str) and re.search(rf"\b{tool}\b", command) and \
                shutil.which(tool) is None:
            fail(f"{tool} is missing: make deps-test installs it (or apt-get install {package})")
    r = subprocess.run(command, cwd=cwd, env=env, shell=isinstance(command, str),
                       executable="/bin/bash" if isinstance(command, str) else None,
                       capture_output=True, text=True)
    if r.returncode != 0:
        fail(f"{command} failed ({r.returncode})", r.stdout + r.stderr)
    return r.stdout


text = open(args.readme, encoding="utf-8").read()
blocks = re.findall(r"^```(\w*)\n(.*?)^```", text, re.S | re.M)
of_language = lambda lang: [body for l, body in blocks if l == lang]
with_text = lambda lang, needle: [b for b in of_language(lang) if needle in b]
checked = 0

# Installing.
[install] = with_text("sh", "cmake --install")
lines = install.splitlines()
start = next(i for i, line in enumerate(lines) if line.startswith("cmake --install"))
for line in lines[start:]:
    run(line.replace("build/release", args.build_dir).replace(INSTALL_PREFIX, prefix),
        args.source_dir)
checked += 1

# The host program, built both ways.
expected_host = "my host: done\n"
[host] = [b for b in of_language("cpp") if '"my host: done"' in b]
for way in ("cmake", "pkg-config"):
    folder = os.path.join(args.work_dir, way)
    os.makedirs(folder)
    with open(os.path.join(folder, "my_host.cpp"), "w") as f:
        f.write(host)
    if way == "cmake":
        [lines] = with_text("cmake", "find_package")
        with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.16)\nproject(my_host CXX)\n"
                    "add_executable(my_host my_host.cpp)\n" + lines)
        run([args.cmake, "-S", folder, "-B", os.path.join(folder, "build"),
             "-DCMAKE_PREFIX_PATH=" + prefix, "-DCMAKE_CXX_COMPILER=" + args.cxx,
             "-DCMAKE_CXX_FLAGS=" + args.host_flags,
             "-DCMAKE_EXE_LINKER_FLAGS=" + args.host_flags], folder)
        run([args.cmake, "--build", os.path.join(folder, "build")], folder)
        program = os.path.join(folder, "build", "my_host")
    else:
        [lines] = with_text("sh", "pkg-config")
        compiler = args.cxx + (" " + args.host_flags if args.host_flags else "")
        run(lines.replace(INSTALL_PREFIX, prefix).replace("c++ ", compiler + " ", 1), folder)
        program = os.path.join(folder, "my_host")
    out = run([program], folder)
    if out != expected_host:
        fail(f"the host built with {way} printed", out)
    checked += 2

# The host's loop with the tool and the caller-ID library, built with both libraries' pkg-config
# flags and run on the bundled sample (its WAV header goes in as a few samples of audio, which
# does no harm): it must find the sample's caller ID.
[loop] = [b for b in of_language("cpp") if "vornak_cid.h" in b and "line_receiver" not in b]
folder = os.path.join(args.work_dir, "host-loop")
os.makedirs(folder)
with open(os.path.join(folder, "host_loop.cpp"), "w") as f:
    f.write(loop)
[pc_file] = [os.path.join(d, "vornak_cid.pc") for d, _, files in os.walk(prefix)
             if "vornak_cid.pc" in files]
pc_env = dict(clean_env, PKG_CONFIG_PATH=os.path.dirname(pc_file))
flags = run("pkg-config --cflags --libs vornak_ktool vornak_cid", folder, pc_env).split()
run([args.cxx, "-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Werror", *args.host_flags.split(),
     "host_loop.cpp", *flags, "-o", "host_loop"], folder)
with open(os.path.join(args.source_dir, "samples", "incoming-call.wav"), "rb") as audio:
    r = subprocess.run([os.path.join(folder, "host_loop")], cwd=folder, env=clean_env, stdin=audio,
                       capture_output=True, text=True)
if r.returncode != 0 or not re.search(r"s: caller ID 2015550123 \(ok\)\n", r.stdout):
    fail(f"the host's loop printed ({r.returncode})", r.stdout + r.stderr)
checked += 1

# The line receiver's host, built the same way and run on the bundled sample, which it must
# decode without a tool.
[line] = [b for b in of_language("cpp") if "line_receiver" in b]
folder = os.path.join(args.work_dir, "line-host")
os.makedirs(folder)
with open(os.path.join(folder, "line_host.cpp"), "w") as f:
    f.write(line)
run([args.cxx, "-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Werror", *args.host_flags.split(),
     "line_host.cpp", *flags, "-o", "line_host"], folder)
with open(os.path.join(args.source_dir, "samples", "incoming-call.wav"), "rb") as audio:
    r = subprocess.run([os.path.join(folder, "line_host")], cwd=folder, env=clean_env, stdin=audio,
                       capture_output=True, text=True)
if r.returncode != 0 or not re.search(r"s: caller ID 2015550123 \(ok\)\n", r.stdout):
    fail(f"the line receiver's host printed ({r.returncode})", r.stdout + r.stderr)
checked += 1

# kivo-decode: the commands, and what they print where the README shows it.
env = dict(clean_env, PATH=os.path.join(prefix, args.bindir) + os.pathsep + clean_env["PATH"])
demo_command = "kivo-decode --events samples/incoming-call.events samples/incoming-call.wav"
if f"`make demo` runs `{demo_command}`" not in text:
    fail("the demo's command is not the one checked here")
[demo_output] = [b for b in of_language("") if b.startswith("samples/incoming-call.wav:")]
out = run(demo_command, args.source_dir, env)
if out != demo_output:
    fail("the demo prints otherwise", out)
checked += 1

json_out = run(demo_command.replace("kivo-decode ", "kivo-decode --json ", 1), args.source_dir, env)
for sample in (b for b in of_language("json")):
    for line in sample.splitlines():
        if line not in json_out.splitlines():
            fail("no such JSON line from the demo", line)
    checked += 1

# A kivo-decode command block followed by an untagged block with only "prints:" between them
# must print that block.
matches = list(re.finditer(r"^```(\w*)\n(.*?)^```\n", text, re.S | re.M))
for i, m in enumerate(matches):
    command = m.group(2)
    if m.group(1) != "sh" or not re.search(r"(^|\| *)kivo-decode ", command, re.M):
        continue
    out = run(command, args.source_dir, env)
    if i + 1 < len(matches) and matches[i + 1].group(1) == "" and \
            text[m.end():matches[i + 1].start()].strip() == "prints:":
        if out != matches[i + 1].group(2):
            fail(f"{command.strip()} prints otherwise", out)
    checked += 1

# The Python samples, with the installed package alone; each that an untagged block follows with
# only "prints:" between them must print that block.
if args.python:
    py_env = dict(clean_env, PYTHONPATH=os.path.join(prefix, args.python_dir))
    for i, m in enumerate(matches):
        if m.group(1) != "python":
            continue
        out = run([args.python, "-c", m.group(2)], args.source_dir, py_env)
        if i + 1 < len(matches) and matches[i + 1].group(1) == "" and \
                text[m.end():matches[i + 1].start()].strip() == "prints:":
            if out != matches[i + 1].group(2):
                fail("the Python sample prints otherwise", out)
        checked += 1

print(f"README: {checked} samples built and run")
