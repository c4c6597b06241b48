#!/usr/bin/env python3
"""Separates a track into four stems: vocals, drums, bass and other.

Command line: separate_stems.py --in AUDIO --out FOLDER --ffmpeg FFMPEG

Writes vocals.mp3, drums.mp3, bass.mp3 and other.mp3 into FOLDER and prints, one per line:
  PROGRESS n          n from 0 to 100
  METHOD band split   no separation model: the files are frequency bands, not stems
  STEM name           a stem file is complete
  ERROR message       the separation failed (the script then exits with status 1)

With a separation model installed (the Python package "demucs") the stems come from it. Without one the
script falls back to splitting the track into four frequency bands with ffmpeg filters: real files that
follow the track and together sound like it, but not a real separation. It says so: the METHOD line, and
a "stems.json" in FOLDER with "separation": "band split", from which the player keeps such files out of
its stem cache and never uploads them.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

STEMS = ("vocals", "drums", "bass", "other")
# Four bands that together give back about the whole track.
BANDS = {
    "vocals": "highpass=f=250,lowpass=f=3000",
    "drums": "highpass=f=8000",
    "bass": "lowpass=f=250",
    "other": "highpass=f=3000,lowpass=f=8000",
}


def say(line):
    print(line, flush=True)


def encode(ffmpeg, args):
    run = subprocess.run([ffmpeg, "-hide_banner", "-loglevel", "error", "-y"] + args,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False)
    if run.returncode != 0:
        raise RuntimeError("ffmpeg failed: " + run.stdout.decode("utf-8", "replace").strip()[:500])


def separate_with_model(audio, out, ffmpeg):
    """Separates with Demucs when it is installed; False when it is not."""
    try:
        import demucs.separate  # noqa: F401  (only present when the user installed a model)
    except ImportError:
        return False
    work = tempfile.mkdtemp(prefix="stems_")
    try:
        say("PROGRESS 5")
        subprocess.run([sys.executable, "-m", "demucs", "-o", work, "--filename", "{stem}.{ext}", audio],
                       check=True)
        found = {}
        for root, _dirs, files in os.walk(work):
            for f in files:
                name, _ext = os.path.splitext(f)
                if name in STEMS:
                    found[name] = os.path.join(root, f)
        for i, stem in enumerate(STEMS):
            if stem not in found:
                raise RuntimeError("the model produced no " + stem + " stem")
            encode(ffmpeg, ["-i", found[stem], "-b:a", "192k", os.path.join(out, stem + ".mp3")])
            say("PROGRESS %d" % (50 + 50 * (i + 1) // len(STEMS)))
            say("STEM " + stem)
        return True
    finally:
        shutil.rmtree(work, ignore_errors=True)


def separate_by_bands(audio, out, ffmpeg):
    say("METHOD band split")
    with open(os.path.join(out, "stems.json"), "w", encoding="utf-8") as f:
        json.dump({"separation": "band split",
                   "note": "four frequency bands, not stems: no separation model is installed"}, f)
    for i, stem in enumerate(STEMS):
        say("PROGRESS %d" % (100 * i // len(STEMS)))
        encode(ffmpeg, ["-i", audio, "-vn", "-af", BANDS[stem], "-ar", "44100", "-ac", "2", "-b:a", "192k",
                        os.path.join(out, stem + ".mp3")])
        say("STEM " + stem)
    say("PROGRESS 100")


def main():
    parser = argparse.ArgumentParser(description="Separate a track into four stems.")
    parser.add_argument("--in", dest="audio", required=True)
    parser.add_argument("--out", dest="out", required=True)
    parser.add_argument("--ffmpeg", dest="ffmpeg", default="ffmpeg")
    args = parser.parse_args()
    try:
        if not os.path.isfile(args.audio):
            raise RuntimeError("no such audio file: " + args.audio)
        os.makedirs(args.out, exist_ok=True)
        say("PROGRESS 0")
        if not separate_with_model(args.audio, args.out, args.ffmpeg):
            separate_by_bands(args.audio, args.out, args.ffmpeg)
    except Exception as e:  # every failure becomes one ERROR line
        say("ERROR " + str(e).replace("\n", " "))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
