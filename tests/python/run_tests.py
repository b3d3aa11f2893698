"""Runs test files under Debian's pytest, after making sure that what they import is there: a
missing module fails the test with the command that installs it."""

import importlib.util
import sys

NEEDED = {"pytest": "python3-pytest", "numpy": "python3-numpy", "pandas": "python3-pandas",
          "dask": "python3-dask", "distributed": "python3-distributed"}


def main():
    missing = [package for module, package in NEEDED.items()
               if importlib.util.find_spec(module) is None]
    if missing:
        sys.exit(f"missing: {' '.join(missing)}: make deps-release installs them "
                 f"(or apt-get install {' '.join(missing)})")
    import pytest
    sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]]))


# Dask's worker processes import this file again as their main module: they must not run it.
if __name__ == "__main__":
    main()
