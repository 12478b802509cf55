-- Run by ardour-check.sh with ardour7-lua: a session with Wendarium on two tracks, each with its own
-- setting. "One" gets a width of 0.9 and a dry mix of 0.3 (neither exact in binary, and Ardour keeps its
-- copies as floats); "Two" gets the factory program "Vocal Air" through Ardour's preset menu, the way a
-- user picks it, then an output gain of 0.25. The session is saved.
ARDOUR.config():set_hide_dummy_backend(false)
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("QEL_ARDOUR_SESSION")
assert(create_session(dir, "pair", 48000), "cannot create the session")
local function insert(name)
  local track = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "Wendarium", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "Ardour could not instantiate Wendarium")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "insert failed")
  return proc
end
-- Parameter indices: 0 Bypass, 1 Type, 2 MDryMix, 3 OGain, 4 Stereo.
local one = insert("One")
assert(ARDOUR.LuaAPI.set_processor_param(one, 4, 0.9), "set Stereo failed")
assert(ARDOUR.LuaAPI.set_processor_param(one, 2, 0.3), "set MDryMix failed")
local two = insert("Two")
local plug = two:to_insert():plugin(0)
local preset = plug:preset_by_label("Vocal Air")
assert(preset and preset.valid, "Ardour lists no preset \"Vocal Air\"")
assert(plug:load_preset(preset), "Ardour could not load \"Vocal Air\"")
assert(ARDOUR.LuaAPI.set_processor_param(two, 3, 0.25), "set OGain failed")
Session:save_state("", false, false, false, false, false)
close_session()
