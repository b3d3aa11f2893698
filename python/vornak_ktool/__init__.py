"""vornak_ktool for Python: the signalling tool of telephone-line recorders, and the decoding of
recordings as kivo-decode does it.

Tool        one tool, fed int16 NumPy frames; findings come back through Python callbacks
Event       the line and device events a tool is told of
decode_file the findings of a recording, as the objects kivo-decode --json prints
decode      the same for samples already in memory
findings_frame  findings as a pandas DataFrame
DecodeError raised when a recording cannot be decoded to its end

`python3 -m vornak_ktool.archive` decodes many recordings on a Dask cluster.
"""

from ._native import Event, Tool
from ._decode import DecodeError, decode, decode_file, findings_frame

__all__ = ["DecodeError", "Event", "Tool", "decode", "decode_file", "findings_frame"]
