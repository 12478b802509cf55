-- Run by ardour-check.sh with ardour7-lua: a new session on the dummy backend, one stereo track with
-- Wendarium inserted, OGain set through Ardour, the session saved.
ARDOUR.config():set_hide_dummy_backend(false)
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("QEL_ARDOUR_SESSION")
assert(create_session(dir, "check", 48000), "cannot create the session")
local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.name == "Wendarium" and p.type == ARDOUR.PluginType.VST3 then found = true end
end
assert(found, "Ardour did not list Wendarium as a VST3 plug-in")
local track = Session:new_audio_track(2, 2, nil, 1, "Check", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Wendarium", ARDOUR.PluginType.VST3, "")
assert(not proc:isnil(), "Ardour could not instantiate Wendarium")
assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "insert failed")
local plug = proc:to_insert():plugin(0)
-- Ardour hides parameters that cannot be automated: the program parameter does not show.
assert(plug:parameter_count() == 5, "expected 5 parameters, got " .. plug:parameter_count())
local names = {"Bypass", "Type", "MDryMix", "OGain", "Stereo"}
for i = 0, 4 do
  assert(plug:parameter_label(i) == names[i + 1], "parameter " .. i .. " is " .. plug:parameter_label(i))
end
assert(ARDOUR.LuaAPI.set_processor_param(proc, 3, 0.75), "set OGain failed")
print("OGain", (ARDOUR.LuaAPI.get_processor_param(proc, 3, true)))
Session:save_state("", false, false, false, false, false)
close_session()
