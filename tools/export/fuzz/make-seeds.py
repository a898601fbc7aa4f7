#!/usr/bin/python3
"""Seeds for the recording fuzz target: the crafted recordings kept beside the export's tests."""
import shutil
import sys
from pathlib import Path

crafted = Path(__file__).resolve().parents[1] / "tests" / "crafted"
corpus = Path(sys.argv[1])
corpus.mkdir(parents=True, exist_ok=True)
for recording in sorted(crafted.glob("*.rec")):
    shutil.copy(recording, corpus / recording.name)
