-- Run by ardour-editor-check.sh with ardour7-lua: a new session on the dummy backend with two stereo tracks,
-- "Check" and "Other", each carrying its own Wendarium, saved for Ardour's GUI to open.
ARDOUR.config():set_hide_dummy_backend(false)
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("QEL_ARDOUR_SESSION")
assert(create_session(dir, "editor", 48000), "cannot create the session")
for _, name in ipairs({"Check", "Other"}) do
  local track = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, "Wendarium", ARDOUR.PluginType.VST3, "")
  assert(not proc:isnil(), "Ardour could not instantiate Wendarium")
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "insert failed")
  print(name, "OGain", (ARDOUR.LuaAPI.get_processor_param(proc, 3, true)))
end
Session:save_state("", false, false, false, false, false)
close_session()
