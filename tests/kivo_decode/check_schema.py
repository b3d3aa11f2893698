#!/usr/bin/python3
"""Checks JSON Lines against kivo-decode's schema: every line must be an object that the schema
accepts, and, since this is kivo-decode's own output being checked, holds no field the schema
does not list (the published schema lets later releases of the same version add fields). Each
input's first object must be its schema object, and it has only the one.

usage: check_schema.py SCHEMA [FILE]   (FILE defaults to standard input)
Prints one line per fault and exits 1 if there is any."""

import copy
import json
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is missing: make deps-test installs it "
             "(or apt-get install python3-jsonschema)")


def strict(schema):
    """The schema with no room for fields it does not list."""
    closed = copy.deepcopy(schema)
    closed["unevaluatedProperties"] = False
    for name in ("field", "dtmf_field", "japanese_field", "reception", "tone", "other_caller_id",
                 "other_stray"):
        closed["$defs"][name]["unevaluatedProperties"] = False
    return closed


def validator(schema_path, closed=True):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(strict(schema) if closed else schema)


def faults(check, lines):
    inputs = set()
    for number, line in enumerate(lines, 1):
        try:
            instance = json.loads(line)
        except ValueError as e:
            yield f"line {number}: not JSON: {e}"
            continue
        if isinstance(instance, dict) and isinstance(instance.get("file"), str):
            first = instance["file"] not in inputs
            inputs.add(instance["file"])
            if first != (instance.get("type") == "schema"):
                yield (f"line {number}: " +
                       ("the input's first object is not its schema" if first
                        else "a second schema object for the input"))
        for error in check.iter_errors(instance):
            where = "/".join(str(p) for p in error.absolute_path) or "(object)"
            yield f"line {number}: {where}: {error.message}"


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    check = validator(argv[1])
    source = open(argv[2], encoding="utf-8") if len(argv) == 3 else sys.stdin
    found = list(faults(check, source.read().splitlines()))
    for fault in found:
        print(fault)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
