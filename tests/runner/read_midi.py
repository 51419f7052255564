"""Prints a MIDI file's events with absolute tick times, one a line."""
import sys

import mido

f = mido.MidiFile(sys.argv[1])
print(f"type {f.type} tracks {len(f.tracks)} ticks_per_beat {f.ticks_per_beat}")
for track in f.tracks:
    now = 0
    for msg in track:
        now += msg.time
        if msg.type == "set_tempo":
            print(f"{now} set_tempo {msg.tempo}")
        elif msg.type in ("note_on", "note_off"):
            print(f"{now} {msg.type} {msg.channel} {msg.note} {msg.velocity}")
        elif msg.type == "control_change":
            print(f"{now} control_change {msg.channel} {msg.control} {msg.value}")
        elif msg.type == "program_change":
            print(f"{now} program_change {msg.channel} {msg.program}")
        else:
            print(f"{now} {msg.type}")
