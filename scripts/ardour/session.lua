-- Builds and saves an Ardour session with Korva-Lu, for ardour7-lua:
--   session.lua <folder> <name> <beat> <seconds> [<beat after> <at sample>]
-- 48000 Hz, Ardour's default 120 bpm. A MIDI track carries the plug-in on
-- Cold 808 with strict I/O, so that only its Mix pair feeds the track (the
-- stem outputs stay unconnected), and the panner is bypassed. With a second
-- beat the Beat number is automated as a step at the given sample.
local dir, name = arg[1], arg[2]
local beat, seconds = tonumber(arg[3]), tonumber(arg[4])
local beat_after, at = tonumber(arg[5]), tonumber(arg[6])
local RATE = 48000
local SOUND, BEAT = 0, 1  -- parameter indices
local COLD_808 = 3

local s = create_session(dir, name, RATE)
assert(s, "cannot create the session")
local info = ARDOUR.LuaAPI.new_plugin_info("Korva-Lu", ARDOUR.PluginType.VST3)
assert(not info:isnil(), "Korva-Lu is not in Ardour's plug-in cache")
local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1,
                                "Beat", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local plugin = track:nth_plugin(0)
assert(not plugin:isnil(), "the track has no plug-in")
assert(ARDOUR.LuaAPI.set_processor_param(plugin, SOUND, COLD_808))
assert(ARDOUR.LuaAPI.set_processor_param(plugin, BEAT, beat))
track:panner_shell():set_bypassed(true)

if beat_after then
  -- Drawn as a step: hosts interpolate between automation points.
  local _, list = ARDOUR.LuaAPI.plugin_automation(plugin, BEAT)
  list:set_interpolation(Evoral.InterpolationStyle.Discrete)
  list:add(Temporal.timepos_t(0), beat, false, false)
  list:add(Temporal.timepos_t(at), beat_after, false, false)
  plugin:to_automatable()
        :automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, BEAT), false)
        :set_automation_state(ARDOUR.AutoState.Play)
end

-- Ardour connects a new track's outputs to the master bus on a thread of
-- its own: the session is saved once that has happened, or the export would
-- be silent.
local out = track:output()
for _ = 1, 100 do
  if out:audio(0):connected() and out:audio(1):connected() then break end
  ARDOUR.LuaAPI.usleep(100000)
end
assert(out:audio(0):connected() and out:audio(1):connected(), "the track's outputs are not connected")

s:save_state("", false, false, false, false, false)
close_session()

-- The Lua API cannot set the session range (what ardour7-export exports),
-- so it goes into the saved file: 0 to `seconds`, in Ardour's superclock.
local file = dir .. "/" .. name .. ".ardour"
local f = assert(io.open(file, "rb"))
local xml = f:read("a")
f:close()
local ticks = xml:match('superclocks%-per%-second="(%d+)"')
assert(ticks, "no superclock rate in the session file")
local range = string.format('<Locations>\n    <Location id="900000" name="session" start="a0" end="a%d" ' ..
                            'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>',
                            math.tointeger(tonumber(ticks) * seconds))
local replaced
xml, replaced = xml:gsub("<Locations/>", range, 1)
assert(replaced == 1, "the session file has locations already")
f = assert(io.open(file, "wb"))
f:write(xml)
f:close()
print("saved " .. file)
