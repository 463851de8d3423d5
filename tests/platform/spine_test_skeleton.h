#pragma once
// The small skeleton of the skeleton tests: a three-bone chain, two slots (one empty), three
// attachments, one event, and the animations "walk" (rotation and an event at 0.5, 1 s),
// "jump" (translation and an attachment key, 0.5 s) and "idle" (no timelines at all).
inline const char* kTestSkeletonJson = R"({
  "bones": [
    {"name": "root"},
    {"name": "hip", "parent": "root", "y": 10, "length": 5},
    {"name": "arm", "parent": "hip", "x": 2, "length": 3, "inheritScale": false}
  ],
  "slots": [
    {"name": "body", "bone": "hip", "attachment": "torso", "color": "ff0000ff"},
    {"name": "hand", "bone": "arm", "additive": true}
  ],
  "attachments": {
    "body": {"torso": {}, "box": {"type": "boundingbox"}},
    "hand": {"fist": {"type": "mesh"}}
  },
  "events": {"step": {"int": 7, "float": 1.5, "string": "left"}},
  "animations": {
    "walk": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
      "events": [{"time": 0.5, "name": "step"}]
    },
    "jump": {
      "bones": {"hip": {"translate": [{"time": 0, "y": 0}, {"time": 0.5, "y": 20}]}},
      "slots": {"hand": {"attachment": [{"time": 0.25, "name": "fist"}]}}
    },
    "idle": {}
  }
})";
