-- Run by ardour-check.sh: reopens the two-track session, prints each instance's values as Ardour reads them
-- from the plug-in, and saves the session again.
ARDOUR.config():set_hide_dummy_backend(false)
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("QEL_ARDOUR_SESSION")
assert(load_session(dir, "pair"), "cannot load the session")
for _, name in ipairs({"One", "Two"}) do
  local route = Session:route_by_name(name)
  assert(not route:isnil(), "track " .. name .. " missing")
  local proc = route:nth_plugin(0)
  assert(not proc:isnil(), "plug-in missing on " .. name)
  local values = {}
  for i = 0, 4 do values[#values + 1] = string.format("%.9g", ARDOUR.LuaAPI.get_processor_param(proc, i, true)) end
  print(name, table.concat(values, " "))
end
Session:save_state("", false, false, false, false, false)
close_session()
