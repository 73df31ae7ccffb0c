"""The stored edits of a 640x360 recording on one lane with captions shown on a plate at the bottom.

    captioned_edits.py RECORDING_ID DURATION_MS OUT.json
"""
import json
import sys

rid, duration, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
clip = {"id": f"clip-{rid}", "sourceId": rid, "startMs": 0, "offsetMs": 0, "durationMs": duration,
        "muted": False, "fadeInMs": 0, "fadeOutMs": 0, "transitionIn": "fade", "transitionOut": "fade"}
source = {"id": rid, "kind": "recording", "name": "Recording", "durationMs": duration, "width": 640, "height": 360}
captions = {"enabled": True, "size": "m", "position": "bottom", "look": "plate", "lines": 2, "highlight": "off",
            "highlightColor": "#ffd60a", "textColor": "#ffffff", "direction": "auto"}
edits = {"sources": {rid: source}, "lanes": [{"id": "lane-base", "name": "Video", "clips": [clip]}],
         "captions": captions, "zoomsGenerated": True, "marksGenerated": True, "eventSoundsGenerated": True}
with open(path, "w") as out:
    out.write(json.dumps({"edits": edits, "history": {"past": [], "future": []}}))
