-- Run by ardour-check.sh with ardour7-lua: a new session on the dummy backend, one stereo track that
-- records a few seconds of the backend's generated pink noise, Wendarium inserted on it, OGain set through
-- Ardour, the session saved.
ARDOUR.config():set_hide_dummy_backend(false)
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
-- The dummy backend's "device" picks the signal its capture ports generate.
assert(backend:set_device_name("Pink Noise") == 0, "the dummy backend has no pink noise generator")
local dir = os.getenv("QEL_ARDOUR_SESSION")
assert(create_session(dir, "check", 48000), "cannot create the session")
local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
  if p.name == "Wendarium" and p.type == ARDOUR.PluginType.VST3 then found = true end
end
assert(found, "Ardour did not list Wendarium as a VST3 plug-in")
local track = Session:new_audio_track(2, 2, nil, 1, "Check", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()

-- New tracks take their input from the backend's capture ports; the transport runs in real time.
local rs = ARDOUR.TransportRequestSource.TRS_UI
local function wait_for(condition, what)
  for _ = 1, 250 do
    if condition() then return end
    ARDOUR.LuaAPI.usleep(20000)
  end
  error("timed out waiting for " .. what)
end
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(rs)
wait_for(function() return Session:actively_recording() end, "recording to start")
ARDOUR.LuaAPI.usleep(3000000)
Session:request_stop(false, false, rs)
wait_for(function() return not Session:transport_rolling() end, "the transport to stop")
wait_for(function() return track:playlist():region_list():size() == 1 end, "the recorded region")
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)
local region
for r in track:playlist():region_list():iter() do region = r end
print("Recorded", region:length():samples(), "samples at", region:position():samples())
assert(region:length():samples() >= 96000, "less than two seconds recorded")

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
-- 0.75 of OGain's -12...+12 dB range: +6 dB, the setting ardour-check.sh gives our own renderer.
assert(ARDOUR.LuaAPI.set_processor_param(proc, 3, 0.75), "set OGain failed")
print("OGain", (ARDOUR.LuaAPI.get_processor_param(proc, 3, true)))
Session:save_state("", false, false, false, false, false)
close_session()
