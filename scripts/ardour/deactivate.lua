-- Run by ardour-check.sh: reopens the saved session and switches Wendarium off, so that exporting it
-- gives the dry signal exactly as Ardour plays it (region fades included).
ARDOUR.config():set_hide_dummy_backend(false)
AudioEngine:set_backend("None (Dummy)", "", "")
local dir = os.getenv("QEL_ARDOUR_SESSION")
assert(load_session(dir, "check"), "cannot load the session")
local proc = Session:route_by_name("Check"):nth_plugin(0)
assert(not proc:isnil(), "plug-in missing")
proc:deactivate()
Session:save_state("", false, false, false, false, false)
close_session()
